#include "tools/admin_logs.h"

#include "tools/admin_cli.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "common/param_channel.h"
#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/secure_zero.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "zrkq_config.h"

namespace zrkq::admin {
namespace {

// ---------------------------------------------------------------- help texts

constexpr char kLogDecodeHelp[] =
    "Usage: zrkqadmin log-decode [--key KEY | --key-name NAME] [--json] FILE...\n"
    "\n"
    "Prints the entries of logs collected from a workstation: the application log\n"
    "(ErrorLog\\ZRKQConnect.log and its backup ZR3CLDError.old beside the tool) and\n"
    "the shared error log (ZRCON64.log and ZRCON64.old under\n"
    "%PROGRAMDATA%\\Morvane\\Common\\ErrorLog, or beside the helper). For each file a\n"
    "header line, then per entry its timestamp, its kind (error, exception, info) and\n"
    "its decrypted message:\n"
    "\n"
    "  2026/12/16 10:15:00  error      【TFMZRKQMonitoringMain.ConnectVPN】FAILED\n"
    "\n"
    "The messages of the shared error log carry a hash text, which is checked and\n"
    "removed. No entry is left out; a mark in front of the message says when it is\n"
    "not a verified plain message:\n"
    "  (hash mismatch)    decrypted, but its hash text does not match: changed or damaged\n"
    "  (cannot decrypt)   the body as found: damaged, cut off, or another key\n"
    "  (not encrypted)    a message written in the clear (the shared log's fallback\n"
    "                     \"エラーメッセージの暗号化に失敗\", or unencrypted records)\n"
    "  (empty)            no body: the encryption failed when the entry was written\n"
    "  (cut off)          the file ends inside the entry\n"
    "  (unrecognised text) lines outside any entry\n"
    "A body that decrypts to undecodable bytes or control characters counts as not\n"
    "decrypted: without check data, another key passes in about 1 case of 256.\n"
    "Control characters in the output are shown as \\xNN.\n"
    "\n"
    "  --key KEY          the pass phrase (UTF-8)\n"
    "  --key-name NAME    a built-in key of this build: settings, log, phonebook or\n"
    "                     client-settings\n"
    "                     Without either, the log key of this build (both logs use it).\n"
    "  --json             instead of the text: one JSON object per line and entry, with\n"
    "                     file, line (of the entry's head), timestamp, kind, status (ok,\n"
    "                     hash-mismatch, undecryptable, plain, empty, unrecognised),\n"
    "                     message and truncated; timestamp and kind are null for\n"
    "                     unrecognised text\n"
    "\n"
    "The files are read as text in the ANSI code page (the machine's on Windows, the\n"
    "build's setting elsewhere, CP932 unless configured otherwise), with CR LF or LF\n"
    "line ends. Output is UTF-8. Exits with 1 when a file cannot be read (the other\n"
    "files are still shown), otherwise 0. The key is never printed.\n";

constexpr char kParamsPackHelp[] =
    "Usage: zrkqadmin params-pack [--at \"yyyy/mm/dd hh:mm:ss\"] [--key1 K1 --key2 K2]\n"
    "                             [--variant 1|2] V1 V2 V3 V4 V5\n"
    "\n"
    "Prints the encrypted parameter string with which ZRKQConfirmConnect starts its\n"
    "dial helper ZRCON64, followed by a line end. The values, in the helper's order:\n"
    "phonebook path, entry name, user name, password, server address. The string is\n"
    "accepted in the minute of --at and the minute after it.\n"
    "\n"
    "  --at TIME          the local date and time of the making (default: now)\n"
    "  --key1 K1          the first key piece (13 characters)\n"
    "  --key2 K2          the second key piece (13 characters)\n"
    "                     Without them, the key pieces of this build; give both or\n"
    "                     neither. Keys are never printed.\n"
    "  --variant N        the text variant: 2, UTF-8 (default, as this build's tool\n"
    "                     packs), or 1, the ANSI code page (as earlier builds did;\n"
    "                     a character the code page lacks arrives as '?')\n"
    "\n"
    "Values with spaces, control characters, double quotes or commas, and empty\n"
    "values, travel in double quotes. Put '--' before a value that begins with '-'.\n";

constexpr char kParamsUnpackHelp[] =
    "Usage: zrkqadmin params-unpack [--at \"yyyy/mm/dd hh:mm:ss\"] [--key1 K1 --key2 K2]\n"
    "                               [--variant 1|2] STRING\n"
    "\n"
    "Reads a parameter string as the dial helper ZRCON64 does and prints its values,\n"
    "one a line (in the clear: the password is one of them). STRING is accepted when\n"
    "it was made in the minute of --at or the minute before. A refused string (other\n"
    "minute, other key pieces, damaged) gives the helper's message on standard error:\n"
    "\"下記文字列の復号化に失敗\", a CR LF and STRING, and exit code 1. A string with\n"
    "other than five values is printed, with a note on standard error.\n"
    "\n"
    "  --at TIME          the local date and time of the reading (default: now)\n"
    "  --key1 K1          the first key piece (13 characters)\n"
    "  --key2 K2          the second key piece (13 characters)\n"
    "                     Without them, the key pieces of this build; give both or\n"
    "                     neither. Keys are never printed.\n"
    "  --variant N        read STRING in this text variant only: 2, UTF-8, or 1, the\n"
    "                     ANSI code page. Without it, as the helper: 2, then 1.\n";

// ---------------------------------------------------------------- command line

// --variant 1|2; nullopt without it.
std::optional<TParamTextVariant> VariantOf(const TParsedArgs& p) {
  const std::u16string* variant = p.Value(u"--variant");
  if (!variant) return std::nullopt;
  if (*variant == u"1") return TParamTextVariant::Ansi;
  if (*variant == u"2") return TParamTextVariant::Utf8;
  Usage(p, "--variant must be 1 (ANSI code page) or 2 (UTF-8), not '" + U8(*variant) + "'");
}

// --key1 / --key2, defaulting to the deployment pieces.
void KeyPiecesOf(const TParsedArgs& p, TParamKeyPieces& pieces) {
  const std::u16string* key1 = p.Value(u"--key1");
  const std::u16string* key2 = p.Value(u"--key2");
  if (!key1 && !key2) {
    pieces = TParamKeyPieces::Deployment();
    return;
  }
  if (!key1 || !key2) Usage(p, "give both --key1 and --key2, or neither");
  // The length only, never the piece itself.
  if (key1->size() != 13) Usage(p, "--key1 must be 13 characters (is " + std::to_string(key1->size()) + ")");
  if (key2->size() != 13) Usage(p, "--key2 must be 13 characters (is " + std::to_string(key2->size()) + ")");
  pieces.Key1 = *key1;
  pieces.Key2 = *key2;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// --at "yyyy/mm/dd hh:mm:ss", or the current local time.
TLocalTime TimeOf(const TParsedArgs& p) {
  const std::u16string* at = p.Value(u"--at");
  if (!at) return SystemClock().Now();
  const std::string text = U8(*at);
  auto bad = [&]() { return UsageError{"bad --at '" + text + "' (yyyy/mm/dd hh:mm:ss, a valid date and time)", p.Command}; };
  static constexpr char kPattern[] = "dddd/dd/dd dd:dd:dd";
  if (text.size() != sizeof kPattern - 1) throw bad();
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) throw bad();
  }
  auto number = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
  TLocalTime t{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2), 0};
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.Month < 1 || t.Month > 12) throw bad();
  const int days = t.Month == 2 && IsLeap(t.Year) ? 29 : kDays[t.Month - 1];
  if (t.Year < 1 || t.Day < 1 || t.Day > days || t.Hour > 23 || t.Minute > 59 || t.Second > 59) throw bad();
  return t;
}

