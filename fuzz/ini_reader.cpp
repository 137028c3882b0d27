// The INI reader under Setting.ini: any file through the section, key and value
// readers (ANSI or, behind the UTF-16LE byte order mark, UTF-16), and the file as
// Setting.ini of a program folder through the settings reader's real path, the keys a
// run reads decoded under the settings key.
#include <cstdint>
#include <string>

#include "app/monitoring_main.h"
#include "fuzz/fuzz_support.h"
#include "platform/profile.h"

using namespace zrkq;

namespace {

THeadlessMonitoringView view;

TFMZRKQMonitoringMain& Form() {
  static TFMZRKQMonitoringMain form(view, fuzz::PathText(fuzz::PrivateFolder()), *new TManualClock(fuzz::FixedTime()));
  return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  if ((in.Mode & 1) == 0) {
    const std::filesystem::path file = fuzz::PrivateFolder() / "profile.ini";
    // Mode bit 1: the payload behind the UTF-16LE byte order mark.
    fuzz::WriteFileBytes(file, (in.Mode & 2) != 0 ? "\xFF\xFE" + std::string(in.Payload) : std::string(in.Payload));
    const std::u16string name = fuzz::PathText(file);
    size_t reads = 0;
    std::vector<std::u16string> sections = ReadProfileSectionNames(name);
    sections.push_back(u"");  // the lines before the first section
    for (const std::u16string& section : sections) {
      for (const std::u16string& key : ReadProfileKeyNames(name, section)) {
        if (++reads > 64) return 0;
        ReadProfileString(name, section, key, u"");
      }
    }
    ReadProfileString(name, u"Info", u"AoCode", u"default");
    return 0;
  }
  TFMZRKQMonitoringMain& form = Form();
  form.FIniFile = kSettingsFileName;
  fuzz::WriteFileBytes(fuzz::PrivateFolder() / "Setting.ini", in.Payload);
  static const char16_t* const kKeys[][2] = {
      {u"Info", u"AoCode"},       {u"Info", u"ConnectionTimeOut"}, {u"ZORA", u"VpnName"},
      {u"ZORA", u"CDProductSys"}, {u"ZORA", u"IsCnsAccounting"},   {u"KQ", u"CpnyCode"},
  };
  for (const auto& k : kKeys) {
    std::u16string value;
    const int code = form.ReadSetting(k[0], k[1], value);
    ZRKQ_FUZZ_CHECK(code == 0 || code == 1);
  }
  return 0;
}
