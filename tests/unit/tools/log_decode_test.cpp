// log-decode on several threads: the entries of a log come out in file order, damaged
// ones in their place, and the output is byte for byte that of the one-thread path,
// whatever the window (down to one entry in flight).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_record.h"
#include "common/param_channel.h"
#include "platform/file.h"
#include "platform/text.h"
#include "tools/admin.h"
#include "tools/log_decode.h"
#include "unit/platform/cpu_affinity.h"
#include "unit/test_util.h"
#include "unit/tools/admin_capture.h"
#include "zrkq_config.h"

using namespace zrkq;
using nlohmann::json;

namespace {

using TCapture = test::TAdminCapture;

std::string Encrypted(const std::u16string& message) {
  std::u16string line;
  EXPECT_TRUE(TZRCON64Util::Encrypt(message, config::kLogKey, line));
  return Utf16ToUtf8(line);
}

// A log of good entries with damaged ones among them: bodies cut short (no whole
// number of cipher blocks), bodies in the clear, empty bodies, text outside entries,
// runs of empty lines and LF line ends in places, and an entry cut off at the end.
// want: the status of each entry in order ("unrecognised" for the text outside).
std::string MixedLog(std::vector<std::string>& want, std::vector<std::string>& messages) {
  std::string log;
  for (int i = 0; i < 40; ++i) {
    const std::string ts = "2026/12/16 10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00";
    const char* eol = i % 7 == 3 ? "\n" : "\r\n";
    const std::string message = "message " + std::to_string(i);
    std::string body;
    switch (i % 5) {
      case 0:
      case 2:
        body = Encrypted(Utf8ToUtf16(message + " メッセージ"));
        want.emplace_back("ok");
        messages.push_back(message + " メッセージ");
        break;
      case 1:
        body = Encrypted(Utf8ToUtf16(message));
        body.resize(body.size() - 4);
        want.emplace_back("undecryptable");
        messages.push_back(body);
        break;
      case 3:
        body = "in the clear " + message;
        want.emplace_back("plain");
        messages.push_back(body);
        break;
      case 4:
        want.emplace_back("empty");
        messages.emplace_back("");
        break;
    }
    log.append("[").append(ts).append("] ").append(eol).append("ErrorMsgST/").append(eol);
    log.append(body).append(eol).append("/ErrorMsgED").append(eol).append(eol);
    if (i % 9 == 4) {
      log += "stray text " + std::to_string(i) + "\r\n\r\n\r\n\r\n";
      want.emplace_back("unrecognised");
      messages.push_back("stray text " + std::to_string(i));
    }
  }
  log += "[2026/12/16 11:00:00] \r\nInfoMsgST/\r\n" + Encrypted(u"last").substr(0, 30);
  want.emplace_back("undecryptable");
  messages.emplace_back("");  // not compared: the cut body
  return log;
}

TCapture Decode(const std::u16string& file, bool json, unsigned threads, size_t window) {
  TCapture io;
  const int code = admin::DecodeLogFiles({file}, config::kLogKey, json, io, {threads, window});
  EXPECT_EQ(code, 0) << io.Err;
  return io;
}

}  // namespace

TEST(LogDecodeParallel, FileOrderDamagedEntriesInPlaceSameOutputAsOneThread) {
  test::TempDir dir;
  const std::u16string log = dir.Path() + kPathDelim + u"ZRKQConnect.log";
  std::vector<std::string> want, messages;
  std::ofstream(std::filesystem::path(log), std::ios::binary) << MixedLog(want, messages);

  for (const bool asJson : {true, false}) {
    SCOPED_TRACE(asJson ? "json" : "text");
    const std::string sequential = Decode(log, asJson, 1, 0).Out;
    for (const auto& [threads, window] :
         std::vector<std::pair<unsigned, size_t>>{{4, 1}, {4, 2}, {4, 3}, {3, 64}, {0, 0}}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", window " + std::to_string(window));
      EXPECT_EQ(Decode(log, asJson, threads, window).Out, sequential);
    }
    if (!asJson) {
      EXPECT_NE(sequential.find(": application log, 41 entries (9 cannot decrypt, 8 not encrypted, 8 empty, "
                                "4 unrecognised text, 1 cut off) ==\n"),
                std::string::npos)
          << sequential;
      continue;
    }
    std::vector<json> entries;
    std::istringstream in(sequential);
    for (std::string line; std::getline(in, line);) entries.push_back(json::parse(line));
    ASSERT_EQ(entries.size(), want.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(entries[i]["status"], want[i]);
      if (i + 1 < entries.size()) {
        EXPECT_EQ(entries[i]["message"], messages[i]);
      }
      if (i > 0) {
        EXPECT_GT(entries[i]["line"].get<int>(), entries[i - 1]["line"].get<int>());
      }
    }
    EXPECT_EQ(entries.back()["truncated"], true);
  }
}