// ---------------------------------------------------------------- params-pack / -unpack

int ParamsPackCommand(const TParsedArgs& p, TAdminIO& io) {
  TParamKeyPieces pieces;
  KeyPiecesOf(p, pieces);
  TManualClock clock(TimeOf(p));
  std::u16string packed;
  try {
    TZRCON64Util::EncryptParams(p.Positionals, packed, clock, pieces, VariantOf(p).value_or(TParamTextVariant::Utf8));
  } catch (const Exception& e) {
    throw CommandError{U8(e.Message())};
  }
  io.WriteOut(U8(packed) + "\n");
  return 0;
}

int ParamsUnpackCommand(const TParsedArgs& p, TAdminIO& io) {
  TParamKeyPieces pieces;
  KeyPiecesOf(p, pieces);
  TManualClock clock(TimeOf(p));
  std::vector<std::u16string> values;
  try {
    TZRCON64Util::DecryptParams(p.Positionals[0], values, clock, pieces, VariantOf(p));
  } catch (const Exception& e) {
    // The helper's own message, as it would log it.
    throw CommandError{U8(e.Message()), false};
  }
  std::string out;
  for (const std::u16string& v : values) out += U8(v) + "\n";
  io.WriteOut(out);
  SecureZero(out.data(), out.size());
  const std::string count = std::to_string(values.size()) + (values.size() == 1 ? " value" : " values");
  if (values.size() < 5)
    io.WriteErr("zrkqadmin: note: " + count + "; the helper needs 5 and ends with 9999 without them\n");
  else if (values.size() > 5)
    io.WriteErr("zrkqadmin: note: " + count + "; the helper ignores those after the fifth\n");
  for (std::u16string& v : values) SecureZero(v.data(), v.size() * sizeof(char16_t));
  return 0;
}

