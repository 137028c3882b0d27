#include "tools/log_decode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/log_record.h"
#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/cpu_count.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "tools/admin_cli.h"
#include "webservice/code_page.h"

namespace zrkq::admin {
namespace {

// ---------------------------------------------------------------- entries

enum class TStatus { Ok, HashMismatch, Undecryptable, Plain, Empty, Unrecognised };

const char* StatusName(TStatus s) {
  switch (s) {
    case TStatus::Ok: return "ok";
    case TStatus::HashMismatch: return "hash-mismatch";
    case TStatus::Undecryptable: return "undecryptable";
    case TStatus::Plain: return "plain";
    case TStatus::Empty: return "empty";
    case TStatus::Unrecognised: return "unrecognised";
  }
  return "?";
}

struct TEntry {
  size_t Line = 0;
  std::u16string Timestamp;  // empty for unrecognised text
  std::string Kind;          // "error", "exception", "info", "unknown"; empty for unrecognised text
  TStatus Status = TStatus::Ok;
  std::u16string Message;
  bool Truncated = false;
  bool HashText = false;  // the message carried a hash text (shared error log)
};

std::u16string TrimEnd(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) s.pop_back();
  return s;
}

// "[yyyy/mm/dd hh:mm:ss] " (the trailing blank already trimmed). Other date and time
// separators are accepted: the shared log writes those of the user's locale.
bool HeadOf(const std::u16string& line, std::u16string& timestamp) {
  if (line.size() < 3 || line.size() > 42 || line.front() != u'[' || line.back() != u']') return false;
  timestamp = line.substr(1, line.size() - 2);
  return timestamp.find_first_of(u"[]") == std::u16string::npos &&
         timestamp.find_first_of(u"0123456789") != std::u16string::npos;
}

const TLogEntryKind* StartTagOf(const std::u16string& line) { return LogEntryKindOfStartTag(line); }

bool IsEndTag(const std::u16string& line) { return LogEntryKindOfEndTag(line) != nullptr; }

// A line cut off inside a tag at the end of the file.
const TLogEntryKind* PartialTagOf(const std::u16string& line, bool start) {
  if (line.empty()) return nullptr;
  for (const TLogEntryKind& kind : kLogEntryKinds) {
    const std::u16string_view full = start ? kind.StartTag : kind.EndTag;
    if (line.size() < full.size() && full.starts_with(line)) return &kind;
  }
  return nullptr;
}

bool IsBase64Text(const std::u16string& text) {
  static constexpr std::u16string_view kAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  while (i < text.size() && kAlphabet.find(text[i]) != std::u16string_view::npos) ++i;
  const size_t body = i;
  while (i < text.size() && text[i] == u'=') ++i;
  return i == text.size() && i - body <= 2;
}

// Text that a real message can hold: no undecodable bytes, no control characters but
// line ends and tabs. A wrong key that happens to pass the padding check does not.
bool IsPlausibleText(const std::u16string& text) {
  for (const char16_t c : text)
    if (c == u'\uFFFD' || (c < 32 && c != u'\r' && c != u'\n' && c != u'\t') || c == 127) return false;
  return true;
}

bool IsHashText(std::u16string_view text) {
  if (text.size() < 32) return false;
  for (size_t i = 0; i < 32; ++i)
    if (!((text[i] >= u'0' && text[i] <= u'9') || (text[i] >= u'a' && text[i] <= u'f'))) return false;
  return true;
}

// The key of the messages and the code page their text was written in (CodePage 0: the
// ANSI code page of this system).
struct TDecoding {
  const std::u16string& Key;
  TEncoding Encoding;
};

// A message encrypted as the logs encrypt it (variant 1, no check data), its text read
// in the code page of the decoding. False when it does not decrypt.
bool DecryptMessage(const std::u16string& encrypted, const TDecoding& decoding, std::u16string& plain) {
  if (decoding.Encoding.CodePage == 0) return TCrypto::GetDecryptedString(encrypted, decoding.Key, plain);
  plain.clear();
  TMemoryStream source(TCrypto::DecodeBase64(encrypted));
  TMemoryStream target;
  target.SetWipeOnRelease(true);
  const TPassPhrase pass(decoding.Key);
  if (!TCrypto::DecryptStreamCore(source, target, false, pass.Data)) return false;
  const std::optional<std::string> utf8 = EncodedToUtf8(
      decoding.Encoding,
      std::string_view(reinterpret_cast<const char*>(target.Memory()), static_cast<size_t>(target.Size())));
  if (!utf8) return false;
  plain = Utf8ToUtf16(*utf8);
  return true;
}

// The message of an entry from its body lines.
void DecodeBody(const std::vector<std::u16string>& body, const TDecoding& key, TEntry& entry) {
  std::u16string joined, compact;
  for (size_t i = 0; i < body.size(); ++i) {
    if (i > 0) joined += u"\r\n";
    joined += body[i];
    compact += body[i];
  }
  if (joined.empty()) {
    entry.Status = TStatus::Empty;
    return;
  }
  // An encrypted body is one line of Base64 (36 characters at the least); anything
  // else was written in the clear.
  if (!IsBase64Text(compact) || compact.size() < 24) {
    entry.Status = TStatus::Plain;
    entry.Message = joined;
    return;
  }
  std::u16string plain;
  if (!DecryptMessage(compact, key, plain) || !IsPlausibleText(plain)) {
    entry.Status = TStatus::Undecryptable;
    entry.Message = joined;
    return;
  }
  if (IsHashText(plain)) {
    // The shared error log: hash text + message.
    entry.HashText = true;
    entry.Message = plain.substr(32);
    entry.Status = plain.compare(0, 32, HashTextOf(entry.Message)) == 0 ? TStatus::Ok : TStatus::HashMismatch;
    return;
  }
  entry.Message = plain;
}


// ---------------------------------------------------------------- log output

// Control characters as \xNN so that a hostile or damaged log cannot steer the
// terminal; line breaks are kept (the caller indents what follows them).
std::u16string Visible(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (c == u'\n' || c == u'\t' || (c >= 32 && c != 127 && !(c >= 0x80 && c < 0xA0))) {
      out += c;
      continue;
    }
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u"\\x";
    out += {kHex[(c >> 4) & 15], kHex[c & 15]};  // c < 0xA0 here
  }
  return out;
}

