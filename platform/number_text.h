// Integers as decimal text for the UTF-16 strings of messages, logs and keys.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>

#include "platform/text.h"

namespace zrkq {

// n in decimal, with a '-' when negative.
template <std::integral T>
std::u16string Decimal(T n) {
  return AsciiToUtf16(std::to_string(n));
}

// value in decimal, padded with leading zeros to width digits (a longer value keeps all
// its digits).
inline std::u16string Digits(int value, size_t width) {
  std::u16string s = Decimal(value);
  if (s.size() < width) s.insert(0, width - s.size(), u'0');
  return s;
}

}  // namespace zrkq