// ---------------------------------------------------------------- log reading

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

struct TTag {
  const char16_t* Start;
  const char16_t* End;
  const char* Kind;
};
constexpr TTag kTags[] = {
    {u"ErrorMsgST/", u"/ErrorMsgED", "error"},
    {u"ExceptMsgST/", u"/ExceptMsgED", "exception"},
    {u"InfoMsgST/", u"/InfoMsgED", "info"},
};

struct TLine {
  std::u16string Text;  // without its line end and trailing blanks
  size_t Number;        // 1-based
};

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

std::vector<TLine> SplitLines(const std::u16string& text) {
  std::vector<TLine> lines;
  size_t start = 0, number = 1;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    lines.push_back({TrimEnd(text.substr(start, end - start)), number++});
    start = end + 1;
  }
  while (!lines.empty() && lines.back().Text.empty()) lines.pop_back();
  return lines;
}

// "[yyyy/mm/dd hh:mm:ss] " (the trailing blank already trimmed). Other date and time
// separators are accepted: the shared log writes those of the user's locale.
bool HeadOf(const std::u16string& line, std::u16string& timestamp) {
  if (line.size() < 3 || line.size() > 42 || line.front() != u'[' || line.back() != u']') return false;
  timestamp = line.substr(1, line.size() - 2);
  return timestamp.find_first_of(u"[]") == std::u16string::npos &&
         timestamp.find_first_of(u"0123456789") != std::u16string::npos;
}

const TTag* StartTagOf(const std::u16string& line) {
  for (const TTag& tag : kTags)
    if (line == tag.Start) return &tag;
  return nullptr;
}

bool IsEndTag(const std::u16string& line) {
  for (const TTag& tag : kTags)
    if (line == tag.End) return true;
  return false;
}

// A line cut off inside a tag at the end of the file.
const TTag* PartialTagOf(const std::u16string& line, bool start) {
  if (line.empty()) return nullptr;
  for (const TTag& tag : kTags) {
    const std::u16string_view full = start ? tag.Start : tag.End;
    if (line.size() < full.size() && full.starts_with(line)) return &tag;
  }
  return nullptr;
}

