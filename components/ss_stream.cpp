/*
 * Buffers reads and writes over a wrapped TStream through one byte vector that is either unused,
 * holding read data, or holding pending writes. TssStream keeps the logical position and size
 * itself. It seeks the wrapped stream only when Read refills the buffer or Flush writes it out at
 * the buffer's own start. Seek keeps the buffer when the target lies inside it. TssFileStream
 * opens a TFile through an inner TStream adapter and attaches it; its destructor must flush before
 * that adapter is destroyed. TssTextStream converts each line to ANSI, adds CR LF and sends it
 * through the buffered Write.
 */
#include "components/ss_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/file.h"
#include "platform/number_text.h"
#include "platform/text.h"

namespace zrkq {
namespace {

[[noreturn]] void RaiseWriteError() { throw EStreamError(u"出力時にエラー発生"); }

}  // namespace

// ---------------------------------------------------------------- TssStream

TssStream::TssStream() = default;

TssStream::TssStream(TStream& stream) { Attach(stream); }

TssStream::~TssStream() { FlushQuietly(); }

void TssStream::Attach(TStream& stream) {
  FStream = &stream;
  const int64_t size = stream.Size();
  // A negative size from the wrapped stream, such as the adapter's -1 on failure, is taken as an
  // empty stream.
  FSize = size < 0 ? 0 : size;
  FPosition = 0;
  DropBuffer();
}

void TssStream::SetBufferSize(size_t size) {
  // Once the buffer exists its size is fixed. A size of 0 is refused, which keeps Write's copy
  // loop able to advance.
  if (FBuffer.empty() && size > 0) FBufferSize = size;
}

void TssStream::DropBuffer() {
  FState = TssBufferState::bsUnknown;
  // The empty buffer is anchored at the current position, so the next buffer starts where the
  // stream now is.
  FBufferStart = FPosition;
  FBufferPos = 0;
  FBufferEnd = 0;
}

void TssStream::StartBuffer(TssBufferState state) {
  // The buffer is allocated on first use at FBufferSize and kept for the stream's lifetime.
  if (FBuffer.empty()) FBuffer.resize(FBufferSize);
  FState = state;
  FBufferStart = FPosition;
  FBufferPos = 0;
  FBufferEnd = 0;
}

bool TssStream::InBufferedRegion(int64_t position) const {
  // The end is inclusive, so a position just past the buffered data still counts as inside. For
  // example, with start 100 and 50 bytes, positions 100 to 150 qualify, letting a write continue
  // the same buffer.
  return position >= FBufferStart && position <= FBufferStart + static_cast<int64_t>(FBufferEnd);
}

void TssStream::Flush() {
  if (FState == TssBufferState::bsWrite && FBufferEnd > 0) {
    const int64_t start = FBufferStart;
    const auto count = static_cast<int64_t>(FBufferEnd);
    // The buffer is given up before the write: after a failure the destructor must not
    // write the same bytes a second time behind a partial write.
    DropBuffer();
    // The bytes belong at FBufferStart, not at wherever the wrapped stream now stands.
    if (FStream == nullptr || FStream->Seek(start, TSeekOrigin::soBeginning) != start) RaiseWriteError();
    if (FStream->Write(FBuffer.data(), count) != count) RaiseWriteError();
    return;
  }
  DropBuffer();
}

void TssStream::Close() {
  Flush();
  FStream = nullptr;
}

void TssStream::FlushQuietly() noexcept {
  try {
    Flush();
  } catch (...) {
    // Destruction cannot report; Close() is the way to see this failure.
  }
}

int64_t TssStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FStream == nullptr) return 0;
  // Pending writes go out first, so the read sees them in the wrapped stream.
  if (FState == TssBufferState::bsWrite) Flush();
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t bufferedEnd = FBufferStart + static_cast<int64_t>(FBufferEnd);
    if (FState == TssBufferState::bsRead && FPosition >= FBufferStart && FPosition < bufferedEnd) {
      const int64_t n = std::min(count - done, bufferedEnd - FPosition);
      std::memcpy(out + done, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(n));
      FPosition += n;
      FBufferPos = static_cast<size_t>(FPosition - FBufferStart);
      done += n;
      continue;
    }
    // If the seek fails, the read ends early and returns the bytes copied so far.
    if (FStream->Seek(FPosition, TSeekOrigin::soBeginning) != FPosition) break;
    StartBuffer(TssBufferState::bsRead);
    const int64_t got = FStream->Read(FBuffer.data(), static_cast<int64_t>(FBufferSize));
    // At end of data or on a read error nothing stays buffered, and the short count is returned.
    if (got <= 0) {
      DropBuffer();
      break;
    }
    FBufferEnd = static_cast<size_t>(got);
  }
  return done;
}

int64_t TssStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Read data is discarded rather than reused, so the write buffer starts at FPosition.
  if (FState == TssBufferState::bsRead) DropBuffer();
  if (FState == TssBufferState::bsUnknown) StartBuffer(TssBufferState::bsWrite);
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t n =
        static_cast<size_t>(std::min<int64_t>(count - done, static_cast<int64_t>(FBufferSize - FBufferPos)));
    std::memcpy(FBuffer.data() + FBufferPos, in + done, n);
    FBufferPos += n;
    FBufferEnd = std::max(FBufferEnd, FBufferPos);
    FPosition += static_cast<int64_t>(n);
    // The logical size includes buffered bytes that are not yet written.
    FSize = std::max(FSize, FPosition);
    done += static_cast<int64_t>(n);
    if (FBufferPos == FBufferSize) {
      // Flush re-anchors the buffer at FPosition, so the next chunk starts right after the bytes
      // just written.
      Flush();
      StartBuffer(TssBufferState::bsWrite);
    }
  }
  return done;
}

