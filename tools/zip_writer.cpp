/*
 * Builds a zip archive in memory in two phases. Add appends each member's local header, name and
 * data (deflated or stored) to FData, and records the member's CRC, sizes, DOS time and header
 * offset. Finish moves FData out, appends a central directory header for each record, then the end
 * record that points back at that directory. PutSharedFields writes the run of fields both header
 * kinds share, so the two copies always agree. Every size and offset is checked against 32 bits,
 * since no Zip64 record is ever written.
 */
#include "tools/zip_writer.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>
#include <utility>

namespace zrkq::admin {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint16_t kVersionNeeded = 20;       // 2.0: deflate
constexpr uint16_t kVersionMadeBy = 20;       // 2.0, MS-DOS attributes
constexpr uint16_t kFlagUtf8Names = 1 << 11;  // the language encoding flag (EFS)
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// Zip fields are little-endian, low byte first: 0x0314 becomes the bytes 0x14, 0x03.
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// Narrows a size or offset to a 32-bit zip field, throwing length_error instead of writing a
// truncated value; what names the quantity in the message.
uint32_t Checked32(size_t n, const char* what) {
  if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error(std::string("zip: ") + what + " beyond 4 GiB");
  return static_cast<uint32_t>(n);
}

// Raw deflate (no zlib or gzip wrapper), as the zip format stores it.
std::string Deflate(std::string_view data) {
  z_stream z{};
  // Negative window bits select raw deflate with the full 15-bit window; memory level 8.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zip: deflateInit2 failed");
  // deflateBound is the worst case, so a single Z_FINISH call must end the stream in this buffer;
  // any other outcome counts as failure.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // Trimmed to the bytes written, and the stream is freed before rc is checked, so a failure does
  // not leak zlib's state.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("zip: deflate failed");
  return out;
}

}  // namespace

void TZipWriter::Add(std::string_view utf8Name, std::string_view data, const TZipTime& time) {
  // The end record counts members in 16 bits, so the 65,536th member is refused.
  if (FEntries.size() >= 0xFFFF) throw std::length_error("zip: more than 65,535 members");
  if (utf8Name.empty() || utf8Name.size() > 0xFFFF) throw std::length_error("zip: bad member name length");
  // zlib takes sizes as uInt (32 bits): a member that large is refused before it.
  TEntry e;
  e.Name = std::string(utf8Name);
  e.Size = Checked32(data.size(), "member");
  e.Crc = static_cast<uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string deflated = data.empty() ? std::string() : Deflate(data);
  // A member is stored when deflating does not shrink it: if 10 bytes deflate to 15, the member
  // keeps method 0 and a compressed size of 10. Empty data is stored without calling Deflate.
  const bool store = data.empty() || deflated.size() >= data.size();
  e.Method = store ? kMethodStored : kMethodDeflated;
  e.CompressedSize = Checked32(store ? data.size() : deflated.size(), "member");
  // The year is clamped to the 7-bit DOS range. Example: 2024-03-15 gives (44<<9)|(3<<5)|15 =
  // 22639; 13:45:31 gives (13<<11)|(45<<5)|15 = 28079, because odd seconds round down.
  const int year = time.Year < 1980 ? 1980 : time.Year > 2107 ? 2107 : time.Year;
  e.DosDate = static_cast<uint16_t>(((year - 1980) << 9) | (time.Month << 5) | time.Day);
  e.DosTime = static_cast<uint16_t>((time.Hour << 11) | (time.Minute << 5) | (time.Second / 2));
  // Where this member's local header starts; the central directory entry points here.
  e.Offset = Checked32(FData.size(), "archive");

  Put32(FData, kLocalHeaderSignature);
  PutSharedFields(FData, e);
  FData += e.Name;
  FData.append(store ? data : std::string_view(deflated));
  // The growth is checked before the entry is recorded, so an oversized member throws and never
  // reaches the directory.
  Checked32(FData.size(), "archive");
  FEntries.push_back(std::move(e));
}

void TZipWriter::PutSharedFields(std::string& out, const TEntry& e) {
  Put16(out, kVersionNeeded);
  Put16(out, kFlagUtf8Names);
  Put16(out, e.Method);
  Put16(out, e.DosTime);
  Put16(out, e.DosDate);
  Put32(out, e.Crc);
  Put32(out, e.CompressedSize);
  Put32(out, e.Size);
  Put16(out, static_cast<uint16_t>(e.Name.size()));
  Put16(out, 0);  // no extra field
}

std::string TZipWriter::Finish() && {
  std::string out = std::move(FData);
  // The central directory begins where the member data ends; the end record stores this offset.
  const uint32_t directoryOffset = Checked32(out.size(), "archive");
  for (const TEntry& e : FEntries) {
    Put32(out, kCentralHeaderSignature);
    Put16(out, kVersionMadeBy);
    PutSharedFields(out, e);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk number
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, e.Offset);
    out += e.Name;
  }
  const uint32_t directorySize = Checked32(out.size() - directoryOffset, "archive");
  Put32(out, kEndSignature);
  Put16(out, 0);  // this disk
  Put16(out, 0);  // disk of the central directory
  // The counts for this disk and for the whole archive are equal on a single disk, and the cap in
  // Add keeps both casts exact.
  Put16(out, static_cast<uint16_t>(FEntries.size()));
  Put16(out, static_cast<uint16_t>(FEntries.size()));
  Put32(out, directorySize);
  Put32(out, directoryOffset);
  Put16(out, 0);  // no comment
  Checked32(out.size(), "archive");
  return out;
}

}  // namespace zrkq::admin
