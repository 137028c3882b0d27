// In-memory and file streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/stream.h"
#include "unit/test_util.h"

namespace zrkq {
namespace {

using test::Bytes;
using test::Catch;

// Reads from the current position until Read returns 0 or less, so callers set the position first.
std::string ReadAll(TStream& s) {
  std::string out;
  char buf[7];  // small on purpose: many reads
  for (int64_t n; (n = s.Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(TMemoryStream, WriteReadSeek) {
  TMemoryStream s;
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Write("hello world", 11), 11);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Position(), 11);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 5), 0) << "nothing to read at the end";

  EXPECT_EQ(s.Seek(6, TSeekOrigin::soBeginning), 6);
  EXPECT_EQ(s.Read(buf, 16), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  // soEnd counts from the size 11: 11 - 5 = 6.
  EXPECT_EQ(s.Seek(-5, TSeekOrigin::soEnd), 6);
  // soCurrent counts from 6: 6 - 6 = 0.
  EXPECT_EQ(s.Seek(-6, TSeekOrigin::soCurrent), 0);
  // The position stays at 0, which Seek returns.
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soCurrent), 0) << "a seek before the start is refused";
  EXPECT_EQ(s.Read(buf, 0), 0);
  // A negative count reads nothing and does not fail.
  EXPECT_EQ(s.Read(buf, -3), 0);

  // Overwrite in the middle, then extend.
  s.SetPosition(6);
  // At 6 the 'w' becomes 'W' without growing the stream; only the write at the end brings the size
  // to 12.
  s.WriteBuffer("W", 1);
  s.Seek(0, TSeekOrigin::soEnd);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 12);
  s.SetPosition(0);
  EXPECT_EQ(ReadAll(s), "hello World!");
}

TEST(TMemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  EXPECT_EQ(s.Seek(5, TSeekOrigin::soBeginning), 5) << "a seek past the end is allowed";
  EXPECT_EQ(s.Size(), 2);
  s.WriteBuffer("c", 1);
  // The write at 5 brings the size to 6, and bytes 2 to 4, never written, read as zero.
  EXPECT_EQ(s.Bytes(), (TBytes{'a', 'b', 0, 0, 0, 'c'}));
}

// The in-place writer's pair: only what is committed counts, as Write would have it.
TEST(TMemoryStream, WriteSpaceThenCommitActsAsWrite) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  s.Seek(4, TSeekOrigin::soBeginning);
  // WriteSpace gives 10 bytes of room at position 4 but changes neither size nor position;
  // CommitWrite(3) counts only 3, so position 4 + 3 = 7, size 7, gap zeroed.
  uint8_t* room = s.WriteSpace(10);
  std::copy_n("xyz-unused", 10, room);
  EXPECT_EQ(s.Size(), 2) << "nothing counts before the commit";
  s.CommitWrite(3);
  EXPECT_EQ(s.Position(), 7);
  EXPECT_EQ(s.Bytes(), (TBytes{'a', 'b', 0, 0, 'x', 'y', 'z'}));
  s.SetPosition(1);
  std::memcpy(s.WriteSpace(1), "B", 1);
  s.CommitWrite(1);
  EXPECT_EQ(s.Bytes(), (TBytes{'a', 'B', 0, 0, 'x', 'y', 'z'})) << "overwrites in place, the size stays";
  // Even a zero-byte request on an empty stream gives a non-null pointer.
  EXPECT_NE(TMemoryStream().WriteSpace(0), nullptr);
}

TEST(TMemoryStream, SetSizeGrowsWithZerosAndShrinksThePosition) {
  TMemoryStream s(Bytes("abcdef"));
  EXPECT_EQ(s.Position(), 0) << "a stream made from bytes starts at 0";
  s.Seek(0, TSeekOrigin::soEnd);
  // Shrinking to 3 from position 6 pulls the position back to the new end.
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 3);
  s.SetSize(5);
  EXPECT_EQ(s.Bytes(), (TBytes{'a', 'b', 'c', 0, 0})) << "old bytes past a shrink do not come back";
  // A negative size is taken as 0.
  s.SetSize(-1);
  EXPECT_EQ(s.Size(), 0);
  // Capacity is no size.
  s.SetCapacity(100000);
  EXPECT_EQ(s.Size(), 0);
  // The write lands at position 0, since the shrink to 0 moved the position there.
  s.WriteBuffer("x", 1);
  EXPECT_EQ(s.Bytes(), Bytes("x"));
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(TMemoryStream, LargeWritesAndCopy) {
  const TBytes data = test::Pattern(200000);
  TMemoryStream s;
  // 999 does not divide 200000: 200 pieces make 199800, then a last one of 200.
  for (size_t off = 0; off < data.size(); off += 999)
    s.WriteBuffer(data.data() + off, static_cast<int64_t>(std::min<size_t>(999, data.size() - off)));
  EXPECT_EQ(s.Bytes(), data);

  s.SetPosition(100);
  TMemoryStream copy;
  // CopyFrom copies from the source's current position to its end and returns the count: 200000 -
  // 100.
  EXPECT_EQ(copy.CopyFrom(s), 200000 - 100);
  EXPECT_EQ(copy.Bytes(), TBytes(data.begin() + 100, data.end()));

  TMemoryStream small(Bytes("abc"));
  char buf[4];
  // Unlike Read, ReadBuffer throws EStreamError when fewer bytes than asked are there (3 of 4).
  auto e = Catch<EStreamError>([&] { small.ReadBuffer(buf, 4); });
  EXPECT_TRUE(e) << "a short ReadBuffer is an error";
}