int64_t TssStream::Seek(int64_t offset, TSeekOrigin origin) { return Seek(offset, static_cast<int>(origin)); }

int64_t TssStream::Seek(int64_t offset, int origin) {
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = FPosition + offset; break;
    case 2: target = FSize + offset; break;
    default: throw EStreamError(u"Seek基準が不正です (" + Decimal(origin) + u")");
  }
  if (target < 0) target = 0;
  // Inside the buffered region the buffer is kept. Outside it, pending writes go out and read data
  // is dropped.
  if (FState != TssBufferState::bsUnknown && !InBufferedRegion(target)) {
    if (FState == TssBufferState::bsWrite) {
      try {
        Flush();
      } catch (const EStreamError&) {
        // By now Flush has already given up the buffer, so the failed bytes will not be written
        // again.
        throw EStreamError(u"シークエラー");
      }
    } else {
      DropBuffer();
    }
  }
  FPosition = target;
  // A backward seek inside a write buffer lets Write overwrite those bytes, while FBufferEnd keeps
  // the furthest byte written.
  if (FState != TssBufferState::bsUnknown) FBufferPos = static_cast<size_t>(FPosition - FBufferStart);
  return FPosition;
}

// ---------------------------------------------------------------- TssFileStream

// The file under the buffer: a TStream over platform TFile, so that the share modes are
// those of the platform (Windows share modes, or their emulation on the host).
class TssFileStream::TFileHandleStream : public TStream {
 public:
  explicit TFileHandleStream(TFile file) : FFile(std::move(file)) {}
  int64_t Read(void* buffer, int64_t count) override {
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && FFile.IsOpen()) {
      // Each chunk is capped at the int32 maximum before it is passed to TFile as a uint32 count.
      const auto chunk = static_cast<uint32_t>(std::min<int64_t>(count - done, std::numeric_limits<int32_t>::max()));
      uint32_t got = 0;
      // A read of zero bytes is taken as end of file.
      if (!FFile.Read(p + done, chunk, got) || got == 0) break;
      done += got;
    }
    return done;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && FFile.IsOpen()) {
      const auto chunk = static_cast<uint32_t>(std::min<int64_t>(count - done, std::numeric_limits<int32_t>::max()));
      if (!FFile.Write(p + done, chunk)) break;
      done += chunk;
    }
    return done;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int64_t position = -1;
    // The result -1 marks failure; TssStream compares the result with the position it asked for.
    if (!FFile.IsOpen() || !FFile.Seek(offset, static_cast<int>(origin), position)) return -1;
    return position;
  }
  int64_t Size() override {
    int64_t size = -1;
    if (!FFile.IsOpen() || !FFile.Size(size)) return -1;
    return size;
  }
  void CloseFile() { FFile.Close(); }

 private:
  TFile FFile;
};

namespace {

TFileShare ShareOf(uint16_t mode) {
  // Bits 0x00F0 select sharing. Compat (0) and exclusive fall to the default.
  switch (mode & 0x00F0) {
    case ssfm::fmShareDenyWrite: return TFileShare::Read;
    case ssfm::fmShareDenyNone: return TFileShare::ReadWrite;
    // Compat and exclusive are no sharing on Windows. "Deny read" (others may only
    // write) has no TFile counterpart and is taken as no sharing, the stricter choice.
    default: return TFileShare::None;
  }
}

}  // namespace

TssFileStream::TssFileStream(const std::u16string& fileName, uint16_t mode) : FFileName(fileName) {
  TFileAccess access = TFileAccess::ReadWrite;
  TFileDisposition disposition = TFileDisposition::OpenExisting;
  // fmCreate fills the whole high byte, so only that exact value creates the file.
  const bool create = (mode & 0xFF00) == ssfm::fmCreate;
  if (create) {
    disposition = TFileDisposition::CreateAlways;
  } else {
    // The low two bits select access, and the value 3 is taken as read-write.
    switch (mode & 0x0003) {
      case ssfm::fmOpenRead: access = TFileAccess::Read; break;
      case ssfm::fmOpenWrite: access = TFileAccess::Write; break;
      default: access = TFileAccess::ReadWrite; break;
    }
  }
  uint32_t error = 0;
  TFile file = TFile::Open(fileName, access, ShareOf(mode), disposition, error);
  if (!file.IsOpen())
    throw EssFileOpenError(u"ファイル \"" + fileName + (create ? u"\" を作成できません。" : u"\" を開けません。") +
                               u"(エラー " + Decimal(error) + u")",
                           error);
  FFile = std::make_unique<TFileHandleStream>(std::move(file));
  // Attach takes the starting size from the newly opened file.
  Attach(*FFile);
}

TssFileStream::~TssFileStream() {
  // The base destructor runs after FFile is gone: write out while the file is open.
  FlushQuietly();
  Detach();  // nothing left to write; forgets the file
}

void TssFileStream::Close() {
  try {
    TssStream::Close();
  } catch (...) {
    FFile->CloseFile();
    throw;
  }
  FFile->CloseFile();
}

// ---------------------------------------------------------------- TssTextStream

void TssTextStream::PutLine(const std::u16string& text) {
  std::string bytes = Utf16ToAnsi(text);
  bytes += "\r\n";
  Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace zrkq
