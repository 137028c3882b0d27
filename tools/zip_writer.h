// A zip archive built in memory: the container (local headers, central directory, end
// record) around zlib's raw deflate and crc32. Names are UTF-8 and carry the language
// encoding flag, so that unzip and Windows Explorer show Japanese names as they are.
//
// No Zip64: an archive or member beyond the 32-bit limits, or more than 65,535 members,
// raises std::length_error. A zlib failure raises std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zrkq::admin {

// The local date and time that the members carry (MS-DOS form: two-second steps,
// 1980 to 2107).
struct TZipTime {
  int Year = 1980, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};

class TZipWriter {
 public:
  // Adds a member: name with '/' between folders, data deflated (stored when deflating
  // does not make it smaller).
  void Add(std::string_view utf8Name, std::string_view data, const TZipTime& time);
  // The whole archive: the members, their central directory and the end record. Ends
  // the writer: the archive is handed over, not copied (a bundle can be large).
  std::string Finish() &&;
  size_t Count() const { return FEntries.size(); }

 private:
  struct TEntry {
    std::string Name;
    uint16_t Method = 0;
    uint16_t DosTime = 0, DosDate = 0;
    uint32_t Crc = 0, CompressedSize = 0, Size = 0, Offset = 0;
  };
  // The fields that the local header and the central directory header share, in their
  // order: from the version needed to extract to the extra field's length.
  static void PutSharedFields(std::string& out, const TEntry& e);
  std::vector<TEntry> FEntries;
  std::string FData;  // the local headers and member data so far
};

}  // namespace zrkq::admin
