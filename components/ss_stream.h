// ssStream: a buffered stream over another stream, a file stream that opens its file
// itself with a Windows file mode, and the text stream that writes lines in the ANSI
// code page. The application log appends its entries through TssTextStream.
//
// Error convention: these raise. A short write of the buffer raises EStreamError
// "出力時にエラー発生"; a seek that has to write the buffer out and cannot raises
// "シークエラー"; a seek origin other than 0, 1 or 2 raises "Seek基準が不正です (%d)";
// a file that cannot be opened raises EssFileOpenError with the Windows error code.
// Destruction writes out what is still buffered and swallows a failure there: call
// Close() first where a lost write must be seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace zrkq {

// The platform's file modes (the low bits: access; 0x10..0x40: sharing).
namespace ssfm {
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;  // no sharing, as on Windows
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
// Creates the file (or empties an existing one) for reading and writing, no sharing.
inline constexpr uint16_t fmCreate = 0xFF00;
}  // namespace ssfm

enum class TssBufferState { bsUnknown, bsRead, bsWrite };

class EssFileOpenError : public EStreamError {
 public:
  EssFileOpenError(std::u16string message, uint32_t errorCode)
      : EStreamError(std::move(message)), ErrorCode(errorCode) {}
  uint32_t ErrorCode;  // Windows system error code (32: held by another process)
};

// A stream with one buffer in front of another stream. The wrapped stream is not
// owned. Reads fill the buffer from the wrapped stream; writes collect in it and go
// out when it is full, on a seek away from the buffered region, on Flush and on
// Close/destruction. The logical size counts buffered data that is not yet written.
class TssStream : public TStream {
 public:
  static constexpr size_t kDefaultBufferSize = 8192;

  explicit TssStream(TStream& stream);
  ~TssStream() override;
  TssStream(const TssStream&) = delete;
  TssStream& operator=(const TssStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // origin 0: from the start, 1: from the current place, 2: from the logical end.
  // A negative result becomes 0. Returns the new position.
  int64_t Seek(int64_t offset, int origin);
  int64_t Size() override { return FSize; }

  // Writes out buffered data (raises "出力時にエラー発生" when the write is short).
  void Flush();
  // Flush; after it the stream is not used again. Raises as Flush does.
  virtual void Close();

  // Takes effect only before the first read or write.
  void SetBufferSize(size_t size);
  size_t BufferSize() const { return FBufferSize; }
  TssBufferState State() const { return FState; }

 protected:
  // For derived classes that open the wrapped stream themselves.
  TssStream();
  void Attach(TStream& stream);
  // Flush without raising, for destructors.
  void FlushQuietly() noexcept;
  // Forgets the wrapped stream without writing (after FlushQuietly, for destructors).
  void Detach() noexcept { FStream = nullptr; }

 private:
  void DropBuffer();
  void StartBuffer(TssBufferState state);
  bool InBufferedRegion(int64_t position) const;

  TStream* FStream = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
  size_t FBufferSize = kDefaultBufferSize;
  std::vector<uint8_t> FBuffer;
  int64_t FBufferStart = 0;  // stream position of FBuffer[0]
  size_t FBufferPos = 0;     // current place in the buffer
  size_t FBufferEnd = 0;     // end of the valid (read) or written data in the buffer
  TssBufferState FState = TssBufferState::bsUnknown;
};

// A buffered stream over a file that it opens itself and closes with itself.
// mode: ssfm::fmCreate, or an access mode combined with a share mode. The share modes
// are those of platform/file.h TFile: real on Windows, emulated with advisory locks
// between the programs of this system on the host.
class TssFileStream : public TssStream {
 public:
  TssFileStream(const std::u16string& fileName, uint16_t mode);
  ~TssFileStream() override;
  // Writes out the buffer, then closes the file (also when the write fails).
  void Close() override;
  const std::u16string& FileName() const { return FFileName; }

 private:
  class TFileHandleStream;
  std::u16string FFileName;
  std::unique_ptr<TFileHandleStream> FFile;
};

// Writes text lines: each line in the ANSI code page (characters the code page lacks
// become the conversion's replacement character) followed by CR LF.
class TssTextStream : public TssFileStream {
 public:
  TssTextStream(const std::u16string& fileName, uint16_t mode) : TssFileStream(fileName, mode) {}
  void PutLine(const std::u16string& text);
};

}  // namespace zrkq
