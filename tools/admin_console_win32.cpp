// Windows: a console gets UTF-16 through WriteConsoleW and is read through ReadConsoleW;
// files and pipes get and give bytes through WriteFile and ReadFile.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/secure_zero.h"
#include "platform/text.h"
#include "tools/admin_console.h"

namespace zrkq::admin {
namespace {

// Redirected output is collected up to this size before it is written.
constexpr size_t kFileBuffer = 64 * 1024;
// WriteConsoleW is given at most this many units at a time (older consoles refuse
// writes above 64 KiB).
constexpr size_t kConsoleChunk = 8192;

struct TStreamState {
  explicit TStreamState(DWORD id) : Id(id) {}
  DWORD Id;
  bool Checked = false;
  HANDLE Handle = nullptr;
  bool Console = false;
  bool Failed = false;
  std::string Pending;  // UTF-8 not yet written

  void Check() {
    if (Checked) return;
    Checked = true;
    Handle = GetStdHandle(Id);
    DWORD mode = 0;
    Console = Handle != nullptr && Handle != INVALID_HANDLE_VALUE && GetConsoleMode(Handle, &mode);
  }
};

TStreamState& StateOf(TStandardStream stream) {
  static TStreamState output(STD_OUTPUT_HANDLE), error(STD_ERROR_HANDLE);
  return stream == TStandardStream::Output ? output : error;
}

bool WriteBytes(HANDLE handle, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const auto n = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(handle, data, n, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool WriteConsoleText(HANDLE handle, std::u16string_view text) {
  while (!text.empty()) {
    size_t n = std::min(text.size(), kConsoleChunk);
    // A surrogate pair stays together.
    if (n < text.size() && n > 1 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(n), &written, nullptr) || written == 0) return false;
    text.remove_prefix(std::min<size_t>(written, n));
  }
  return true;
}

// Writes what is pending; all: also a character cut short at the end (as U+FFFD).
void Drain(TStreamState& s, bool all) {
  if (s.Pending.empty()) return;
  if (s.Handle == nullptr || s.Handle == INVALID_HANDLE_VALUE) {
    // No such stream (started without one): the text has nowhere to go.
    s.Pending.clear();
    return;
  }
  if (s.Console) {
    const size_t whole = all ? s.Pending.size() : WholeUtf8Prefix(s.Pending);
    if (!WriteConsoleText(s.Handle, Utf8ToUtf16(std::string_view(s.Pending).substr(0, whole)))) s.Failed = true;
    s.Pending.erase(0, whole);
    return;
  }
  if (!WriteBytes(s.Handle, s.Pending.data(), s.Pending.size())) s.Failed = true;
  s.Pending.clear();
}

}  // namespace

bool WriteStandard(TStandardStream stream, std::string_view utf8) {
  TStreamState& s = StateOf(stream);
  s.Check();
  // What was written to standard output before an error message comes before it.
  if (stream == TStandardStream::Error) {
    TStreamState& output = StateOf(TStandardStream::Output);
    output.Check();
    Drain(output, false);
  }
  s.Pending.append(utf8);
  if (s.Console || stream == TStandardStream::Error || s.Pending.size() >= kFileBuffer) Drain(s, false);
  return !s.Failed;
}

bool FinishStandard(TStandardStream stream) {
  TStreamState& s = StateOf(stream);
  s.Check();
  Drain(s, true);
  return !s.Failed;
}

std::string ReadStandardInput() {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  std::string all;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // Typed text, up to a Ctrl+Z (end of input) or the end of the console's input.
    wchar_t buffer[4096];
    for (;;) {
      DWORD read = 0;
      if (!ReadConsoleW(handle, buffer, static_cast<DWORD>(std::size(buffer)), &read, nullptr) || read == 0) break;
      std::u16string_view piece(reinterpret_cast<const char16_t*>(buffer), read);
      const size_t end = piece.find(u'\x1A');
      AppendUtf16AsUtf8(all, piece.substr(0, end));
      if (end != std::u16string_view::npos) break;
    }
    SecureZero(buffer, sizeof buffer);
    return all;
  }
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    // A pipe whose writer has gone ends with ERROR_BROKEN_PIPE: the end of the input.
    if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr) || read == 0) break;
    all.append(buffer, read);
  }
  SecureZero(buffer, sizeof buffer);
  return all;
}

}  // namespace zrkq::admin
