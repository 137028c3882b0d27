/*
 * Implements the generic stream helpers on top of the three virtual primitives, plus a growable
 * in-memory stream. TMemoryStream owns a block of FCapacity bytes, and its first FSize bytes are
 * the content. Every growth goes through Reallocate. Write is WriteSpace followed by CommitWrite,
 * the same pair that in-place writers call.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/secure_zero.h"

namespace zrkq {

int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  if (pos < 0) return -1;
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    // A zero or failed read before count is reached throws, so a stream that ends early never
    // leaves the buffer silently part-filled.
    if (n <= 0) throw EStreamError(u"Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EStreamError(u"Stream write error");
}

int64_t TStream::CopyFrom(TStream& source) {
  std::vector<uint8_t> buf(65536);
  int64_t total = 0;
  for (;;) {
    const int64_t n = source.Read(buf.data(), static_cast<int64_t>(buf.size()));
    if (n <= 0) break;
    WriteBuffer(buf.data(), n);
    total += n;
  }
  return total;
}

TMemoryStream::TMemoryStream(const TBytes& bytes) {
  if (!bytes.empty()) Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Write left the position at the end, so this rewinds it so that the bytes are read from the
  // start.
  FPosition = 0;
}

TMemoryStream::~TMemoryStream() { Clear(); }

void TMemoryStream::Clear() {
  if (FWipe && FData) SecureZero(FData.get(), static_cast<size_t>(FCapacity));
  FData.reset();
  FSize = FCapacity = FPosition = 0;
}

void TMemoryStream::Reallocate(int64_t capacity) {
  // Uninitialised on purpose: large decrypted streams are written once, not zeroed first.
  std::unique_ptr<uint8_t[]> data(new uint8_t[static_cast<size_t>(capacity)]);
  if (FSize > 0) std::memcpy(data.get(), FData.get(), static_cast<size_t>(FSize));
  if (FWipe && FData) SecureZero(FData.get(), static_cast<size_t>(FCapacity));
  FData = std::move(data);
  FCapacity = capacity;
}

void TMemoryStream::SetCapacity(int64_t capacity) {
  if (capacity > FCapacity) Reallocate(capacity);
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  if (size > FCapacity) Reallocate(size);
  // Bytes exposed by growing are zeroed, because Reallocate leaves the new block uninitialised.
  if (size > FSize) std::memset(FData.get() + FSize, 0, static_cast<size_t>(size - FSize));
  FSize = size;
  if (FPosition > FSize) FPosition = FSize;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FData.get() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  std::memcpy(WriteSpace(count), buffer, static_cast<size_t>(count));
  CommitWrite(count);
  return count;
}

uint8_t* TMemoryStream::WriteSpace(int64_t count) {
  const int64_t end = FPosition + std::max<int64_t>(count, 0);
  // Grows to at least 1.5 times the capacity plus 4096 (8192 becomes 16384), so repeated small
  // writes rarely reallocate; an empty stream gets a block even for count 0.
  if (end > FCapacity || !FData) Reallocate(std::max(end, FCapacity + FCapacity / 2 + 4096));
  return FData.get() + FPosition;
}

void TMemoryStream::CommitWrite(int64_t count) {
  if (count <= 0) return;
  const int64_t end = FPosition + count;
  if (end > FCapacity) throw EStreamError(u"Stream write error");  // more than WriteSpace gave
  // After a seek past the end, the gap between the old size and the position is zeroed, so no
  // uninitialised bytes become content.
  if (FPosition > FSize) std::memset(FData.get() + FSize, 0, static_cast<size_t>(FPosition - FSize));
  FPosition = end;
  if (end > FSize) FSize = end;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = FPosition; break;
    case TSeekOrigin::soEnd: base = FSize; break;
  }
  const int64_t pos = base + offset;
  // A negative target is ignored and the old position is returned; a position past the end is kept
  // and only fills in at the next write.
  if (pos >= 0) FPosition = pos;
  return FPosition;
}

}  // namespace zrkq
