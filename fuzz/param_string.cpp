// The parameter string on the dial helper's command line: any string through the
// helper's decryption, check and reading; any decrypted content encrypted here under
// the parameter key of the minute; the five values packed by the tool and read back by
// the helper; and the joining and reading of the value list.
#include <cstdint>
#include <vector>

#include "common/param_channel.h"
#include "fuzz/fuzz_support.h"
#include "platform/exceptions.h"

using namespace zrkq;

namespace {

// Up to five values, separated by NUL bytes in the payload.
std::vector<std::u16string> Values(uint8_t mode, std::string_view payload) {
  std::vector<std::u16string> values;
  size_t start = 0;
  while (values.size() < 5) {
    const size_t end = payload.find('\0', start);
    std::u16string v = fuzz::TextOf(mode, payload.substr(start, end == std::string_view::npos ? end : end - start));
    std::erase(v, u'\0');
    values.push_back(std::move(v));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return values;
}

bool AnsiHolds(const std::u16string& v) { return AnsiToUtf16(Utf16ToAnsi(v)) == v; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  TManualClock clock(fuzz::FixedTime());
  const TParamKeyPieces pieces = TParamKeyPieces::Deployment();
  std::vector<std::u16string> list{u"unchanged"};
  switch (in.Mode & 3) {
    case 0:  // the string as the helper receives it
      try {
        TZRCON64Util::DecryptParams(fuzz::TextOf(in.Mode, in.Payload), list, clock, pieces);
      } catch (const Exception&) {
        ZRKQ_FUZZ_CHECK(list.size() == 1 && list[0] == u"unchanged");
      }
      break;
    case 1: {  // the decrypted content (hash text and joined values, or anything else)
      std::u16string encrypted;
      if (!TZRCON64Util::Encrypt(fuzz::TextOf(in.Mode, in.Payload), TZRCON64Util::BuildTimeKey(clock.Now(), pieces),
                                 encrypted))
        fuzz::Fail("Encrypt");
      try {
        TZRCON64Util::DecryptParams(encrypted, list, clock, pieces);
      } catch (const Exception&) {
        ZRKQ_FUZZ_CHECK(list.size() == 1 && list[0] == u"unchanged");
      }
      break;
    }
    case 2: {  // the tool packs, the helper (a minute later) reads
      const std::vector<std::u16string> values = Values(in.Mode, in.Payload);
      std::u16string encrypted;
      TZRCON64Util::EncryptParams(values, encrypted, clock, pieces);
      clock.Set(AddMinutes(clock.Now(), 1));
      bool ansi = true;
      for (const std::u16string& v : values) ansi = ansi && AnsiHolds(v);
      try {
        TZRCON64Util::DecryptParams(encrypted, list, clock, pieces);
        if (ansi) ZRKQ_FUZZ_CHECK(list == values);
      } catch (const Exception&) {
        ZRKQ_FUZZ_CHECK(!ansi);
      }
      break;
    }
    default: {  // the value list alone
      const std::vector<std::u16string> values = Values(in.Mode, in.Payload);
      ZRKQ_FUZZ_CHECK(TZRCON64Util::SplitParamList(TZRCON64Util::JoinParamList(values)) == values);
      TZRCON64Util::SplitParamList(fuzz::TextOf(in.Mode, in.Payload));
      break;
    }
  }
  return 0;
}