constexpr size_t kGarbageShown = 200;

std::string TextLine(const TEntry& e) {
  std::u16string mark;
  if (e.Truncated) mark += u"(cut off) ";
  std::u16string message = e.Message;
  switch (e.Status) {
    case TStatus::Ok: break;
    case TStatus::HashMismatch: mark += u"(hash mismatch) "; break;
    case TStatus::Undecryptable: mark += u"(cannot decrypt) "; break;
    case TStatus::Plain: mark += u"(not encrypted) "; break;
    case TStatus::Empty: mark += e.Truncated ? u"" : u"(empty)"; break;
    case TStatus::Unrecognised:
      mark += u"(unrecognised text) ";
      if (message.size() > kGarbageShown)
        message = message.substr(0, kGarbageShown) + u" ... (" +
                  AsciiToUtf16(std::to_string(message.size() - kGarbageShown)) + u" more characters)";
      break;
  }
  std::string head = e.Status == TStatus::Unrecognised ? "line " + std::to_string(e.Line) : U8(Visible(e.Timestamp));
  const std::string kind = e.Status == TStatus::Unrecognised ? "-" : e.Kind;
  if (head.size() < 19) head.append(19 - head.size(), ' ');
  std::string line = head + "  " + kind + std::string(kind.size() < 10 ? 11 - kind.size() : 1, ' ');
  const size_t indent = 32;
  std::string body = U8(Visible(mark + message));
  while (!body.empty() && body.back() == ' ') body.pop_back();
  // Every line break followed by the indent, in one pass (an entry may hold many lines).
  line.reserve(line.size() + body.size() + indent * static_cast<size_t>(std::count(body.begin(), body.end(), '\n')) +
               1);
  for (const char c : body) {
    line += c;
    if (c == '\n') line.append(indent, ' ');
  }
  line += '\n';
  return line;
}

