// Seekable byte streams: the in-memory stream and the file stream that the encrypted
// stream format reads and writes. Errors of Read/Write are reported by the count
// (fewer bytes than asked); the Buffer forms and the file stream's constructor throw
// EStreamError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace zrkq {

using TBytes = std::vector<uint8_t>;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position; returns the number read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position; returns the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position, or -1 when the stream cannot seek.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // The size in bytes, or -1 when it is not known.
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

  void ReadBuffer(void* buffer, int64_t count);         // throws EStreamError when short
  void WriteBuffer(const void* buffer, int64_t count);  // throws EStreamError when short
  // Copies from the source's position to its end; returns the bytes copied.
  int64_t CopyFrom(TStream& source);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(const TBytes& bytes);
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }

  void SetSize(int64_t size);
  // For writers that make their bytes in place (the cipher): room for count bytes at the
  // position, growing as Write grows; then CommitWrite of the bytes actually put there,
  // which moves the position and the size as Write(count) would. The room is valid until
  // the next call that changes the stream.
  uint8_t* WriteSpace(int64_t count);
  void CommitWrite(int64_t count);
  // Reserves room so that writing up to `capacity` bytes does not reallocate.
  void SetCapacity(int64_t capacity);
  void Clear();
  const uint8_t* Memory() const { return FData.get(); }
  uint8_t* Memory() { return FData.get(); }
  TBytes Bytes() const { return TBytes(FData.get(), FData.get() + FSize); }
  // Zero the contents whenever memory is released (streams that hold plain text).
  void SetWipeOnRelease(bool wipe) { FWipe = wipe; }

 private:
  void Reallocate(int64_t capacity);
  std::unique_ptr<uint8_t[]> FData;
  int64_t FSize = 0;
  int64_t FCapacity = 0;
  int64_t FPosition = 0;
  bool FWipe = false;
};

enum class TFileMode { fmOpenRead, fmCreate };

class TFileStream : public TStream {
 public:
  // Throws EStreamError with the path and the system's reason when the file cannot be
  // opened. fmOpenRead lets others read; fmCreate creates or truncates for writing.
  TFileStream(const std::u16string& path, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace zrkq
