/*
 * Implements the settings commands: encoding one payload, decoding one stored value, and writing,
 * listing or checking a whole Setting.ini. A payload is stored as the encrypted text of its hash
 * text followed by the payload itself, under the settings key; DecodeStoredSetting reverses this
 * and names why a value fails. settings-ini --out parses SECTION.KEY=PAYLOAD arguments, groups and
 * encodes them in IniText, has SettingsProblems judge them and writes the file. --read and --check
 * decode every value of a file that ReadSettingsFile returns. Given and decrypted payloads are
 * wiped with SecureZero once they are judged.
 */
#include "tools/admin_settings.h"

#include "tools/admin_cli.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "app/setting_schema.h"
#include "app/setting_value.h"
#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "platform/profile_names.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "tools/settings_file.h"
#include "zrkq_config.h"

namespace zrkq::admin {
namespace {

// ---------------------------------------------------------------- help texts

#define ZRKQ_SETTINGS_KEY_OPTION                                                       \
  "  --key KEY          the settings key (UTF-8) when it is not this build's; it is\n" \
  "                     never printed\n"

#define ZRKQ_VALUE_FORMAT                                                              \
  "A stored value is the encrypted text (variant 1, no check data) of the payload's\n" \
  "hash text (MD5 of its UTF-8 bytes, 32 lower-case hex digits) followed by the\n"     \
  "payload, under the settings key.\n"

// Help texts handed to the command table in Commands().
constexpr char kSettingEncodeHelp[] =
    "Usage: zrkqadmin setting-encode [--key KEY] PAYLOAD\n"
    "\n"
    "Prints the stored form of PAYLOAD for a Setting.ini value, followed by a line\n"
    "break. The encrypted text format breaks its Base64 lines with CR LF; they are\n"
    "removed here so that the value fits on one INI line (the reader skips them\n"
    "anyway). Each run gives another value (the salt is random); all decode alike.\n"
    "\n" ZRKQ_SETTINGS_KEY_OPTION "\n" ZRKQ_VALUE_FORMAT
    "The payload travels in the ANSI code page (CP932 on Japanese Windows and, unless\n"
    "configured otherwise, on other systems): a payload with characters that the code\n"
    "page lacks is refused, since its value would fail the check.\n"
    "A PAYLOAD of '-' reads standard input as UTF-8, without one trailing line break.\n"
    "Put '--' before a PAYLOAD that begins with '-'.\n";

constexpr char kSettingDecodeHelp[] =
    "Usage: zrkqadmin setting-decode [--key KEY] VALUE\n"
    "\n"
    "Decodes a stored Setting.ini value and prints its payload, followed by a line\n"
    "break. When the value does not decrypt, or its hash text does not match the\n"
    "payload, prints why on standard error and exits with 1 (the tool itself would\n"
    "then read an empty value, or the whole decrypted text, and log the failure).\n"
    "\n" ZRKQ_SETTINGS_KEY_OPTION "\n" ZRKQ_VALUE_FORMAT
    "A VALUE of '-' reads standard input. Blanks and line breaks in VALUE are skipped.\n";

constexpr char kSettingsIniHelp[] =
    "Usage: zrkqadmin settings-ini [--key KEY] [--force] --out FILE SECTION.KEY=PAYLOAD...\n"
    "       zrkqadmin settings-ini [--key KEY] --read FILE\n"
    "       zrkqadmin settings-ini [--key KEY] --check FILE\n"
    "\n"
    "--out writes a complete Setting.ini: one section per SECTION in the order of its\n"
    "first appearance, its keys in the order given, each value encoded as\n"
    "setting-encode does; lines end with CR LF, the text is in the ANSI code page\n"
    "(the values themselves are ASCII), an empty line separates sections. The file is\n"
    "written to a temporary file in the same folder and then renamed over FILE, so a\n"
    "reader sees the old file or the new one, never a part. The name is split at the\n"
    "first '=' and at the last '.' before it: \"ZORA.VpnName=ZRCLVPN\". Each\n"
    "SECTION.KEY may be given once. A FILE of '-' writes to standard output.\n"
    "\n"
    "--out writes only what the tool can run with, and otherwise names each mistake and\n"
    "writes nothing: a section other than Info, ZORA and KQ, a key the tool does not\n"
    "read, a missing key that the run needs (Info.AoCode, Info.ConnectionTimeOut, and\n"
    "VpnName and CDProductSys of each product line given, ZORA.IsCnsAccounting and the\n"
    "CDProductCN or CDProductAC it selects; one product line at least), an empty\n"
    "AoCode, VpnName or CDProductSys, and a value that is no integer or out of range\n"
    "(ConnectionTimeOut 0 or more, IsCnsAccounting 0 or 1). --force writes the file\n"
    "anyway (for deliberate test files) and names the mistakes as warnings.\n"
    "\n"
    "--read lists every section of FILE and each of its keys with the value that the\n"
    "tool reads (names without regard to case, the first section or key of a name\n"
    "counting, as the tool's INI reader does):\n"
    "\n"
    "  [Info]\n"
    "    AoCode = 0001\n"
    "  ! ConnectionTimeOut = 30    <- check failed: hash text does not match\n"
    "\n"
    "Lines marked '!' fail their check; they show what the tool would read instead.\n"
    "Exits with 1 when any value fails its check (after listing all of them).\n"
    "\n"
    "--check checks FILE as --out checks what it writes, and every value's check, and\n"
    "names each problem on standard error without showing any value; exits with 1 when\n"
    "there is one.\n"
    "\n"
    "--read and --check refuse a file that is no settings file: empty, over 1 MiB,\n"
    "binary (NUL bytes), or without a [section] line.\n"
    "\n" ZRKQ_SETTINGS_KEY_OPTION "\n" ZRKQ_VALUE_FORMAT;

#undef ZRKQ_SETTINGS_KEY_OPTION
#undef ZRKQ_VALUE_FORMAT

// ---------------------------------------------------------------- command line

bool FitsAnsi(const std::u16string& text) { return AnsiToUtf16(Utf16ToAnsi(text)) == text; }

// ---------------------------------------------------------------- values

std::u16string EncodeValue(const std::u16string& payload, const std::u16string& key) {
  // The payload is converted to the ANSI code page and back; a character that does not survive
  // would make the stored value fail its check when read, so the payload is refused before
  // encryption.
  if (!FitsAnsi(payload))
    throw CommandError{"the payload \"" + U8(payload) +
                       "\" has characters that the ANSI code page lacks; its value would fail the check"};
  std::u16string encrypted;
  // The encrypted plaintext is the hash text immediately followed by the payload, with no
  // separator.
  if (!TCrypto::GetEncryptedString(HashTextOf(payload) + payload, key, encrypted))
    throw CommandError{"encryption failed"};
  // Taking out CR and LF keeps the Base64 value on one INI line; the reader skips them, so the
  // value decodes the same.
  std::erase(encrypted, u'\r');
  std::erase(encrypted, u'\n');
  return encrypted;
}

}  // namespace

// A value is Ok only when DecodeSettingValue returns 0. On failure d.Value keeps what that call
// left, and the value is decrypted again only to choose the reason: blanks only, no decryption, or
// a hash mismatch.
TDecodedSetting DecodeStoredSetting(const std::u16string& stored, const std::u16string& key) {
  TDecodedSetting d;
  d.Ok = DecodeSettingValue(stored, key, d.Value) == 0;
  if (d.Ok) return d;
  std::u16string plain;
  if (stored.find_first_not_of(u" \t\r\n") == std::u16string::npos) d.Failure = "empty value";
  else if (!TCrypto::GetDecryptedString(stored, key, plain))
    d.Failure = "does not decrypt with the settings key";
  else
    d.Failure = "hash text does not match";
  // plain may hold decrypted text; it is wiped on every path that reaches here.
  SecureZero(plain);
  return d;
}

namespace {

int SettingEncodeCommand(const TParsedArgs& p, TAdminIO& io) {
  TKey key;
  // KeyOf takes --key, or config::kSettingsKey when --key is absent; per the help, a PAYLOAD of
  // '-' is read from standard input.
  KeyOf(p, key, config::kSettingsKey);
  io.WriteOut(U8(EncodeValue(TextOf(p.Positionals[0], io), key.Text)) + "\n");
  return 0;
}

int SettingDecodeCommand(const TParsedArgs& p, TAdminIO& io) {
  TKey key;
  KeyOf(p, key, config::kSettingsKey);
  const TDecodedSetting d = DecodeStoredSetting(TextOf(p.Positionals[0], io), key.Text);
  // On failure only the reason is printed, never the partly decoded value.
  if (!d.Ok) throw CommandError{"check failed: " + d.Failure};
  io.WriteOut(U8(d.Value) + "\n");
  return 0;
}

// ---------------------------------------------------------------- settings-ini --out

struct TAssignment {
  // One command-line assignment as AssignmentOf splits it; Payload is the plain text before
  // encoding.
  std::u16string Section, Key, Payload;
};

bool HasLineBreak(const std::u16string& s) { return s.find_first_of(u"\r\n") != std::u16string::npos; }
// Uses the INI reader's own notion of a blank; an empty name is caught by AssignmentOf's separate
// check, not here.
bool HasOuterBlanks(const std::u16string& s) {
  return !s.empty() && (IsProfileBlank(s.front()) || IsProfileBlank(s.back()));
}

// Built by appending: GCC 12's -Wrestrict misfires on the i686 build for
// "literal" + std::string chains here.
[[noreturn]] void BadAssignment(const std::u16string& arg, const char* why) {
  std::string message = "'";
  message += U8(arg);
  message += "': ";
  message += why;
  throw UsageError{std::move(message), "settings-ini"};
}

// Splits at the first '=' and the last '.' before it: "A.B.C=x=y" gives section "A.B", key "C" and
// payload "x=y". An argument with no '=', or with no '.' before it, is refused.
TAssignment AssignmentOf(const std::u16string& arg) {
  const size_t eq = arg.find(u'=');
  const size_t dot = eq == std::u16string::npos ? std::u16string::npos : arg.rfind(u'.', eq);
  if (dot == std::u16string::npos) BadAssignment(arg, "expected SECTION.KEY=PAYLOAD");
  TAssignment a{arg.substr(0, dot), arg.substr(dot + 1, eq - dot - 1), arg.substr(eq + 1)};
  // Names the INI reader would read differently, or not at all.
  if (a.Section.empty() || a.Key.empty()) BadAssignment(arg, "empty section or key name");
  if (HasOuterBlanks(a.Section) || HasOuterBlanks(a.Key))
    BadAssignment(arg, "blanks around a section or key name are dropped by the INI reader");
  if (HasLineBreak(a.Section) || HasLineBreak(a.Key) || a.Section.find(u']') != std::u16string::npos)
    BadAssignment(arg, "a section name holds no ']' and no line break, a key name no line break");
  // A key line starting with ';' would be read as a comment, and one starting with '[' as a
  // section.
  if (a.Key.front() == u';' || a.Key.front() == u'[') BadAssignment(arg, "a key name may not begin with ';' or '['");
  if (!FitsAnsi(a.Section) || !FitsAnsi(a.Key))
    BadAssignment(arg, "a section or key name has characters that the ANSI code page lacks");
  return a;
}

// Sections and keys are matched without regard to ASCII case, as the INI reader matches them. A
// section keeps the spelling of its first appearance, so "info.A=1 INFO.B=2" writes both keys
// under "[info]".
std::string IniText(const std::vector<TAssignment>& assignments, const std::u16string& key) {
  std::vector<std::u16string> order;  // sections in order of first appearance
  std::map<std::u16string, std::vector<const TAssignment*>> bySection;
  for (const TAssignment& a : assignments) {
    std::u16string id;
    for (const std::u16string& s : order)
      if (SameTextAscii(s, a.Section)) id = s;
    if (id.empty()) {
      order.push_back(a.Section);
      id = a.Section;
    }
    // A repeated key throws before any value is encoded; the map holds pointers into assignments,
    // which stays unchanged for the whole call.
    for (const TAssignment* other : bySection[id])
      if (SameTextAscii(other->Key, a.Key))
        throw UsageError{U8(a.Section) + "." + U8(a.Key) + " given more than once (names count without regard to case)",
                         "settings-ini"};
    bySection[id].push_back(&a);
  }
  std::u16string text;
  for (const std::u16string& section : order) {
    if (!text.empty()) text += u"\r\n";
    text += u"[" + section + u"]\r\n";
    // Each payload is encoded here, so one payload that does not fit the ANSI code page stops the
    // whole file; sections are separated by an empty line, and every line ends with CR LF.
    for (const TAssignment* a : bySection[section]) text += a->Key + u"=" + EncodeValue(a->Payload, key) + u"\r\n";
  }
  // The whole text becomes ANSI bytes at once; AssignmentOf has already checked that the names
  // fit, and the values are Base64.
  return Utf16ToAnsi(text);
}

// Each problem on its own line of the error sink.
void WriteProblems(const std::vector<std::string>& problems, const std::string& lead, TAdminIO& io) {
  // lead is "warning: " under --force, or the quoted file name for --check.
  for (const std::string& problem : problems) {
    std::string line = "zrkqadmin: settings-ini: ";
    line += lead;
    line += problem;
    line += '\n';
    io.WriteErr(line);
  }
}

// Order matters: AssignmentOf and IniText throw on malformed or repeated names and on unfit
// payloads before SettingsProblems judges the content. Nothing is written unless the content
// passes too, or --force lets its problems through as warnings.
int WriteIni(const TParsedArgs& p, const std::u16string& out, TAdminIO& io) {
  if (p.Positionals.empty()) Usage(p, "missing argument: SECTION.KEY=PAYLOAD");
  TKey key;
  KeyOf(p, key, config::kSettingsKey);
  std::vector<TAssignment> assignments;
  for (const std::u16string& arg : p.Positionals) assignments.push_back(AssignmentOf(arg));
  const std::string text = IniText(assignments, key.Text);  // refuses a name given twice
  std::vector<TSettingEntry> entries;
  entries.reserve(assignments.size());
  for (const TAssignment& a : assignments) entries.push_back({a.Section, a.Key, a.Payload});
  const std::vector<std::string> problems = SettingsProblems(entries);
  // The payload copies in entries are wiped once judged; the file text holds only encrypted
  // values.
  for (TSettingEntry& e : entries) SecureZero(e.Value);
  if (!problems.empty()) {
    const bool force = p.Has(u"--force");
    WriteProblems(problems, force ? "warning: " : "", io);
    if (!force)
      throw CommandError{"\"" + U8(out) + "\" not written: " + std::to_string(problems.size()) +
                         (problems.size() == 1 ? " mistake" : " mistakes") + " (--force writes it anyway)"};
  }
  WriteOutput(out, text.data(), text.size(), io);
  return 0;
}

// ---------------------------------------------------------------- settings-ini --read

int ReadIni(const TParsedArgs& p, const std::u16string& name, TAdminIO& io) {
  // Reads the whole file before the key, then lists each section with its keys padded to the
  // longest UTF-8 name in that section; "AoCode", for example, is padded to the 17 bytes of
  // "ConnectionTimeOut".
  if (!p.Positionals.empty()) Usage(p, "unexpected argument '" + U8(p.Positionals[0]) + "' with --read");
  RefuseStandardInput(p, name);
  const std::vector<TProfileSection> sections = ReadSettingsFile(name);
  TKey key;
  KeyOf(p, key, config::kSettingsKey);
  int values = 0, failed = 0;
  std::string out;
  for (const TProfileSection& section : sections) {
    out.append("[").append(U8(section.Name)).append("]\n");  // appended: GCC 12's -Wrestrict misfires on "[" + ...
    size_t width = 0;
    for (const auto& [k, stored] : section.Values) width = std::max(width, U8(k).size());
    for (const auto& [k, stored] : section.Values) {
      const TDecodedSetting d = DecodeStoredSetting(stored, key.Text);
      ++values;
      std::string name = U8(k);
      name.resize(std::max(width, name.size()), ' ');
      // A failed line starts with '!' and shows d.Value, which is what the tool would read,
      // followed by the reason.
      out += (d.Ok ? "  " : "! ") + name + " = " + U8(d.Value);
      if (!d.Ok) {
        ++failed;
        out += "    <- check failed: " + d.Failure;
      }
      out += "\n";
    }
  }
  io.WriteOut(out);
  // The exit code is 1 only after every value has been listed, with one summary line on standard
  // error.
  if (failed == 0) return 0;
  io.WriteErr(MessagePrefix(p.Command) + std::to_string(failed) + " of " + std::to_string(values) +
              " values failed their check\n");
  return 1;
}

// ---------------------------------------------------------------- settings-ini --check

int CheckIni(const TParsedArgs& p, const std::u16string& name, TAdminIO& io) {
  // Unlike --read, --check prints no value: each problem names only the section, the key and the
  // reason.
  if (!p.Positionals.empty()) Usage(p, "unexpected argument '" + U8(p.Positionals[0]) + "' with --check");
  RefuseStandardInput(p, name);
  const std::vector<TProfileSection> sections = ReadSettingsFile(name);
  TKey key;
  KeyOf(p, key, config::kSettingsKey);
  std::vector<std::string> problems;
  std::vector<TSettingEntry> entries;
  for (const TProfileSection& section : sections) {
    for (const auto& [k, stored] : section.Values) {
      TDecodedSetting d = DecodeStoredSetting(stored, key.Text);
      if (!d.Ok) problems.push_back(U8(section.Name) + "." + U8(k) + ": check failed: " + d.Failure);
      // A value that fails its check is passed to SettingsProblems empty, with d.Ok as the entry's
      // last field; problems from decoding are listed before those from SettingsProblems.
      entries.push_back({section.Name, k, d.Ok ? d.Value : std::u16string(), d.Ok});
      // d.Value is wiped as soon as it is copied into entries, and the entries are wiped after
      // judging.
      SecureZero(d.Value);
    }
  }
  for (const std::string& problem : SettingsProblems(entries)) problems.push_back(problem);
  for (TSettingEntry& e : entries) SecureZero(e.Value);
  if (problems.empty()) {
    // The count covers every value read, and on this path all of them passed.
    io.WriteOut("\"" + U8(name) + "\": " + std::to_string(entries.size()) + " values, as the tool needs them\n");
    return 0;
  }
  WriteProblems(problems, "\"" + U8(name) + "\": ", io);
  io.WriteErr("zrkqadmin: settings-ini: \"" + U8(name) + "\": " + std::to_string(problems.size()) +
              (problems.size() == 1 ? " problem\n" : " problems\n"));
  return 1;
}

// The file options are counted so that exactly one mode runs; --force is refused with --read and
// --check.
int SettingsIniCommand(const TParsedArgs& p, TAdminIO& io) {
  const std::u16string* out = p.Value(u"--out");
  const std::u16string* in = p.Value(u"--read");
  const std::u16string* check = p.Value(u"--check");
  if ((out != nullptr) + (in != nullptr) + (check != nullptr) != 1)
    Usage(p, "give one of --out FILE, --read FILE and --check FILE");
  if (p.Has(u"--force") && out == nullptr) Usage(p, "--force goes with --out");
  if (check) return CheckIni(p, *check, io);
  return out ? WriteIni(p, *out, io) : ReadIni(p, *in, io);
}

// ---------------------------------------------------------------- dispatch

const std::vector<TCommand>& Commands() {
  // Built once, on first use; each option pair gives the option's name and whether it takes a
  // value.
  static const std::vector<TCommand> commands = {
      {"setting-encode", {{u"--key", true}}, 1, 1, "PAYLOAD", kSettingEncodeHelp, &SettingEncodeCommand},
      {"setting-decode", {{u"--key", true}}, 1, 1, "VALUE", kSettingDecodeHelp, &SettingDecodeCommand},
      {"settings-ini",
       {{u"--key", true}, {u"--out", true}, {u"--read", true}, {u"--check", true}, {u"--force", false}},
       0,
       SIZE_MAX,
       "SECTION.KEY=PAYLOAD",
       kSettingsIniHelp,
       &SettingsIniCommand},
  };
  return commands;
}

}  // namespace

// Dispatches through RunFromTable with this file's table, as RunScheduleCommand does with the
// schedule table.
std::optional<int> RunSettingsCommand(const std::vector<std::u16string>& args, TAdminIO& io) {
  return RunFromTable(Commands(), args, io);
}

}  // namespace zrkq::admin