std::string JsonLine(const std::u16string& file, const TEntry& e) {
  nlohmann::ordered_json j;
  j["file"] = U8(file);
  j["line"] = e.Line;
  const bool unrecognised = e.Status == TStatus::Unrecognised;
  j["timestamp"] = unrecognised ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(U8(e.Timestamp));
  j["kind"] = unrecognised ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.Kind);
  j["status"] = StatusName(e.Status);
  j["message"] = U8(e.Message);
  j["truncated"] = e.Truncated;
  // U8 makes well-formed UTF-8 of anything (U+FFFD for broken text), so dump cannot fail.
  // ASCII only (\uXXXX for the rest): a reader that decodes with another code page
  // (Windows PowerShell takes the console's) still gets the text.
  return j.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// ---------------------------------------------------------------- reading

// The lines of a log file, taken from the file as they are asked for: each line is
// converted from the ANSI code page on its own (a line feed byte never belongs to a
// multi-byte character in the code pages Windows uses) and loses its line end and
// trailing blanks. Empty lines at the end of the file do not count as lines; a run of
// empty lines is held as a count, so that no number of them fills the memory.
class TLineReader {
 public:
  TLineReader(std::unique_ptr<TStream> in, const TEncoding& encoding) : FIn(std::move(in)), FEncoding(encoding) {}

  // Whether line k (0: the current one) exists: a non-empty line follows at or after it.
  bool Has(size_t k) {
    for (;;) {
      size_t index = 0;
      for (const TRun& run : FRuns) {
        if (index + run.Count > k && !run.Text.empty()) return true;
        index += run.Count;
      }
      if (!ReadLine()) return false;
    }
  }
  // The text of line k; Has(k) must be true.
  const std::u16string& Text(size_t k) const { return Find(k).first->Text; }
  // The 1-based number of line k in the file; Has(k) must be true.
  size_t Number(size_t k) const {
    const auto [run, offset] = Find(k);
    return run->Number + offset;
  }
  // Moves on by count lines, which must exist.
  void Advance(size_t count) {
    while (count > 0) {
      TRun& front = FRuns.front();
      const size_t step = std::min(count, front.Count);
      front.Count -= step;
      front.Number += step;
      count -= step;
      if (front.Count == 0) FRuns.pop_front();
    }
  }

 private:
  struct TRun {
    std::u16string Text;
    size_t Number;  // of the run's first line
    size_t Count;   // more than 1 only for empty lines
  };

  std::pair<const TRun*, size_t> Find(size_t k) const {
    for (const TRun& run : FRuns) {
      if (k < run.Count) return {&run, k};
      k -= run.Count;
    }
    return {&FRuns.back(), 0};  // not reached when Has(k)
  }

  // Appends the file's next line to the runs; false at the end of the file.
  bool ReadLine() {
    if (FEnd) return false;
    std::string bytes;
    for (;;) {
      if (FPos == FFill) {
        FPos = 0;
        FFill = static_cast<size_t>(FIn->Read(FBuffer.get(), kBufferSize));
        if (FFill == 0) {
          // The last line, after the last line feed (possibly empty).
          FEnd = true;
          break;
        }
      }
      const char* start = FBuffer.get() + FPos;
      const void* feed = std::memchr(start, '\n', FFill - FPos);
      if (feed != nullptr) {
        const size_t n = static_cast<size_t>(static_cast<const char*>(feed) - start);
        bytes.append(start, n);
        FPos += n + 1;
        break;
      }
      bytes.append(start, FFill - FPos);
      FPos = FFill;
    }
    std::u16string text = TrimEnd(ToUtf16(bytes));
    const size_t number = FNextNumber++;
    if (text.empty() && !FRuns.empty() && FRuns.back().Text.empty()) {
      ++FRuns.back().Count;
    } else {
      FRuns.push_back({std::move(text), number, 1});
    }
    return true;
  }

  // A line in the code page asked for (the ANSI code page's without one). Lines of
  // ASCII, which is all the writers put there themselves, are the same in all of them.
  std::u16string ToUtf16(const std::string& bytes) const {
    if (FEncoding.CodePage == 0 || std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0; }))
      return AnsiToUtf16(bytes);
    const std::optional<std::string> utf8 = EncodedToUtf8(FEncoding, bytes);
    return utf8 ? Utf8ToUtf16(*utf8) : std::u16string(bytes.size(), u'\uFFFD');
  }

  static constexpr size_t kBufferSize = size_t{64} * 1024;
  std::unique_ptr<TStream> FIn;
  TEncoding FEncoding;
  std::unique_ptr<char[]> FBuffer = std::make_unique<char[]>(kBufferSize);
  size_t FPos = 0, FFill = 0;
  bool FEnd = false;
  size_t FNextNumber = 1;
  std::deque<TRun> FRuns;
};

