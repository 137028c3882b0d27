// The client settings document Settings_Client.xml: any file as found beside the tool
// (the ciphertext path), and any document text encrypted here under the client settings
// key, through the decryption, the encoding, the pre-parse check, the parser and every
// lookup the tool and zrkqadmin make.
#include <cstdint>

#include "crypto/crypto.h"
#include "fuzz/fuzz_support.h"
#include "webservice/setting_xml_document.h"
#include "zrkq_config.h"

using namespace zrkq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  const std::filesystem::path file = fuzz::PrivateFolder() / "Settings_Client.xml";
  if ((in.Mode & 1) == 0) {
    fuzz::WriteFileBytes(file, in.Payload);
  } else {
    TMemoryStream plain(TBytes(in.Payload.begin(), in.Payload.end()));
    std::unique_ptr<TMemoryStream> encrypted = TCrypto::EncryptStream(plain, config::kClientSettingsKey);
    fuzz::WriteFileBytes(file, std::string_view(reinterpret_cast<const char*>(encrypted->Memory()),
                                                static_cast<size_t>(encrypted->Size())));
  }
  TSettingXMLDocument document;
  try {
    document.LoadFromFile(fuzz::PathText(file));
  } catch (const Exception&) {
    return 0;
  }
  auto lookup = [](auto&& f) {
    try {
      f();
    } catch (const Exception&) {
    }
  };
  lookup([&] { document.GetWebSettingValue(u"URL"); });
  lookup([&] { document.GetDBSettingValue(u"Server"); });
  lookup([&] { document.GetDataSnapSettingValue(u"Host"); });
  lookup([&] { document.GetTicketSettingValue(u"Key"); });
  lookup([&] { document.HasDataSnapSettingValue(u"Port"); });
  lookup([&] { document.HasTicketSettingValue(u"Port"); });
  lookup([&] { document.GetAppName(); });
  lookup([&] { document.GetAppType(); });
  return 0;
}
