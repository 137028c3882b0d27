#include <windows.h>

#include <vector>

#include "platform/file.h"
#include "platform/handle_path.h"
#include "platform/handle_win32.h"
#include "platform/wide_text.h"

namespace zrkq {

struct TFile::Impl {
  THandle h;
};

TFile::TFile() : FImpl(new Impl) {}
TFile::~TFile() { Close(); }
TFile::TFile(TFile&& o) noexcept : FImpl(std::move(o.FImpl)), FLastError(o.FLastError) { o.FImpl.reset(new Impl); }
TFile& TFile::operator=(TFile&& o) noexcept {
  if (this != &o) {
    Close();
    std::swap(FImpl, o.FImpl);
    FLastError = o.FLastError;
  }
  return *this;
}

TFile TFile::Open(const std::u16string& path, TFileAccess access, TFileShare share, TFileDisposition disposition,
                  uint32_t& error) {
  TFile f;
  const DWORD acc = access == TFileAccess::Read    ? GENERIC_READ
                    : access == TFileAccess::Write ? GENERIC_WRITE
                                                   : GENERIC_READ | GENERIC_WRITE;
  const DWORD shr = share == TFileShare::None   ? 0
                    : share == TFileShare::Read ? FILE_SHARE_READ
                                                : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD disp = disposition == TFileDisposition::OpenExisting   ? OPEN_EXISTING
                     : disposition == TFileDisposition::CreateAlways ? CREATE_ALWAYS
                     : disposition == TFileDisposition::OpenAlways   ? OPEN_ALWAYS
                                                                     : CREATE_NEW;
  f.FImpl->h.Reset(CreateFileW(W(path), acc, shr, nullptr, disp, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.FImpl->h.Valid()) {
    error = GetLastError();
    return f;
  }
  error = kErrorSuccess;
  return f;
}

bool TFile::IsOpen() const { return FImpl && FImpl->h.Valid(); }

void TFile::Close() {
  if (FImpl) FImpl->h.Reset();
}

bool TFile::Read(void* buffer, uint32_t count, uint32_t& read) {
  DWORD n = 0;
  const BOOL ok = ReadFile(FImpl->h.Get(), buffer, count, &n, nullptr);
  read = n;
  if (!ok) FLastError = GetLastError();
  return ok != FALSE;
}

bool TFile::Write(const void* buffer, uint32_t count) {
  DWORD n = 0;
  if (!WriteFile(FImpl->h.Get(), buffer, count, &n, nullptr)) {
    FLastError = GetLastError();
    return false;
  }
  if (n != count) {
    FLastError = kErrorDiskFull;
    return false;
  }
  return true;
}

bool TFile::Seek(int64_t offset, int origin, int64_t& newPosition) {
  LARGE_INTEGER dist;
  dist.QuadPart = offset;
  LARGE_INTEGER pos{};
  const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(FImpl->h.Get(), dist, &pos, method)) {
    FLastError = GetLastError();
    return false;
  }
  newPosition = pos.QuadPart;
  return true;
}

bool TFile::Size(int64_t& size) {
  LARGE_INTEGER s{};
  if (!GetFileSizeEx(FImpl->h.Get(), &s)) {
    FLastError = GetLastError();
    return false;
  }
  size = s.QuadPart;
  return true;
}

bool FileExists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::u16string& path) {
  if (path.empty()) return false;
  std::u16string p = path;
  while (p.size() > 3 && IsPathDelimiter(p.back())) p.pop_back();
  if (DirectoryExists(p)) return true;
  const std::u16string parent = ExtractFileDir(p);
  if (!parent.empty() && parent != p && !ForceDirectories(parent)) return false;
  return CreateDirectoryW(W(p), nullptr) || DirectoryExists(p);
}

bool DeleteFileAt(const std::u16string& path, uint32_t& error) {
  if (!DeleteFileW(W(path))) {
    error = GetLastError();
    return false;
  }
  error = kErrorSuccess;
  return true;
}

bool RemoveDirectoryAt(const std::u16string& path, uint32_t& error) {
  if (!RemoveDirectoryW(W(path))) {
    error = GetLastError();
    return false;
  }
  error = kErrorSuccess;
  return true;
}

bool MoveFileTo(const std::u16string& from, const std::u16string& to, uint32_t& error) {
  if (!MoveFileW(W(from), W(to))) {
    error = GetLastError();
    return false;
  }
  error = kErrorSuccess;
  return true;
}

namespace {

// The path the program was started by (it may lead through a link that has been
// re-pointed since).
std::u16string StartedPath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::u16string(reinterpret_cast<const char16_t*>(buf.data()), n);
    buf.resize(buf.size() * 2);
  }
}