// An entry as read from the file: its body lines still to be decoded.
struct TRawEntry {
  TEntry Entry;
  std::vector<std::u16string> Body;
  bool HasBody = false;  // DecodeBody gives the message and status
};

// The entries of a log file, in order, with every line that belongs to no entry
// reported as unrecognised text.
class TEntryReader {
 public:
  TEntryReader(std::unique_ptr<TStream> in, const TEncoding& encoding) : FLines(std::move(in), encoding) {}

  // The next entry; false after the last one.
  bool Next(TRawEntry& out) {
    while (FReady.empty() && !FDone) Step();
    if (FReady.empty()) return false;
    out = std::move(FReady.front());
    FReady.pop_front();
    return true;
  }

 private:
  void FlushGarbage() {
    if (FGarbage.Line != 0) {
      TRawEntry raw;
      raw.Entry = std::move(FGarbage);
      FReady.push_back(std::move(raw));
    }
    FGarbage = TEntry();
  }

  // Reads one entry, or one line outside any entry.
  void Step() {
    TLineReader& l = FLines;
    if (!l.Has(0)) {
      FlushGarbage();
      FDone = true;
      return;
    }
    std::u16string timestamp;
    const TLogEntryKind* tag = nullptr;
    bool entryStart = false;
    if (HeadOf(l.Text(0), timestamp)) {
      const bool more = l.Has(1);
      tag = more ? StartTagOf(l.Text(1)) : nullptr;
      // At the end of the file a head line alone, or with half a start tag, is a cut
      // off entry.
      entryStart = tag != nullptr || !more || (!l.Has(2) && PartialTagOf(l.Text(1), true));
    }
    if (!entryStart) {
      if (l.Text(0).empty()) {
        FlushGarbage();
      } else {
        if (FGarbage.Line == 0) {
          FGarbage.Line = l.Number(0);
          FGarbage.Status = TStatus::Unrecognised;
        } else {
          FGarbage.Message += u"\r\n";
        }
        FGarbage.Message += l.Text(0);
      }
      l.Advance(1);
      return;
    }
    FlushGarbage();
    TRawEntry raw;
    TEntry& entry = raw.Entry;
    entry.Line = l.Number(0);
    entry.Timestamp = timestamp;
    if (tag == nullptr) {
      const TLogEntryKind* partial = l.Has(1) ? PartialTagOf(l.Text(1), true) : nullptr;
      entry.Kind = partial ? partial->Name : "unknown";
      entry.Truncated = true;
      entry.Status = TStatus::Empty;
      FReady.push_back(std::move(raw));
      FDone = true;  // nothing but the cut off entry is left
      return;
    }
    entry.Kind = tag->Name;
    l.Advance(2);
    std::u16string next;
    while (l.Has(0) && !IsEndTag(l.Text(0)) && !(HeadOf(l.Text(0), next) && l.Has(1) && StartTagOf(l.Text(1)))) {
      // Half an end tag as the file's last line.
      if (!l.Has(1) && PartialTagOf(l.Text(0), false)) {
        l.Advance(1);
        break;
      }
      raw.Body.push_back(l.Text(0));
      l.Advance(1);
    }
    if (l.Has(0) && IsEndTag(l.Text(0))) {
      l.Advance(1);
    } else {
      entry.Truncated = true;
    }
    raw.HasBody = true;
    FReady.push_back(std::move(raw));
  }

  TLineReader FLines;
  TEntry FGarbage;
  std::deque<TRawEntry> FReady;
  bool FDone = false;
};

// ---------------------------------------------------------------- file summary

// The counts of a file's closing line, taken entry by entry as they are written.
class TSummary {
 public:
  void Add(const TEntry& e) {
    if (e.Status == TStatus::Unrecognised) {
      ++FProblems[e.Status];
      return;
    }
    ++FCount;
    if (e.Status != TStatus::Ok) ++FProblems[e.Status];
    if (e.Status == TStatus::Ok || e.Status == TStatus::HashMismatch) ++(e.HashText ? FHashed : FUnhashed);
    if (e.Truncated) ++FTruncated;
  }

