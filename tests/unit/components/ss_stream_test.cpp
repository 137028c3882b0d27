#include "components/ss_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "platform/file.h"
#include "unit/test_util.h"

using namespace zrkq;

namespace {

std::string ReadAll(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::u16string& path, std::string_view bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::u16string Message(const Exception& e) { return e.Message(); }

// A stream that takes only the first `capacity` bytes written to it, like a full disk.
class TFullStream : public TStream {
 public:
  explicit TFullStream(int64_t capacity) : FCapacity(capacity) {}
  int64_t Read(void* buffer, int64_t count) override { return FInner.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, FCapacity - FInner.Position());
    return FInner.Write(buffer, std::min(count, room));
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
  TMemoryStream FInner;

 private:
  int64_t FCapacity;
};

}  // namespace

// Appending as the log writer does: open the existing file, seek to the end, put lines.
TEST(TssTextStream, AppendsLinesInTheAnsiCodePageWithCrLf) {
  test::TempDir dir;
  const std::u16string path = dir.Path() + kPathDelim + u"log.txt";
  WriteAll(path, "old\r\n");
  {
    TssTextStream ts(path, ssfm::fmOpenReadWrite);
    EXPECT_EQ(ts.Seek(0, 2), 5);
    ts.PutLine(u"[2024/01/02 03:04:05] ");
    ts.PutLine(u"");
    ts.Close();
  }
  EXPECT_EQ(ReadAll(path), "old\r\n[2024/01/02 03:04:05] \r\n\r\n");

  if (!test::AnsiIsCp932()) GTEST_SKIP() << "code page bytes checked for CP932 only, here " << test::AnsiCodePageName();
  {
    // "復旧" in CP932; U+20AC (euro sign) is not in the code page and becomes '?'.
    TssTextStream ts(path, ssfm::fmCreate);
    ts.PutLine(u"復旧\u20ACx");
  }
  EXPECT_EQ(ReadAll(path), "\x95\x9c\x8b\x8c?x\r\n");
}

TEST(TssTextStream, CreateEmptiesAndOpenNeedsAnExistingFile) {
  test::TempDir dir;
  const std::u16string path = dir.Path() + kPathDelim + u"new.txt";
  auto missing = test::Catch<EssFileOpenError>([&] { TssTextStream ts(path, ssfm::fmOpenReadWrite); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->ErrorCode, kErrorFileNotFound);
  EXPECT_FALSE(FileExists(path));

  WriteAll(path, "previous content");
  { TssTextStream ts(path, ssfm::fmCreate); }
  EXPECT_EQ(ReadAll(path), "");
}

// Both modes of the log writer hold the file without sharing: a second open (here in
// the same process, which the platform treats like another one) is refused with 32.
TEST(TssFileStream, OpensWithoutSharing) {
  test::TempDir dir;
  const std::u16string path = dir.Path() + kPathDelim + u"held.txt";
  for (const uint16_t mode : {ssfm::fmCreate, ssfm::fmOpenReadWrite}) {
    TssTextStream first(path, mode);
    for (const uint16_t second : {uint16_t(ssfm::fmOpenRead | ssfm::fmShareDenyNone), ssfm::fmOpenReadWrite}) {
      auto e = test::Catch<EssFileOpenError>([&] { TssFileStream other(path, second); });
      ASSERT_TRUE(e) << "mode " << mode << " then " << second;
      EXPECT_EQ(e->ErrorCode, kErrorSharingViolation);
    }
  }
  // Closed again: free for the next writer.
  TssTextStream again(path, ssfm::fmOpenReadWrite);
}

TEST(TssStream, BuffersWritesUntilFullOrFreed) {
  TMemoryStream inner;
  {
    TssStream s(inner);
    EXPECT_EQ(s.BufferSize(), 8192u);
    const TBytes data = test::Pattern(8191);
    s.Write(data.data(), 8191);
    EXPECT_EQ(inner.Size(), 0) << "nothing goes out before the buffer is full";
    EXPECT_EQ(s.Size(), 8191) << "the logical size counts the buffer";
    EXPECT_EQ(s.State(), TssBufferState::bsWrite);
    s.Write("x", 1);
    EXPECT_EQ(inner.Size(), 8192) << "a full buffer goes out";
    s.Write("yz", 2);
    EXPECT_EQ(inner.Size(), 8192);
  }
  EXPECT_EQ(inner.Size(), 8194) << "freeing writes out the rest";
}

TEST(TssStream, SeekOriginsAndErrors) {
  TMemoryStream inner(test::Bytes("0123456789"));
  TssStream s(inner);
  EXPECT_EQ(s.Seek(4, 0), 4);
  EXPECT_EQ(s.Seek(3, 1), 7);
  EXPECT_EQ(s.Seek(-2, 2), 8);
  EXPECT_EQ(s.Seek(-20, 1), 0) << "a negative result becomes 0";
  EXPECT_EQ(s.Seek(-20, 2), 0);
  EXPECT_EQ(s.Seek(5, 2), 15) << "past the end is allowed";
  for (const int origin : {3, -1}) {
    auto e = test::Catch<EStreamError>([&] { s.Seek(0, origin); });
    ASSERT_TRUE(e);
    EXPECT_EQ(Message(*e), u"Seek基準が不正です (" + AsciiToUtf16(std::to_string(origin)) + u")");
  }
  // The end counts data that is still in the buffer.
  s.Seek(0, 2);
  s.Write("ab", 2);
  EXPECT_EQ(s.Seek(0, 2), 12);
  EXPECT_EQ(inner.Size(), 10);
}

TEST(TssStream, WriteErrors) {
  {
    // A short write when the full buffer goes out.
    TFullStream inner(10);
    TssStream s(inner);
    s.SetBufferSize(16);
    const TBytes data = test::Pattern(15);
    s.Write(data.data(), 15);
    auto e = test::Catch<EStreamError>([&] { s.Write(data.data(), 15); });
    ASSERT_TRUE(e);
    EXPECT_EQ(Message(*e), u"出力時にエラー発生");
  }
  {
    TFullStream inner(3);
    TssStream s(inner);
    s.Write("abcdef", 6);
    auto e = test::Catch<EStreamError>([&] { s.Close(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(Message(*e), u"出力時にエラー発生");
  }
  {
    // A seek away from the buffered region must write it out; that failure is a seek error.
    TFullStream inner(3);
    TssStream s(inner);
    s.Write("abcdef", 6);
    EXPECT_EQ(s.Seek(2, 0), 2) << "inside the buffered region: nothing to write yet";
    auto e = test::Catch<EStreamError>([&] { s.Seek(100, 0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(Message(*e), u"シークエラー");
  }
}

// Mixed reads, writes and seeks through a small buffer give the same bytes as the same
// operations on an unbuffered stream.
TEST(TssStream, MatchesAnUnbufferedStream) {
  std::mt19937 gen(7);
  for (int round = 0; round < 20; ++round) {
    const TBytes initial = test::Pattern(gen() % 100, round);
    TMemoryStream inner(initial);
    TMemoryStream model(initial);
    {
      TssStream s(inner);
      s.SetBufferSize(1 + gen() % 24);
      for (int op = 0; op < 200; ++op) {
        switch (gen() % 3) {
          case 0: {
            const TBytes data = test::Pattern(gen() % 40, op);
            ASSERT_EQ(s.Write(data.data(), static_cast<int64_t>(data.size())),
                      model.Write(data.data(), static_cast<int64_t>(data.size())));
            break;
          }
          case 1: {
            const auto n = static_cast<int64_t>(gen() % 40);
            TBytes a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            const int64_t ra = s.Read(a.data(), n);
            const int64_t rb = model.Read(b.data(), n);
            ASSERT_EQ(ra, rb) << "round " << round << " op " << op;
            ASSERT_EQ(a, b) << "round " << round << " op " << op;
            break;
          }
          default: {
            const int origin = static_cast<int>(gen() % 3);
            const int64_t offset = static_cast<int64_t>(gen() % 60) - 30;
            const int64_t base = origin == 0 ? 0 : origin == 1 ? model.Position() : model.Size();
            const int64_t target = std::max<int64_t>(0, std::min<int64_t>(base + offset, model.Size()));
            // The model cannot seek past its end; keep both inside it.
            ASSERT_EQ(s.Seek(target, 0), model.Seek(target, TSeekOrigin::soBeginning));
          }
        }
        ASSERT_EQ(s.Size(), model.Size());
      }
    }
    EXPECT_EQ(inner.Bytes(), model.Bytes()) << "round " << round;
  }
}