// The same log through the command: the same bytes on one thread, two and many.
TEST(LogDecodeParallel, SameOutputWhateverThreadsOption) {
  test::TempDir dir;
  const std::u16string log = dir.Path() + kPathDelim + u"ZRKQConnect.log";
  std::vector<std::string> want, messages;
  std::ofstream(std::filesystem::path(log), std::ios::binary) << MixedLog(want, messages);
  const test::TAdminRun one = test::Admin({u"log-decode", u"--threads", u"1", log});
  ASSERT_EQ(one.Code, 0) << one.Err;
  EXPECT_NE(one.Out.find("41 entries"), std::string::npos) << one.Out;
  for (const std::u16string threads : {u"2", u"16", u"256"})
    EXPECT_EQ(test::Admin({u"log-decode", u"--threads", threads, log}).Out, one.Out) << Utf16ToUtf8(threads);
  EXPECT_EQ(test::Admin({u"log-decode", log}).Out, one.Out);
}

namespace {

// Counts the threads of the process each time output arrives: the entries below are
// large enough that output leaves while the workers run.
struct TThreadCountingIO : test::TAdminCapture {
  size_t Most = 0;
  void WriteOut(std::string_view b) override {
    Most = std::max(Most, test::ThreadsOfThisProcess());
    TAdminCapture::WriteOut(b);
  }
};

}  // namespace

// The workers: one per CPU the process may use (its affinity mask) or as --threads asks,
// and never more than the log has entries.
TEST(LogDecodeParallel, WorkersFollowTheUsableCpusAndNeverOutnumberTheEntries) {
  test::TempDir dir;
  // Entries of more than one output piece (64 KiB) each.
  const std::string body = Encrypted(std::u16string(70000, u'x'));
  const auto logOf = [&](int entries) {
    std::u16string log = dir.Path() + kPathDelim + AsciiToUtf16(std::to_string(entries)) + u".log";
    std::ofstream out(std::filesystem::path(log), std::ios::binary);
    for (int i = 0; i < entries; ++i)
      out << "[2026/12/16 10:15:00] \r\nErrorMsgST/\r\n" << body << "\r\n/ErrorMsgED\r\n\r\n";
    return log;
  };
  test::TCpuAffinityScope affinity;
  struct TCase {
    unsigned Cpus;  // the affinity mask narrowed to this many; 0: as it is
    unsigned Threads;
    int Entries;
    size_t Workers;
  };
  const unsigned all = affinity.Available();
  for (const TCase& c : std::vector<TCase>{{1, 0, 6, 0},  // one CPU: decoded on the calling thread
                                           {2, 0, 6, 2},  // the mask's count
                                           {3, 0, 2, 2},  // fewer entries than CPUs
                                           {0, 8, 3, 3},  // --threads beyond the entries
                                           {0, 2, 6, 2},
                                           {0, 0, 12, all > 1 ? std::min(all, 12u) : 0}}) {
    SCOPED_TRACE("cpus " + std::to_string(c.Cpus) + ", threads " + std::to_string(c.Threads) + ", entries " +
                 std::to_string(c.Entries));
    if (c.Cpus > all) continue;
    if (c.Cpus != 0 && !affinity.Narrow(c.Cpus)) GTEST_SKIP() << "this system does not narrow the affinity mask";
    if (c.Cpus == 0) affinity.Narrow(all);
    const std::u16string log = logOf(c.Entries);
    TThreadCountingIO io;
    const size_t before = test::ThreadsOfThisProcess();
    ASSERT_EQ(admin::DecodeLogFiles({log}, config::kLogKey, false, io, {c.Threads, 0}), 0) << io.Err;
    EXPECT_EQ(static_cast<long>(io.Most) - static_cast<long>(before), static_cast<long>(c.Workers));
    EXPECT_NE(io.Out.find(std::to_string(c.Entries) + " entries"), std::string::npos);
  }
}

