/*
 * Implements three zrkqadmin commands: log-decode, which decrypts collected workstation logs, and
 * params-pack and params-unpack, which build and read the encrypted parameter string passed to the
 * dial helper. Each command has a help text, a handler and a row in the table that RunLogCommand
 * hands to RunFromTable. Handlers first turn option values into typed settings through small
 * parsers (key pieces, time, text variant, code page, thread count), which reject bad input
 * through Usage or a UsageError naming the command. Failures of the parameter utility are rethrown
 * as CommandError carrying the utility's own message.
 */
#include "tools/admin_logs.h"

#include "tools/admin_cli.h"
#include "tools/log_decode.h"
#include "webservice/code_page.h"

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
    "Usage: zrkqadmin log-decode [--key KEY | --key-name NAME] [--json]\n"
    "                            [--codepage N] [--threads N] FILE...\n"
    "\n"
    "Prints the entries of logs collected from a workstation: the application log\n"
    "(ErrorLog\\ZRKQConnect.log and its backup ZR3CLDError.old beside the tool) and\n"
    "the shared error log (ZRCON64.log and ZRCON64.old under\n"
    "%PROGRAMDATA%\\Morvane\\Common\\ErrorLog, or beside the helper). For each file a\n"
    "line with its name, then per entry its timestamp, its kind (error, exception,\n"
    "info) and its decrypted message:\n"
    "\n"
    "  2026/12/16 10:15:00  error      【TFMZRKQMonitoringMain.ConnectVPN】FAILED\n"
    "\n"
    "and at the end a line with the file's count of entries and of the marks below.\n"
    "Entries are decrypted on every CPU this process may use (its affinity mask: a\n"
    "CPU set, taskset, start /affinity) and shown in file order as they are ready,\n"
    "so a large log starts to show at once.\n"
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
    "                     unrecognised text; characters other than ASCII as \\uXXXX\n"
    "  --codepage N       the code page of the machine that wrote the logs, as Windows\n"
    "                     numbers it: 932 (Japanese), 1252 (Western European), ...\n"
    "  --threads N        decrypt on N threads (1 to 256; default: one per CPU this\n"
    "                     process may use; never more than the file has entries)\n"
    "\n"
    "The files are read as text in the code page of --codepage, or without it in the\n"
    "ANSI code page of this machine (on other systems than Windows, the build's\n"
    "setting: CP932 unless configured otherwise), with CR LF or LF line ends. A log\n"
    "from a Japanese workstation read on a Western one needs --codepage 932, or its\n"
    "Japanese text shows as other characters. A FILE of '-' is standard input.\n"
    "Exits with 1 when a file cannot be read (the other files are still shown),\n"
    "otherwise 0. The key is never printed.\n";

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
    "  --variant N        the text variant: 1, the ANSI code page (as earlier builds\n"
    "                     packed; a character the code page lacks arrives as '?'),\n"
    "                     or 2, UTF-8. Without it, as the tool packs: 1 when every\n"
    "                     value converts to the code page and back unchanged, else 2\n"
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
    "minute, other key pieces, damaged) gives the helper's message on standard error\n"
    "after 'zrkqadmin: params-unpack: ': \"下記文字列の復号化に失敗\", a CR LF and STRING,\n"
    "and exit code 1. A string with\n"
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
  // Only the exact texts "1" and "2" are accepted; forms such as "01" or "utf8" go to Usage.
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
  // Giving neither option means the deployment key pieces; giving only one of them is rejected
  // below, so custom pieces are always a complete pair.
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

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// --at "yyyy/mm/dd hh:mm:ss", or the current local time.
TLocalTime TimeOf(const TParsedArgs& p) {
  const std::u16string* at = p.Value(u"--at");
  // Without --at the command works in the current minute, so a string packed now is read back
  // without options in the same minute.
  if (!at) return SystemClock().Now();
  const std::string text = U8(*at);
  auto bad = [&]() {
    return UsageError{"bad --at '" + text + "' (yyyy/mm/dd hh:mm:ss, a valid date and time)", p.Command};
  };
  static constexpr char kPattern[] = "dddd/dd/dd dd:dd:dd";
  // The pattern is 19 characters, so "2026/1/5 9:00:00" fails here on its length alone, before any
  // digit is checked.
  if (text.size() != sizeof kPattern - 1) throw bad();
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // Each 'd' position must hold an ASCII digit and every other position must match the separator
    // exactly, so stoi below only ever sees digits and never throws.
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) throw bad();
  }
  auto number = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
  // The offsets follow the pattern: year at 0 for 4 digits, then month, day, hour, minute and
  // second at 5, 8, 11, 14 and 17; the final 0 fills the remaining field.
  TLocalTime t{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2), 0};
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.Month < 1 || t.Month > 12) throw bad();
  // The month is range-checked on the line before so it can index kDays. Example: "2026/02/29
  // 10:00:00" gives days 28, so day 29 fails; "2028/02/29" gives 29 and passes.
  const int days = t.Month == 2 && IsLeap(t.Year) ? 29 : kDays[t.Month - 1];
  // Digits-only fields cannot be negative, so only upper bounds and the zeros of year 0000 or day
  // 00 need checking.
  if (t.Year < 1 || t.Day < 1 || t.Day > days || t.Hour > 23 || t.Minute > 59 || t.Second > 59) throw bad();
  return t;
}