// ---------------------------------------------------------------- files

TEST(TFileStream, WriteThenReadATempFile) {
  test::TempFile file(u"zrkq_stream");
  const TBytes data = test::Pattern(100000, 2);
  {
    TFileStream out(file.Path(), TFileMode::fmCreate);
    out.WriteBuffer(data.data(), 50000);
    out.WriteBuffer(data.data() + 50000, 50000);
    EXPECT_EQ(out.Position(), 100000);
  }
  // The stream went out of scope above, so the file is closed and its size is final.
  EXPECT_EQ(std::filesystem::file_size(file.FsPath()), 100000u);

  TFileStream in(file.Path(), TFileMode::fmOpenRead);
  EXPECT_EQ(in.Size(), 100000);
  EXPECT_EQ(in.Position(), 0) << "Size leaves the position where it was";
  TBytes back(100000);
  in.ReadBuffer(back.data(), 100000);
  EXPECT_EQ(back, data);
  uint8_t b = 0;
  // At the end Read returns 0.
  EXPECT_EQ(in.Read(&b, 1), 0);

  EXPECT_EQ(in.Seek(-10, TSeekOrigin::soEnd), 99990);
  EXPECT_EQ(in.Read(&b, 1), 1);
  EXPECT_EQ(b, data[99990]);
  // After reading the byte at 99990 the position is 99991; plus 5 gives 99996.
  EXPECT_EQ(in.Seek(5, TSeekOrigin::soCurrent), 99996);
  in.SetPosition(42);
  EXPECT_EQ(in.Read(&b, 1), 1);
  EXPECT_EQ(b, data[42]);

  // Opened for reading: writes do not happen.
  EXPECT_EQ(in.Write("x", 1), 0);
  // Write quietly returns 0; WriteBuffer turns the short write into EStreamError.
  EXPECT_THROW(in.WriteBuffer("x", 1), EStreamError);
}

TEST(TFileStream, JapaneseFileName) {
  // The UTF-16 path must reach the file system whole (UTF-8 on the host, wide on Windows).
  test::TempFile file(u"zrkq_名前_ファイル");
  {
    // The standard library tries the name first, so a file system that cannot hold it skips the
    // test instead of failing TFileStream.
    std::ofstream probe(file.FsPath());
    if (!probe)
      GTEST_SKIP() << "this file system cannot store the name at all (Wine without a Unix locale that "
                      "has the characters)";
  }
  {
    TFileStream out(file.Path(), TFileMode::fmCreate);
    out.WriteBuffer("named", 5);
  }
  TFileStream in(file.Path(), TFileMode::fmOpenRead);
  EXPECT_EQ(ReadAll(in), "named");
}

TEST(TFileStream, CreateTruncatesAnExistingFile) {
  test::TempFile file;
  {
    TFileStream out(file.Path(), TFileMode::fmCreate);
    out.WriteBuffer("a long first content", 20);
  }
  {
    // fmCreate on the existing 20-byte file truncates it, so no tail of the first content remains.
    TFileStream out(file.Path(), TFileMode::fmCreate);
    out.WriteBuffer("short", 5);
  }
  TFileStream in(file.Path(), TFileMode::fmOpenRead);
  EXPECT_EQ(ReadAll(in), "short");
}

TEST(TFileStream, MissingFileRaisesStreamError) {
  test::TempFile file(u"zrkq_missing");
  // Opening a missing file throws, and the message names the path.
  auto e = Catch<EStreamError>([&] { TFileStream in(file.Path(), TFileMode::fmOpenRead); });
  ASSERT_TRUE(e);
  EXPECT_NE(e->Message().find(file.Path()), std::u16string::npos) << e->what();
  // A file in a folder that does not exist cannot be created either.
  const std::u16string inMissingFolder =
      (file.FsPath().parent_path() / file.FsPath().filename() / "child.tmp").u16string();
  // The parent is the missing file's own name used as a folder, so it cannot exist.
  EXPECT_THROW(TFileStream(inMissingFolder, TFileMode::fmCreate), EStreamError);
}

}  // namespace
}  // namespace zrkq