  std::string Line(const std::u16string& file) {
    std::string kind = FHashed && !FUnhashed ? "shared error log, " : FUnhashed && !FHashed ? "application log, " : "";
    std::string text = "== " + U8(file) + ": " + kind + std::to_string(FCount) + (FCount == 1 ? " entry" : " entries");
    static constexpr std::pair<TStatus, const char*> kProblemNames[] = {
        {TStatus::HashMismatch, "hash mismatch"},
        {TStatus::Undecryptable, "cannot decrypt"},
        {TStatus::Plain, "not encrypted"},
        {TStatus::Empty, "empty"},
        {TStatus::Unrecognised, "unrecognised text"},
    };
    std::string list;
    for (const auto& [status, name] : kProblemNames)
      if (FProblems[status]) list += (list.empty() ? "" : ", ") + std::to_string(FProblems[status]) + " " + name;
    if (FTruncated) list += (list.empty() ? "" : ", ") + std::to_string(FTruncated) + " cut off";
    if (!list.empty()) text += " (" + list + ")";
    return text + " ==\n";
  }

 private:
  size_t FCount = 0, FHashed = 0, FUnhashed = 0, FTruncated = 0;
  std::map<TStatus, size_t> FProblems;
};

// ---------------------------------------------------------------- decoding on the usable CPUs

// One entry in the window: read by the reading thread, decoded and laid out by a
// worker, written by the reading thread once every entry before it is.
struct TJob {
  TRawEntry Raw;
  std::string Out;
  std::exception_ptr Error;
  bool Done = false;
};

// What a worker does with an entry (and the reading thread, with one thread only).
void Decode(TJob& job, const std::u16string& file, const TDecoding& key, bool json) {
  try {
    if (job.Raw.HasBody) {
      DecodeBody(job.Raw.Body, key, job.Raw.Entry);
      std::vector<std::u16string>().swap(job.Raw.Body);
    }
    job.Out = json ? JsonLine(file, job.Raw.Entry) : TextLine(job.Raw.Entry);
  } catch (...) {
    job.Error = std::current_exception();
  }
}

// The worker threads and the queue of entries they take from: one thread per entry
// submitted, up to the most asked for. The destructor stops and joins them, on every
// path.
class TDecoderPool {
 public:
  // Raises std::system_error when not even the first thread can be started.
  TDecoderPool(unsigned most, const std::u16string& file, const TDecoding& key, bool json)
      : FFile(file), FKey(key), FJson(json), FMost(std::max(1u, most)) {
    FThreads.emplace_back([this]() { Work(); });
  }
  ~TDecoderPool() { Stop(); }
  TDecoderPool(const TDecoderPool&) = delete;
  TDecoderPool& operator=(const TDecoderPool&) = delete;

  void Submit(TJob* job) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FQueue.push_back(job);
      ++FSubmitted;
    }
    FWork.notify_one();
    if (FThreads.size() < FMost && FThreads.size() < FSubmitted) {
      try {
        FThreads.emplace_back([this]() { Work(); });
      } catch (const std::system_error&) {
        FMost = static_cast<unsigned>(FThreads.size());  // the system starts no more: go on with these
      }
    }
  }
  void WaitFor(const TJob& job) {
    std::unique_lock<std::mutex> lock(FMutex);
    FDone.wait(lock, [&]() { return job.Done; });
  }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWork.notify_all();
    for (std::thread& t : FThreads) t.join();
  }

  void Work() {
    for (;;) {
      TJob* job;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FWork.wait(lock, [this]() { return FStop || !FQueue.empty(); });
        if (FStop) return;
        job = FQueue.front();
        FQueue.pop_front();
      }
      Decode(*job, FFile, FKey, FJson);
      {
        std::lock_guard<std::mutex> lock(FMutex);
        job->Done = true;
      }
      FDone.notify_all();
    }
  }

  const std::u16string& FFile;
  const TDecoding& FKey;
  const bool FJson;
  std::mutex FMutex;
  std::condition_variable FWork, FDone;
  std::deque<TJob*> FQueue;
  bool FStop = false;
  unsigned FMost;
  size_t FSubmitted = 0;  // the reading thread's count, as are FThreads and FMost
  std::vector<std::thread> FThreads;
};