// ---------------------------------------------------------------- params-pack / -unpack

int ParamsPackCommand(const TParsedArgs& p, TAdminIO& io) {
  TParamKeyPieces pieces;
  KeyPiecesOf(p, pieces);
  // A fixed clock at the --at time makes the packed string belong to that minute, independent of
  // when the command actually runs.
  TManualClock clock(TimeOf(p));
  std::u16string packed;
  try {
    // An empty variant leaves the choice between ANSI and UTF-8 to EncryptParams, as the help text
    // describes.
    TZRCON64Util::EncryptParams(p.Positionals, packed, clock, pieces, VariantOf(p));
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
    // Index 0 is always present because the table lets params-unpack take exactly one positional.
    TZRCON64Util::DecryptParams(p.Positionals[0], values, clock, pieces, VariantOf(p));
  } catch (const Exception& e) {
    // The helper's own message, as it would log it.
    throw CommandError{U8(e.Message())};
  }
  std::string out;
  for (const std::u16string& v : values) out += U8(v) + "\n";
  io.WriteOut(out);
  // The plaintext values, the password among them, are wiped from the output buffer as soon as
  // they have been written.
  SecureZero(out.data(), out.size());
  // The count is worded for the note: 1 gives "1 value", 3 gives "3 values".
  const std::string count = std::to_string(values.size()) + (values.size() == 1 ? " value" : " values");
  // The values are still printed whatever their number; only the note on standard error says how
  // the helper would treat a count other than five.
  if (values.size() < 5)
    io.WriteErr(MessagePrefix(p.Command) + "note: " + count + "; the helper needs 5 and ends with 9999 without them\n");
  else if (values.size() > 5)
    io.WriteErr(MessagePrefix(p.Command) + "note: " + count + "; the helper ignores those after the fifth\n");
  // The decrypted values are wiped only after the note, because the note still needs
  // values.size().
  for (std::u16string& v : values) SecureZero(v);
  return 0;
}

// ---------------------------------------------------------------- log-decode

// --codepage N: a Windows code page number that this system can convert.
uint32_t CodePageOf(const TParsedArgs& p) {
  const std::u16string* text = p.Value(u"--codepage");
  // 0 stands for no --codepage, which the decoder takes as this machine's ANSI code page.
  if (!text) return 0;
  const std::optional<uint32_t> digits = DecimalArgument(*text, 5);
  // Non-numeric text maps to 0 so the encoding lookup can still run; the check below then rejects
  // it because digits is empty.
  const uint32_t number = digits.value_or(0);
  const TEncoding encoding = EncodingOfCodePage(number);
  if (!digits || encoding.CodePage == 0)
    Usage(p, "unknown --codepage '" + U8(*text) + "' (a Windows code page number: 932, 1252, 65001, ...)");
  // Converting the single letter "a" tests whether this system has a converter for the code page
  // at all, so the user gets a usage error rather than garbled output later.
  if (!EncodedToUtf8(encoding, "a")) Usage(p, "code page " + U8(*text) + " cannot be converted on this system");
  return number;
}

// --threads N: 1 to kMostLogDecodeThreads; 0 without the option (one per usable CPU).
unsigned ThreadsOf(const TParsedArgs& p) {
  const std::u16string* text = p.Value(u"--threads");
  if (!text) return 0;
  // The same limited-digit parse as --codepage; a text that is not a number gives 0 and fails the
  // lower bound.
  const std::optional<uint32_t> digits = DecimalArgument(*text, 4);
  const unsigned number = digits.value_or(0);
  if (!digits || number < 1 || number > kMostLogDecodeThreads)
    Usage(p, "bad --threads '" + U8(*text) + "' (a number of threads from 1 to " +
                 std::to_string(kMostLogDecodeThreads) + ")");
  return number;
}

int LogDecodeCommand(const TParsedArgs& p, TAdminIO& io) {
  TKey key;
  // config::kLogKey is the default when neither --key nor --key-name is given; the help text notes
  // that both logs use it.
  KeyOf(p, key, config::kLogKey);
  TLogDecodeOptions options;
  options.CodePage = CodePageOf(p);
  options.Threads = ThreadsOf(p);
  // The --json switch takes no value, so its presence in Flags selects JSON output.
  // DecodeLogFiles' return value becomes the exit code, 1 when a file could not be read.
  return DecodeLogFiles(p.Positionals, key.Text, p.Flags.count(u"--json") > 0, io, options);
}

// ---------------------------------------------------------------- dispatch

const std::vector<TCommand>& Commands() {
  // Built once on first use. Per command: the name, its options with whether each takes a value,
  // the least and most positionals, how they appear in usage, the help text and the handler.
  static const std::vector<TCommand> commands = {
      {"log-decode",
       {{u"--key", true}, {u"--key-name", true}, {u"--json", false}, {u"--codepage", true}, {u"--threads", true}},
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

// The table is this file's only contribution to dispatch; matching args[0] to a command and the
// option syntax are handled by RunFromTable.
std::optional<int> RunLogCommand(const std::vector<std::u16string>& args, TAdminIO& io) {
  return RunFromTable(Commands(), args, io);
}

}  // namespace zrkq::admin
