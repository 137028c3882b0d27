// Owners of Win32 handles: each closes its handle with the kind's own closer when it goes
// out of scope, on every way out (return or exception). Windows builds only; included
// from *_win32.cpp files, Windows-only tests and the doubles, never from a portable header.
//
//   THandle       kernel objects: files, processes, threads, tokens, mutexes, snapshots
//                 (CloseHandle; null and INVALID_HANDLE_VALUE both mean none)
//   TFindHandle   FindFirstFile(Ex) searches (FindClose)
//   TRegKey       registry keys (RegCloseKey)
//   TModule       loaded libraries (FreeLibrary)
//   TGdiObject<H> fonts, brushes, bitmaps (DeleteObject); TFont, TBrush, TBitmap
//   TIcon         icons made by the program (DestroyIcon)
//   TLocalMemory<P> what the system allocated with LocalAlloc for the caller: security
//                 descriptors, SIDs, FormatMessage texts, CommandLineToArgvW (LocalFree)
//   TComPtr<I>    a COM interface (Release); TComApartment the thread's COM apartment
//   TWindowDC     a window's device context (ReleaseDC)
//   TSelectObject an object selected into a device context until the scope ends
//
// A kind that only one file uses keeps its owner there (WinHTTP's handles and strings in
// the transport); a kind that a second file needs joins this header.
#pragma once

#include <windows.h>
// windows.h first: objbase.h needs its types.
#include <objbase.h>

#include <utility>

namespace zrkq {

// One owned handle. Traits gives TValue, Empty() (the value meaning none), Valid(h) and
// Close(h). Movable, not copyable.
template <typename Traits>
class TOwned {
 public:
  using TValue = typename Traits::TValue;

  TOwned() noexcept = default;
  explicit TOwned(TValue h) noexcept : FH(h) {}
  ~TOwned() { Reset(); }
  TOwned(TOwned&& other) noexcept : FH(other.Release()) {}
  TOwned& operator=(TOwned&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;

  TValue Get() const noexcept { return FH; }
  bool Valid() const noexcept { return Traits::Valid(FH); }
  explicit operator bool() const noexcept { return Valid(); }
  // Gives the handle up without closing it (a new owner takes it).
  TValue Release() noexcept { return std::exchange(FH, Traits::Empty()); }
  // Closes the handle held and takes h.
  void Reset(TValue h = Traits::Empty()) noexcept {
    const TValue old = std::exchange(FH, h);
    if (Traits::Valid(old)) Traits::Close(old);
  }
  // For an API that returns the handle through an out parameter: closes the handle held.
  TValue* Put() noexcept {
    Reset();
    return &FH;
  }

 private:
  TValue FH = Traits::Empty();
};

namespace handle_traits {

template <typename T, auto CloseFunction>
struct TNullIsEmpty {
  using TValue = T;
  static constexpr T Empty() noexcept { return nullptr; }
  static bool Valid(T h) noexcept { return h != nullptr; }
  static void Close(T h) noexcept { CloseFunction(h); }
};

struct TKernel {
  using TValue = HANDLE;
  static HANDLE Empty() noexcept { return nullptr; }
  static bool Valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};

struct TFind {
  using TValue = HANDLE;
  static HANDLE Empty() noexcept { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::FindClose(h); }
};

inline void CloseKey(HKEY key) noexcept { ::RegCloseKey(key); }
inline void UnloadModule(HMODULE module) noexcept { ::FreeLibrary(module); }
inline void DeleteGdiObject(HGDIOBJ object) noexcept { ::DeleteObject(object); }
inline void DestroyIconHandle(HICON icon) noexcept { ::DestroyIcon(icon); }
inline void FreeLocal(void* memory) noexcept { ::LocalFree(memory); }

}  // namespace handle_traits

using THandle = TOwned<handle_traits::TKernel>;
using TFindHandle = TOwned<handle_traits::TFind>;
using TRegKey = TOwned<handle_traits::TNullIsEmpty<HKEY, handle_traits::CloseKey>>;
using TModule = TOwned<handle_traits::TNullIsEmpty<HMODULE, handle_traits::UnloadModule>>;
template <typename H>
using TGdiObject = TOwned<handle_traits::TNullIsEmpty<H, handle_traits::DeleteGdiObject>>;
using TFont = TGdiObject<HFONT>;
using TBrush = TGdiObject<HBRUSH>;
using TBitmap = TGdiObject<HBITMAP>;
using TIcon = TOwned<handle_traits::TNullIsEmpty<HICON, handle_traits::DestroyIconHandle>>;
template <typename P>
using TLocalMemory = TOwned<handle_traits::TNullIsEmpty<P, handle_traits::FreeLocal>>;

// A COM interface pointer, released when it goes.
template <typename I>
class TComPtr {
 public:
  TComPtr() noexcept = default;
  ~TComPtr() { Reset(); }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  I* Get() const noexcept { return FP; }
  I* operator->() const noexcept { return FP; }
  explicit operator bool() const noexcept { return FP != nullptr; }
  void Reset() noexcept {
    if (I* p = std::exchange(FP, nullptr)) p->Release();
  }
  // For CoCreateInstance and QueryInterface.
  void** PutVoid() noexcept {
    Reset();
    return reinterpret_cast<void**>(&FP);
  }

 private:
  I* FP = nullptr;
};

// The thread's COM apartment, left again at the end of the scope if this entered it.
class TComApartment {
 public:
  explicit TComApartment(DWORD model = COINIT_APARTMENTTHREADED) noexcept : FResult(::CoInitializeEx(nullptr, model)) {}
  ~TComApartment() {
    if (SUCCEEDED(FResult)) ::CoUninitialize();
  }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;
  HRESULT Result() const noexcept { return FResult; }

 private:
  HRESULT FResult;
};

// GetDC of a window (null: the screen), released at the end of the scope.
class TWindowDC {
 public:
  explicit TWindowDC(HWND window) noexcept : FWindow(window), FDc(::GetDC(window)) {}
  ~TWindowDC() {
    if (FDc != nullptr) ::ReleaseDC(FWindow, FDc);
  }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  HDC Get() const noexcept { return FDc; }

 private:
  HWND FWindow;
  HDC FDc;
};

// Selects an object into a device context; the one it replaced goes back at the end of
// the scope.
class TSelectObject {
 public:
  TSelectObject(HDC dc, HGDIOBJ object) noexcept : FDc(dc), FOld(::SelectObject(dc, object)) {}
  ~TSelectObject() {
    if (FOld != nullptr && FOld != HGDI_ERROR) ::SelectObject(FDc, FOld);
  }
  TSelectObject(const TSelectObject&) = delete;
  TSelectObject& operator=(const TSelectObject&) = delete;

 private:
  HDC FDc;
  HGDIOBJ FOld;
};

}  // namespace zrkq
