#include "common/time_key.h"

namespace zrkq {
namespace {

// value with leading zeros, width digits (the lower ones when it has more).
void AppendDigits(std::u16string& out, int value, size_t width) {
  const size_t start = out.size();
  out.append(width, u'0');
  for (size_t i = width; i > 0 && value > 0; --i, value /= 10)
    out[start + i - 1] = static_cast<char16_t>(u'0' + value % 10);
}

}  // namespace

std::u16string BuildTimeKey(const TLocalTime& t, std::u16string_view key1, std::u16string_view key2) {
  std::u16string key;
  key.reserve(12 + key1.size() + key2.size());
  AppendDigits(key, t.Day, 2);
  key.append(key1);
  AppendDigits(key, t.Minute, 2);
  AppendDigits(key, t.Year, 4);
  key.append(key2);
  AppendDigits(key, t.Hour, 2);
  AppendDigits(key, t.Month, 2);
  return key;
}

}  // namespace zrkq