// Output gathered into pieces of a useful size before it goes to the sink.
class TOutput {
 public:
  explicit TOutput(TAdminIO& io) : FIO(io) {}
  // What an error leaving DecodeLogFiles left unwritten (the normal path flushes).
  ~TOutput() {
    try {
      Flush();
    } catch (...) {
    }
  }
  void Write(const std::string& text) {
    FBuffer += text;
    if (FBuffer.size() >= kPiece) Flush();
  }
  void Flush() {
    if (FBuffer.empty()) return;
    FIO.WriteOut(FBuffer);
    FBuffer.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{64} * 1024;
  TAdminIO& FIO;
  std::string FBuffer;
};

// One file: header, entries, summary. A read error raises CommandError after the
// entries before it have been written.
void DecodeFile(std::unique_ptr<TStream> in, const std::u16string& file, const TDecoding& key, bool json, bool& first,
                TOutput& out, unsigned threads, size_t window) {
  auto reader = std::make_unique<TEntryReader>(std::move(in), key.Encoding);
  if (!json) out.Write(std::string(first ? "" : "\n") + "== " + U8(file) + " ==\n");
  first = false;
  TSummary summary;
  auto emit = [&](TJob& job) {
    if (job.Error) std::rethrow_exception(job.Error);
    summary.Add(job.Raw.Entry);
    out.Write(job.Out);
  };
  auto next = [&](TRawEntry& raw) {
    try {
      return reader->Next(raw);
    } catch (const EStreamError& e) {
      throw CommandError{e.what()};
    }
  };

  std::deque<std::unique_ptr<TJob>> inFlight;
  // Declared after the window, so that its threads are joined before the window goes.
  // Started with the second entry: a log of one entry is decoded on this thread.
  std::optional<TDecoderPool> pool;
  // On this thread, one entry at a time: when one thread is asked for, or when the
  // system would start no more threads.
  bool noThreads = threads <= 1;
  if (noThreads) window = 1;
  bool end = false;
  // A read error ends the reading; it is raised once the entries before it are written.
  std::exception_ptr readError;
  for (;;) {
    while (!end && inFlight.size() < window) {
      auto job = std::make_unique<TJob>();
      bool more = false;
      try {
        more = next(job->Raw);
      } catch (const CommandError&) {
        readError = std::current_exception();
      }
      if (!more) {
        end = true;
        break;
      }
      inFlight.push_back(std::move(job));
      if (pool) {
        pool->Submit(inFlight.back().get());
      } else if (inFlight.size() >= 2 && !noThreads) {
        try {
          pool.emplace(threads, file, key, json);
        } catch (const std::system_error&) {
          noThreads = true;
        }
        if (pool)
          for (const std::unique_ptr<TJob>& waiting : inFlight) pool->Submit(waiting.get());
      }
    }
    if (inFlight.empty()) break;
    if (pool) {
      pool->WaitFor(*inFlight.front());
    } else {
      Decode(*inFlight.front(), file, key, json);
    }
    emit(*inFlight.front());
    inFlight.pop_front();
  }
  if (readError) std::rethrow_exception(readError);
  if (!json) out.Write(summary.Line(file));
}

}  // namespace

int DecodeLogFiles(const std::vector<std::u16string>& files, const std::u16string& key, bool json, TAdminIO& io,
                   const TLogDecodeOptions& options) {
  unsigned threads = options.Threads;
  if (threads == 0) threads = UsableCpuCount();
  const size_t window = options.Window != 0 ? options.Window : 32 * static_cast<size_t>(threads);
  const TDecoding decoding{key, EncodingOfCodePage(options.CodePage)};
  TOutput out(io);
  int code = 0;
  bool first = true;
  for (const std::u16string& file : files) {
    try {
      // "-" is standard input, read whole (CommandError when a file cannot be read).
      std::unique_ptr<TStream> in;
      if (file == u"-") {
        const std::string bytes = io.ReadAllInput();
        in = std::make_unique<TMemoryStream>(TBytes(bytes.begin(), bytes.end()));
      } else {
        in = OpenInput(file);
      }
      DecodeFile(std::move(in), file, decoding, json, first, out, threads, window);
    } catch (const CommandError& e) {
      out.Flush();
      io.WriteErr(MessagePrefix("log-decode") + e.Message + "\n");
      code = 1;
    }
  }
  out.Flush();
  return code;
}

}  // namespace zrkq::admin
