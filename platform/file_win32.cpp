#include <windows.h>

#include <vector>

#include "platform/file.h"

namespace zrkq {
namespace {

inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

}  // namespace

struct TFile::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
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
  const HANDLE h = CreateFileW(W(path), acc, shr, nullptr, disp, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return f;
  }
  f.FImpl->h = h;
  error = kErrorSuccess;
  return f;
}

bool TFile::IsOpen() const { return FImpl && FImpl->h != INVALID_HANDLE_VALUE; }

void TFile::Close() {
  if (IsOpen()) {
    CloseHandle(FImpl->h);
    FImpl->h = INVALID_HANDLE_VALUE;
  }
}

bool TFile::Read(void* buffer, uint32_t count, uint32_t& read) {
  DWORD n = 0;
  const BOOL ok = ReadFile(FImpl->h, buffer, count, &n, nullptr);
  read = n;
  if (!ok) FLastError = GetLastError();
  return ok != FALSE;
}

bool TFile::Write(const void* buffer, uint32_t count) {
  DWORD n = 0;
  if (!WriteFile(FImpl->h, buffer, count, &n, nullptr)) {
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
  if (!SetFilePointerEx(FImpl->h, dist, &pos, method)) {
    FLastError = GetLastError();
    return false;
  }
  newPosition = pos.QuadPart;
  return true;
}

bool TFile::Size(int64_t& size) {
  LARGE_INTEGER s{};
  if (!GetFileSizeEx(FImpl->h, &s)) {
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

std::u16string ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::u16string(reinterpret_cast<const char16_t*>(buf.data()), n);
    buf.resize(buf.size() * 2);
  }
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

}  // namespace zrkq
