// The portable UTF-16 texts at Win32 call sites: wchar_t is UTF-16 on Windows, so a text
// passes as it is, without a copy (W) or with one (U). Included by Windows code only.
#pragma once

#include <cstddef>
#include <string>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "platform/wide_text.h is for Win32 call sites only");

namespace zrkq {

// The text for a wide-character parameter; valid while s lives and is not changed.
inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

// A wide-character text that Windows gave back: up to its NUL, or its first n characters.
inline std::u16string U(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }
inline std::u16string U(const wchar_t* s, size_t n) { return std::u16string(reinterpret_cast<const char16_t*>(s), n); }

}  // namespace zrkq