// A missing file among readable ones, on several threads: its message, the others whole.
TEST(LogDecodeParallel, UnreadableFileAmongOthers) {
  test::TempDir dir;
  const std::u16string a = dir.Path() + kPathDelim + u"a.log", b = dir.Path() + kPathDelim + u"b.log";
  for (const auto& [file, text] : {std::pair{a, u"first"}, std::pair{b, u"second"}})
    std::ofstream(std::filesystem::path(file), std::ios::binary)
        << "[2026/12/16 10:15:00] \r\nInfoMsgST/\r\n" + Encrypted(text) + "\r\n/InfoMsgED\r\n\r\n\r\n\r\n";
  TCapture io;
  const std::u16string missing = dir.Path() + kPathDelim + u"missing.log";
  EXPECT_EQ(admin::DecodeLogFiles({a, missing, b}, config::kLogKey, false, io, {4, 2}), 1);
  EXPECT_NE(io.Err.find(Utf16ToUtf8(missing)), std::string::npos) << io.Err;
  const std::string want = "== " + Utf16ToUtf8(a) + " ==\n2026/12/16 10:15:00  info       first\n== " + Utf16ToUtf8(a) +
                           ": application log, 1 entry ==\n\n== " + Utf16ToUtf8(b) +
                           " ==\n2026/12/16 10:15:00  info       second\n== " + Utf16ToUtf8(b) +
                           ": application log, 1 entry ==\n";
  EXPECT_EQ(io.Out, want);
}

// What the writers frame (the application log's records, each followed by an empty
// line, and the shared error log's, without one and with a hash text) reads back with
// its kind, time and message: the writers and the reader share one record.
TEST(LogRecord, WritersFramingReadsBackInLogDecode) {
  test::TempDir dir;
  const std::u16string log = dir.Path() + kPathDelim + u"ZRKQConnect.log";
  std::u16string text;
  TLocalTime t{2026, 12, 16, 9, 5, 0, 0};
  for (const TLogEntryKind& kind : kLogEntryKinds) {
    t.Second += 1;
    std::u16string body;
    ASSERT_TRUE(TZRCON64Util::Encrypt(Utf8ToUtf16(kind.Name) + u" メッセージ", config::kLogKey, body));
    text += LogRecord(t, LogEntryText(kind, body)) + kLogRecordSeparator;
  }
  std::u16string shared;
  ASSERT_TRUE(TZRCON64Util::Encrypt(TZRCON64Util::GetHashMD5String(u"shared") + u"shared", config::kLogKey, shared));
  text += LogRecord({2026, 12, 16, 9, 6, 0, 0}, LogEntryText(kErrorEntry, shared));
  text += LogRecord({2026, 12, 16, 9, 6, 1, 0}, LogEntryText(kInfoEntry, u""));
  std::ofstream(std::filesystem::path(log), std::ios::binary) << Utf16ToAnsi(text);

  std::vector<json> entries;
  std::istringstream in(Decode(log, true, 1, 0).Out);
  for (std::string line; std::getline(in, line);) entries.push_back(json::parse(line));
  struct TWant {
    const char* Timestamp;
    const char* Kind;
    const char* Status;
    std::string Message;
  };
  const std::vector<TWant> want = {
      {"2026/12/16 09:05:01", "error", "ok", "error メッセージ"},
      {"2026/12/16 09:05:02", "exception", "ok", "exception メッセージ"},
      {"2026/12/16 09:05:03", "info", "ok", "info メッセージ"},
      {"2026/12/16 09:06:00", "error", "ok", "shared"},
      {"2026/12/16 09:06:01", "info", "empty", ""},
  };
  ASSERT_EQ(entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i]["timestamp"], want[i].Timestamp);
    EXPECT_EQ(entries[i]["kind"], want[i].Kind);
    EXPECT_EQ(entries[i]["status"], want[i].Status);
    EXPECT_EQ(entries[i]["message"], want[i].Message);
    EXPECT_EQ(entries[i]["truncated"], false);
  }
}
