// JSON for texts that carry secrets (the VPN information result holds the account's
// password): nlohmann::json with every buffer a wiping one.
//
//   - The values: strings are TSecretBytes, and the object, array and string nodes come
//     from TWipingAllocator, so a released value leaves no text behind.
//   - The parser: besides the string it builds, the lexer keeps the raw characters of
//     the current token in a std::vector of the input's character type. The input is
//     therefore read as TJsonByte, a byte type of our own whose std::allocator zeroes
//     what it releases; the lexer's string buffer is a TSecretBytes.
//
// ParseSecretJson is the one way in.
#pragma once

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <iosfwd>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secure_zero.h"

namespace zrkq {

// One byte of JSON text that may carry a secret.
enum class TJsonByte : unsigned char {};

}  // namespace zrkq

namespace std {

template <>
struct char_traits<zrkq::TJsonByte> {
  using char_type = zrkq::TJsonByte;
  using int_type = int;
  using off_type = streamoff;
  using pos_type = streampos;
  using state_type = mbstate_t;
  static constexpr void assign(char_type& a, const char_type& b) noexcept { a = b; }
  static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
  static constexpr bool lt(char_type a, char_type b) noexcept {
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
  }
  static int compare(const char_type* a, const char_type* b, size_t n) noexcept { return n ? memcmp(a, b, n) : 0; }
  static size_t length(const char_type* s) noexcept {
    size_t n = 0;
    while (static_cast<unsigned char>(s[n]) != 0) ++n;
    return n;
  }
  static const char_type* find(const char_type* s, size_t n, const char_type& c) noexcept {
    for (size_t i = 0; i < n; ++i)
      if (s[i] == c) return s + i;
    return nullptr;
  }
  static char_type* move(char_type* d, const char_type* s, size_t n) noexcept {
    if (n) memmove(d, s, n);
    return d;
  }
  static char_type* copy(char_type* d, const char_type* s, size_t n) noexcept {
    if (n) memcpy(d, s, n);
    return d;
  }
  static char_type* assign(char_type* d, size_t n, char_type c) noexcept {
    if (n) memset(d, static_cast<unsigned char>(c), n);
    return d;
  }
  static constexpr int_type not_eof(int_type c) noexcept { return c == eof() ? 0 : c; }
  static constexpr char_type to_char_type(int_type c) noexcept { return static_cast<char_type>(c); }
  static constexpr int_type to_int_type(char_type c) noexcept { return static_cast<unsigned char>(c); }
  static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
  static constexpr int_type eof() noexcept { return -1; }
};

// The lexer's token buffer (std::vector<TJsonByte>) is released wiped.
template <>
class allocator<zrkq::TJsonByte> {
 public:
  using value_type = zrkq::TJsonByte;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using propagate_on_container_move_assignment = true_type;
  using is_always_equal = true_type;
  constexpr allocator() noexcept = default;
  template <class U>
  constexpr allocator(const allocator<U>&) noexcept {}
  value_type* allocate(size_t n) { return static_cast<value_type*>(::operator new(n)); }
  void deallocate(value_type* p, size_t n) noexcept {
    zrkq::SecureZero(p, n);
    ::operator delete(p);
  }
  friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};

}  // namespace std

#include <nlohmann/json.hpp>

namespace zrkq {

template <class T>
using TJsonAllocator = TWipingAllocator<T>;

using TSecretJson = nlohmann::basic_json<std::map, std::vector, TSecretBytes, bool, std::int64_t, std::uint64_t, double,
                                         TJsonAllocator>;

// Parses text (UTF-8) as JSON, with the parser's callback as nlohmann's parse takes it.
// Raises what nlohmann::json::parse raises.
template <class Callback>
TSecretJson ParseSecretJson(std::string_view text, Callback&& callback) {
  const auto* first = reinterpret_cast<const TJsonByte*>(text.data());
  return TSecretJson::parse(first, first + text.size(), std::forward<Callback>(callback));
}

}  // namespace zrkq
