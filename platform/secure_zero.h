#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zrkq {

// Overwrites memory with zeros in a way the optimiser may not drop (keys, chunk buffers),
// with the platform's block primitive (explicit_bzero, SecureZeroMemory).
void SecureZero(void* p, size_t n) noexcept;
inline void SecureZero(std::vector<uint8_t>& v) noexcept { SecureZero(v.data(), v.size()); }
inline void SecureZero(std::u16string& s) noexcept { SecureZero(s.data(), s.size() * sizeof(char16_t)); }

// A text that holds a password or a key: wiped when it goes, on every path.
struct TWipedText {
  std::u16string Text;
  ~TWipedText() { SecureZero(Text); }
};

// The allocator of buffers that carry secrets: every block is overwritten with zeros
// before it goes back to the heap, so that neither the final buffer nor any block left
// behind when the buffer grew still holds the secret once it is freed.
template <class T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() noexcept = default;
  template <class U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    SecureZero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TWipingAllocator<U>&) const noexcept {
    return true;
  }
};

// A string that carries a secret from the network to its last use: its heap blocks are
// wiped by the allocator, and the string's own short-string buffer (which holds short
// texts without a heap block) is wiped when the string goes. Hand it on by reference or
// as a view; a copy into a std::string or std::u16string is a copy that nobody wipes.
// Concatenation with + makes unwiped temporaries: use append.
template <class Char>
class TBasicSecretString : public std::basic_string<Char, std::char_traits<Char>, TWipingAllocator<Char>> {
 public:
  using Base = std::basic_string<Char, std::char_traits<Char>, TWipingAllocator<Char>>;
  using Base::Base;
  TBasicSecretString() noexcept = default;
  TBasicSecretString(const TBasicSecretString&) = default;
  TBasicSecretString(TBasicSecretString&&) noexcept = default;
  TBasicSecretString(const Base& other) : Base(other) {}
  TBasicSecretString(Base&& other) noexcept : Base(std::move(other)) {}
  explicit TBasicSecretString(std::basic_string_view<Char> text) : Base(text.data(), text.size()) {}
  TBasicSecretString& operator=(const TBasicSecretString&) = default;
  TBasicSecretString& operator=(TBasicSecretString&&) noexcept = default;
  ~TBasicSecretString() { Wipe(); }

  std::basic_string_view<Char> View() const noexcept { return {this->data(), this->size()}; }

  // Empties the string and overwrites all of its storage: the heap block (through the
  // allocator) and the short-string buffer inside the object, which a move or a
  // shorter text can leave holding characters.
  void Wipe() noexcept {
    SecureZero(this->data(), (this->capacity() + 1) * sizeof(Char));
    this->clear();
    this->shrink_to_fit();  // back into the object's own buffer: the heap block goes, wiped
    SecureZero(this->data(), (this->capacity() + 1) * sizeof(Char));
  }
};

// A secret as UTF-16 text (passwords, the one-time password, result texts).
using TSecretText = TBasicSecretString<char16_t>;
// A secret as bytes: UTF-8 text, HTTP bodies, the XML parser's in-place buffer.
using TSecretBytes = TBasicSecretString<char>;

}  // namespace zrkq