bool IsBase64Text(const std::u16string& text) {
  static constexpr std::u16string_view kAlphabet =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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

// The message of an entry from its body lines.
void DecodeBody(const std::vector<std::u16string>& body, const std::u16string& key, TEntry& entry) {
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
  if (!TCrypto::GetDecryptedString(compact, key, plain) || !IsPlausibleText(plain)) {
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

// The entries of a log file's text, in order, with every line that belongs to no entry
// reported as unrecognised text.
std::vector<TEntry> ReadEntries(const std::u16string& text, const std::u16string& key) {
  const std::vector<TLine> lines = SplitLines(text);
  std::vector<TEntry> entries;
  TEntry garbage;
  auto flushGarbage = [&]() {
    if (garbage.Line != 0) entries.push_back(std::move(garbage));
    garbage = TEntry();
  };
  const size_t n = lines.size();
  size_t i = 0;
  while (i < n) {
    std::u16string timestamp;
    const TTag* tag = nullptr;
    bool entryStart = false;
    if (HeadOf(lines[i].Text, timestamp)) {
      tag = i + 1 < n ? StartTagOf(lines[i + 1].Text) : nullptr;
      // At the end of the file a head line alone, or with half a start tag, is a cut
      // off entry.
      entryStart = tag != nullptr || i + 1 == n || (i + 2 == n && PartialTagOf(lines[i + 1].Text, true));
    }
    if (!entryStart) {
      if (lines[i].Text.empty()) {
        flushGarbage();
      } else {
        if (garbage.Line == 0) {
          garbage.Line = lines[i].Number;
          garbage.Status = TStatus::Unrecognised;
        } else {
          garbage.Message += u"\r\n";
        }
        garbage.Message += lines[i].Text;
      }
      ++i;
      continue;
    }
    flushGarbage();
    TEntry entry;
    entry.Line = lines[i].Number;
    entry.Timestamp = timestamp;
    if (tag == nullptr) {
      const TTag* partial = i + 1 < n ? PartialTagOf(lines[i + 1].Text, true) : nullptr;
      entry.Kind = partial ? partial->Kind : "unknown";
      entry.Truncated = true;
      entry.Status = TStatus::Empty;
      entries.push_back(std::move(entry));
      break;
    }
    entry.Kind = tag->Kind;
    i += 2;
    std::vector<std::u16string> body;
    std::u16string next;
    while (i < n && !IsEndTag(lines[i].Text) &&
           !(HeadOf(lines[i].Text, next) && i + 1 < n && StartTagOf(lines[i + 1].Text))) {
      // Half an end tag as the file's last line.
      if (i + 1 == n && PartialTagOf(lines[i].Text, false)) {
        ++i;
        break;
      }
      body.push_back(lines[i].Text);
      ++i;
    }
    if (i < n && IsEndTag(lines[i].Text)) {
      ++i;
    } else {
      entry.Truncated = true;
    }
    DecodeBody(body, key, entry);
    entries.push_back(std::move(entry));
  }
  flushGarbage();
  return entries;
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
        message = message.substr(0, kGarbageShown) + u" ... (" + AsciiToUtf16(std::to_string(message.size() - kGarbageShown)) +
                  u" more characters)";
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
  line.reserve(line.size() + body.size() + indent * static_cast<size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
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
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string FileHeader(const std::u16string& file, const std::vector<TEntry>& entries) {
  size_t count = 0, hashed = 0, unhashed = 0, truncated = 0;
  std::map<TStatus, size_t> problems;
  for (const TEntry& e : entries) {
    if (e.Status == TStatus::Unrecognised) {
      ++problems[e.Status];
      continue;
    }
    ++count;
    if (e.Status != TStatus::Ok) ++problems[e.Status];
    if (e.Status == TStatus::Ok || e.Status == TStatus::HashMismatch) ++(e.HashText ? hashed : unhashed);
    if (e.Truncated) ++truncated;
  }
  std::string kind = hashed && !unhashed ? "shared error log, " : unhashed && !hashed ? "application log, " : "";
  std::string text = "== " + U8(file) + ": " + kind + std::to_string(count) + (count == 1 ? " entry" : " entries");
  static constexpr std::pair<TStatus, const char*> kProblemNames[] = {
      {TStatus::HashMismatch, "hash mismatch"}, {TStatus::Undecryptable, "cannot decrypt"},
      {TStatus::Plain, "not encrypted"},        {TStatus::Empty, "empty"},
      {TStatus::Unrecognised, "unrecognised text"},
  };
  std::string list;
  for (const auto& [status, name] : kProblemNames)
    if (problems[status]) list += (list.empty() ? "" : ", ") + std::to_string(problems[status]) + " " + name;
  if (truncated) list += (list.empty() ? "" : ", ") + std::to_string(truncated) + " cut off";
  if (!list.empty()) text += " (" + list + ")";
  return text + " ==\n";
}

std::u16string ReadLogText(const std::u16string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(path), ec))
    throw CommandError{"cannot read \"" + U8(path) + "\": it is a folder"};
  std::string bytes;
  try {
    TFileStream in(path, TFileMode::fmOpenRead);
    bytes.resize(static_cast<size_t>(in.Size()));
    in.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } catch (const EStreamError& e) {
    throw CommandError{e.what()};
  }
  return AnsiToUtf16(bytes);
}

int LogDecodeCommand(const TParsedArgs& p, TAdminIO& io) {
  TKey key;
  KeyOf(p, key, config::kLogKey);
  const bool json = p.Flags.count(u"--json") > 0;
  int code = 0;
  bool first = true;
  for (const std::u16string& file : p.Positionals) {
    std::u16string text;
    try {
      text = ReadLogText(file);
    } catch (const CommandError& e) {
      io.WriteErr(e.Message + "\n");
      code = 1;
      continue;
    }
    const std::vector<TEntry> entries = ReadEntries(text, key.Text);
    std::string out;
    if (!json) {
      if (!first) out += "\n";
      out += FileHeader(file, entries);
    }
    first = false;
    for (const TEntry& e : entries) out += json ? JsonLine(file, e) : TextLine(e);
    io.WriteOut(out);
  }
  return code;
}

// ---------------------------------------------------------------- dispatch

const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"log-decode",
       {{u"--key", true}, {u"--key-name", true}, {u"--json", false}},
       1,
       SIZE_MAX,
       "FILE",
       kLogDecodeHelp,
       &LogDecodeCommand},
      {"params-pack",
       {{u"--at", true}, {u"--key1", true}, {u"--key2", true}, {u"--variant", true}},
       5,
       5,
       "V1 V2 V3 V4 V5 (five values)",
       kParamsPackHelp,
       &ParamsPackCommand},
      {"params-unpack",
       {{u"--at", true}, {u"--key1", true}, {u"--key2", true}, {u"--variant", true}},
       1,
       1,
       "STRING",
       kParamsUnpackHelp,
       &ParamsUnpackCommand},
  };
  return commands;
}

}  // namespace

std::optional<int> RunLogCommand(const std::vector<std::u16string>& args, TAdminIO& io) {
  return RunFromTable(Commands(), args, io);
}

}  // namespace zrkq::admin