// The name of the file mapped as the program's image, as the system keeps it: the
// device path of the file itself (a link on the way already resolved, a rename since
// followed). K32GetMappedFileNameW from Windows 7 on; ntdll's query before (psapi is not
// imported: the helper imports kernel32 and advapi32 only).
std::u16string MappedImageName() {
  void* const image = GetModuleHandleW(nullptr);
  std::vector<wchar_t> buf(32768);
  using TGetMapped = DWORD(WINAPI*)(HANDLE, void*, wchar_t*, DWORD);
  if (auto get = reinterpret_cast<TGetMapped>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32GetMappedFileNameW")))) {
    const DWORD n = get(GetCurrentProcess(), image, buf.data(), static_cast<DWORD>(buf.size()));
    return n == 0 || n >= buf.size() ? std::u16string()
                                     : std::u16string(reinterpret_cast<const char16_t*>(buf.data()), n);
  }
  struct TUnicodeString {
    USHORT Length, MaximumLength;
    wchar_t* Buffer;
  };
  using TQuery = LONG(WINAPI*)(HANDLE, void*, int, void*, SIZE_T, SIZE_T*);
  auto query = reinterpret_cast<TQuery>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryVirtualMemory")));
  constexpr int kMemoryMappedFilenameInformation = 2;
  std::vector<uint8_t> raw(sizeof(TUnicodeString) + 65536);
  SIZE_T size = 0;
  if (query == nullptr ||
      query(GetCurrentProcess(), image, kMemoryMappedFilenameInformation, raw.data(), raw.size(), &size) < 0)
    return {};
  const auto* name = reinterpret_cast<const TUnicodeString*>(raw.data());
  return std::u16string(reinterpret_cast<const char16_t*>(name->Buffer), name->Length / sizeof(wchar_t));
}

// A device path ("\Device\HarddiskVolume3\X\a.exe", "\Device\Mup\server\share\a.exe",
// "\??\C:\X\a.exe") as a path Win32 opens; empty when no drive leads to the device.
std::u16string DosPathOf(const std::u16string& device) {
  if (device.rfind(u"\\?"
                   u"?\\",
                   0) == 0)
    return device.substr(4);  // split: no trigraph
  if (device.rfind(u"\\Device\\Mup\\", 0) == 0) {
    std::u16string rest = device.substr(12);
    // A drive mapped by a redirector: ";Z:0000000000012345\server\share\..."
    if (!rest.empty() && rest[0] == u';') {
      const size_t at = rest.find(u'\\');
      if (at == std::u16string::npos) return {};
      rest = rest.substr(at + 1);
    }
    return u"\\\\" + rest;
  }
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const wchar_t drive[3] = {letter, L':', 0};
    wchar_t target[1024];
    if (QueryDosDeviceW(drive, target, 1024) == 0) continue;
    const std::u16string t(reinterpret_cast<const char16_t*>(target));
    if (!t.empty() && device.size() > t.size() && device.compare(0, t.size(), t) == 0 && device[t.size()] == u'\\')
      return std::u16string(reinterpret_cast<const char16_t*>(drive)) + device.substr(t.size());
  }
  return {};
}


// Where the program's image lies: the folder of the mapped file, opened once and held
// for the life of the process without delete sharing (it cannot be renamed or replaced
// while the program runs), named by its final path. The folder is taken from the mapped
// file, never from the path the program was started by: that path may lead through a
// junction re-pointed after the start. Only when the mapped name cannot be read is the
// started path used; its folder is still held and named by its final path.
std::u16string LocateProgramImage() {
  std::u16string image = DosPathOf(MappedImageName());
  if (image.empty()) image = StartedPath();
  if (image.empty()) return {};
  const std::u16string name = ExtractFileName(image);
  THandle folder(CreateFileW(W(ExtractFileDir(image)), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr));
  if (!folder.Valid()) return image;
  const std::u16string final = FinalPathOfHandle(folder.Get());
  if (final.empty()) return image;
  // Deliberately never closed: the hold lasts as long as the process.
  folder.Release();
  return final + u"\\" + name;
}

}  // namespace

std::u16string ExecutablePath() {
  // Located once, at the first call (the programs make it early in their start): every
  // later path of the program's folder is the folder that was held then.
  static const std::u16string path = LocateProgramImage();
  return path;
}

std::u16string ExecutableFolder() { return ExtractFileDir(ExecutablePath()); }

std::u16string GetEnvironmentValue(const std::u16string& name) {
  const DWORD n = GetEnvironmentVariableW(W(name), nullptr, 0);
  if (n == 0) return {};
  std::vector<wchar_t> buf(n);
  const DWORD got = GetEnvironmentVariableW(W(name), buf.data(), n);
  if (got == 0 || got >= n) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()), got);
}

std::u16string FinalPathOfHandle(void* handle) {
  const HANDLE h = static_cast<HANDLE>(handle);
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buf.size()) {
      std::u16string p(reinterpret_cast<const char16_t*>(buf.data()), n);
      if (p.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\" + p.substr(7);
      if (p.rfind(u"\\\\?\\", 0) == 0) return p.substr(4);
      return p;
    }
    buf.resize(n + 1);
  }
  return {};
}

std::u16string FullPathOrEmpty(const std::u16string& path) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFullPathNameW(W(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return {};
    if (n < buffer.size()) return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    buffer.resize(n + 1);
  }
  return {};
}

}  // namespace zrkq
