/*
 * Backs TFileStream with a Windows handle held in THandle, which the defaulted destructor
 * releases. The UTF-16 path goes to CreateFileW as wchar_t with no conversion. Read and Write cap
 * each call at 1 GiB, since ReadFile and WriteFile take a 32-bit count.
 */
#include <windows.h>

#include "platform/handle_win32.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace zrkq {

struct TFileStream::Impl {
  THandle h;
};

TFileStream::TFileStream(const std::u16string& path, TFileMode mode) : FImpl(new Impl) {
  const auto* w = reinterpret_cast<const wchar_t*>(path.c_str());
  FImpl->h.Reset(
      mode == TFileMode::fmCreate
          ? CreateFileW(w, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
          : CreateFileW(w, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!FImpl->h.Valid()) {
    // Taken at once, before FormatMessageW can change the last error.
    const DWORD err = GetLastError();
    TLocalMemory<wchar_t*> msg;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   err, 0, reinterpret_cast<wchar_t*>(msg.Put()), 0, nullptr);
    std::u16string reason = msg ? std::u16string(reinterpret_cast<const char16_t*>(msg.Get())) : u"";
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
    throw EStreamError(u"Cannot open file \"" + path + u"\". " + reason);
  }
}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  DWORD n = 0;
  // One call of at most 1 GiB is made, so a larger request returns a short count that ReadBuffer
  // loops over.
  const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  if (!ReadFile(FImpl->h.Get(), buffer, want, &n, nullptr)) return 0;
  return n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t left = count - done;
    DWORD n = 0;
    if (!WriteFile(FImpl->h.Get(), p + done, left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), &n, nullptr) ||
        n == 0)
      break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  LARGE_INTEGER dist;
  dist.QuadPart = offset;
  LARGE_INTEGER pos{};
  const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                       : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                          : FILE_END;
  if (!SetFilePointerEx(FImpl->h.Get(), dist, &pos, method)) return -1;
  return pos.QuadPart;
}

}  // namespace zrkq
