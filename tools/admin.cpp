/*
 * Entry point of the zrkqadmin support tool: the help texts, the commands for the encrypted text
 * and stream formats and for hashing, and the dispatch that turns a command line into an exit
 * code. RunAdmin hands the arguments to Dispatch. Dispatch answers help and version itself;
 * otherwise it offers the arguments to this file's command table, then to the log, settings,
 * client, support and schedule groups in turn, and the first one that knows the name runs it.
 * Commands report trouble by throwing UsageError or CommandError, and RunAdmin turns each caught
 * error into a prefixed message on standard error and an exit code.
 */
#include "tools/admin.h"

#include "tools/admin_cli.h"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <system_error>

#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/secure_zero.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "tools/admin_client.h"
#include "tools/admin_diagnose.h"
#include "tools/admin_logs.h"
#include "tools/admin_messages.h"
#include "tools/admin_schedule.h"
#include "tools/admin_settings.h"
#include "zrkq_config.h"
#include "zrkq_version.h"

namespace zrkq::admin {
namespace {

// ---------------------------------------------------------------- help texts

constexpr char kProgramHelp[] =
    "Usage: zrkqadmin COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Support tool for the encrypted text and stream formats of ZRKQConfirmConnect.\n"
    "\n"
    "Commands:\n"
    "  encrypt-text   encrypt a text into the encrypted text format (Base64)\n"
    "  decrypt-text   decrypt an encrypted text\n"
    "  encrypt-file   encrypt a file into the encrypted stream format\n"
    "  decrypt-file   decrypt a file of the encrypted stream format\n"
    "  hash-text      print the hash text of a text (MD5 of its UTF-8 bytes, hex)\n"
    "  log-decode     print the entries of application and shared error logs\n"
    "  params-pack    make the helper's encrypted parameter string of five values\n"
    "  params-unpack  read a parameter string as the helper does\n"
    "  setting-encode make a stored Setting.ini value of a payload\n"
    "  setting-decode print the payload of a stored Setting.ini value\n"
    "  settings-ini   write a whole Setting.ini, or list one with its decoded values\n"
    "  client-settings  write or read an encrypted Settings_Client.xml\n"
    "  service-check  call the web service once and compare its clock with ours\n"
    "  diagnose       check an install of the tool without changing anything\n"
    "  bundle         collect an install's decoded logs, route logs, diagnosis and\n"
    "                 versions into one zip for support\n"
    "  schedule       register, show or remove the scheduled self-repair (Windows)\n"
    "\n"
    "Run 'zrkqadmin COMMAND --help' for the options of a command, 'zrkqadmin --version'\n"
    "for the version of this build (the version of its programs) and which build it is\n"
    "(release, or a debug build with sanitizers).\n"
    "Texts on the command line and on standard input are UTF-8 (on Windows, typed\n"
    "at the console as they are). Output to a Windows console shows as typed text;\n"
    "output to a file or a pipe is UTF-8, and --json output is ASCII (other\n"
    "characters as \\uXXXX). A FILE of '-' is standard input or output.\n"
    "Errors go to standard error, as 'zrkqadmin: COMMAND: ...', with exit code 1.\n";

// Help fragments shared by the commands that take a key. They are spliced into the help literals
// by adjacent-literal concatenation and undefined once the last help text is built, so the names
// stay local to this block.
#define ZRKQ_KEY_OPTIONS                                                            \
  "  --key KEY          the pass phrase (UTF-8)\n"                                  \
  "  --key-name NAME    a built-in key of this build instead of --key: settings,\n" \
  "                     log, phonebook or client-settings\n"

#define ZRKQ_KEY_RULE "Exactly one of --key and --key-name is required. The key is never printed.\n"

#define ZRKQ_ANSI_NOTE                                                          \
  "The ANSI code page is the machine's on Windows and the build's setting on\n" \
  "other systems (CP932 unless configured otherwise).\n"

#define ZRKQ_TEXT_ARGUMENT                                                             \
  "A TEXT of '-' reads standard input, without one trailing line break (LF or\n"       \
  "CR LF): typed at a Windows console (end it with Ctrl+Z), or as UTF-8 from a file\n" \
  "or a pipe; input that is not UTF-8 is refused. Put '--' before a TEXT that\n"       \
  "begins with '-'.\n"

// The layout names described here must match LayoutOf, which makes breaks the default and maps
// each name to a TBase64FormattingOptions value.
constexpr char kEncryptTextHelp[] =
    "Usage: zrkqadmin encrypt-text (--key KEY | --key-name NAME) [--variant 1|2]\n"
    "                              [--check] [--layout none|breaks|compat] TEXT\n"
    "\n"
    "Encrypts TEXT and prints the encrypted text, with CR LF line breaks as the\n"
    "layout asks and nothing after it.\n"
    "\n" ZRKQ_KEY_OPTIONS
    "  --variant 1|2      1 (default): the text travels in the ANSI code page, as the\n"
    "                     tool's settings and logs do; 2: in UTF-8\n"
    "  --check            add check data, with which a wrong key always fails\n"
    "  --layout LAYOUT    none: one line; breaks (default): CR LF after every full\n"
    "                     line of 76 characters; compat: as breaks, and a last line\n"
    "                     of 76 characters always ends in CR LF\n"
    "\n" ZRKQ_KEY_RULE ZRKQ_ANSI_NOTE ZRKQ_TEXT_ARGUMENT
    "With variant 1 a TEXT with characters that the ANSI code page lacks is refused:\n"
    "they would come back as '?'. Use variant 2 for such a text.\n";

constexpr char kDecryptTextHelp[] =
    "Usage: zrkqadmin decrypt-text (--key KEY | --key-name NAME) [--variant 1|2]\n"
    "                              [--check] TEXT\n"
    "\n"
    "Decrypts an encrypted text in any layout (characters outside the Base64\n"
    "alphabet are skipped) and prints the plain text. Variant and --check must be\n"
    "those of the encryption. When the decryption fails (a wrong key, or not an\n"
    "encrypted text), says so on standard error and exits with 1.\n"
    "\n" ZRKQ_KEY_OPTIONS
    "  --variant 1|2      1 (default): ANSI code page; 2: UTF-8\n"
    "  --check            the text carries check data\n"
    "\n" ZRKQ_KEY_RULE ZRKQ_ANSI_NOTE ZRKQ_TEXT_ARGUMENT
    "Without --check a wrong key shows only through the padding: in about 1 case\n"
    "of 256 it gives meaningless text instead of failing.\n";

constexpr char kEncryptFileHelp[] =
    "Usage: zrkqadmin encrypt-file (--key KEY | --key-name NAME) IN OUT\n"
    "\n"
    "Encrypts the file IN into the encrypted stream format (no check data) and\n"
    "writes it to OUT, in the form in which the tool reads its encrypted files.\n"
    "Files of any size are processed a chunk at a time. OUT takes its new content\n"
    "only when all of it is written; on an error the command exits with 1 and OUT\n"
    "stays as it was. An IN of '-' reads standard input, an OUT of '-' writes to\n"
    "standard output (once all of it has been encrypted).\n"
    "\n" ZRKQ_KEY_OPTIONS "\n" ZRKQ_KEY_RULE;

constexpr char kDecryptFileHelp[] =
    "Usage: zrkqadmin decrypt-file (--key KEY | --key-name NAME) IN OUT\n"
    "\n"
    "Decrypts the encrypted stream in the file IN and writes the plain bytes to\n"
    "OUT, a chunk at a time. OUT is written only when the decryption succeeds;\n"
    "otherwise the command exits with 1 and leaves no OUT behind (an OUT that was\n"
    "there stays as it was). The format has no check data: a wrong\n"
    "key shows only through the padding, and in about 1 case of 256 gives\n"
    "meaningless bytes instead of failing. An IN of '-' reads standard input, an OUT\n"
    "of '-' writes to standard output (only when the decryption succeeds).\n"
    "\n" ZRKQ_KEY_OPTIONS "\n" ZRKQ_KEY_RULE;

constexpr char kHashTextHelp[] =
    "Usage: zrkqadmin hash-text TEXT\n"
    "\n"
    "Prints the hash text of TEXT: the MD5 digest of its UTF-8 bytes as 32\n"
    "lower-case hexadecimal digits (the check in front of Setting.ini values).\n"
    "\n" ZRKQ_TEXT_ARGUMENT;

#undef ZRKQ_KEY_OPTIONS
#undef ZRKQ_KEY_RULE
#undef ZRKQ_ANSI_NOTE
#undef ZRKQ_TEXT_ARGUMENT

// ---------------------------------------------------------------- command line

// ---------------------------------------------------------------- option values

int VariantOf(const TParsedArgs& p) {
  // No --variant means variant 1, the default the help gives. The result, minus 1, indexes the
  // first dimension of kEncrypt and kDecrypt, so only 1 and 2 may leave this function.
  const std::u16string* v = p.Value(u"--variant");
  if (!v || *v == u"1") return 1;
  if (*v == u"2") return 2;
  // Any other value goes to Usage, and no return follows it. Usage therefore has to leave by
  // throwing, because flowing off the end of a non-void function is undefined.
  Usage(p, "bad --variant '" + U8(*v) + "' (1 or 2)");
}

TBase64FormattingOptions LayoutOf(const TParsedArgs& p) {
  const std::u16string* v = p.Value(u"--layout");
  // A missing --layout means InsertLineBreaks. The names are compared exactly, so "BREAKS" or a
  // value with a trailing space ends at Usage below.
  if (!v || *v == u"breaks") return TBase64FormattingOptions::InsertLineBreaks;
  if (*v == u"none") return TBase64FormattingOptions::None;
  if (*v == u"compat") return TBase64FormattingOptions::InsertLineBreaksCompat;
  Usage(p, "bad --layout '" + U8(*v) + "' (none, breaks or compat)");
}

// A TEXT argument: the argument itself, or standard input for "-".
// ---------------------------------------------------------------- text commands

using EncryptFn = bool (*)(const std::u16string&, const std::u16string&, std::u16string&, TBase64FormattingOptions);
using DecryptFn = bool (*)(const std::u16string&, const std::u16string&, std::u16string&);

// [variant - 1][check data]
constexpr EncryptFn kEncrypt[2][2] = {
    {&TCrypto::GetEncryptedString, &TCrypto::GetEncryptedStringWithCheckData},
    {&TCrypto::GetEncryptedString2, &TCrypto::GetEncryptedStringWithCheckData2},
};
// Indexed as [variant - 1][check], with the bool check converting to 0 or 1; for example, variant
// 2 with --check picks GetDecryptedStringWithCheckData2. Both tables must keep the same shape,
// because the pair used to encrypt has to be given again to decrypt.
constexpr DecryptFn kDecrypt[2][2] = {
    {&TCrypto::GetDecryptedString, &TCrypto::GetDecryptedStringWithCheckData},
    {&TCrypto::GetDecryptedString2, &TCrypto::GetDecryptedStringWithCheckData2},
};

int EncryptTextCommand(const TParsedArgs& p, TAdminIO& io) {
  TKey key;
  // KeyOf fills key from --key or --key-name. All options are read before TextOf, so a bad option
  // is reported before anything is read from standard input.
  KeyOf(p, key);
  const int variant = VariantOf(p);
  const bool check = p.Flags.count(u"--check") > 0;
  const TBase64FormattingOptions layout = LayoutOf(p);
  // The table entry for this command admits one argument, TEXT, so Positionals[0] exists; TextOf
  // reads standard input when it is '-'.
  const std::u16string text = TextOf(p.Positionals[0], io);
  // Variant 1 carries the text in the ANSI code page: a character it lacks would come
  // back as '?', and the text encrypted would not be the one given.
  if (variant == 1 && AnsiToUtf16(Utf16ToAnsi(text)) != text)
    throw CommandError{
        "the text has characters that the ANSI code page lacks; variant 1 would turn them into '?' "
        "(use --variant 2)"};
  std::u16string encrypted;
  // Nothing is written when encryption fails, and the encrypted text is written with no line break
  // after it.
  if (!kEncrypt[variant - 1][check](text, key.Text, encrypted, layout)) throw CommandError{"encryption failed"};
  io.WriteOut(U8(encrypted));
  return 0;
}

int DecryptTextCommand(const TParsedArgs& p, TAdminIO& io) {
  TKey key;
  KeyOf(p, key);
  const int variant = VariantOf(p);
  const bool check = p.Flags.count(u"--check") > 0;
  // The text comes from the argument or from standard input, as in encrypt-text. Because the
  // decryptor skips characters outside the Base64 alphabet, a copy in any layout decrypts.
  const std::u16string encrypted = TextOf(p.Positionals[0], io);
  std::u16string text;
  // Without check data a failed decryption may still leave text behind: never show it.
  if (!kDecrypt[variant - 1][check](encrypted, key.Text, text)) throw CannotDecryptText();
  io.WriteOut(U8(text));
  return 0;
}

int HashTextCommand(const TParsedArgs& p, TAdminIO& io) {
  // HashTextOf gets the UTF-16 text, from the argument or from standard input, and the hash is
  // written with nothing after it.
  io.WriteOut(U8(HashTextOf(TextOf(p.Positionals[0], io))));
  return 0;
}

// ---------------------------------------------------------------- file commands

// The file commands stream from IN to a new file beside OUT, a chunk at a time, whatever
// the size, and put it in OUT's place only when all of it is there: a failure leaves OUT
// as it was (or absent) and nothing beside it. IN is closed before OUT is replaced: IN
// and OUT may be the same file, and on Windows the open input would refuse the rename.
int EncryptFileCommand(const TParsedArgs& p, TAdminIO& io) {
  TKey key;
  KeyOf(p, key);
  const std::u16string& inPath = p.Positionals[0];
  std::unique_ptr<TStream> in = OpenInput(inPath, io);
  // The size is read before anything is encrypted, because the length check after encryption is
  // derived from it.
  const int64_t size = in->Size();
  TCommandOutput out(p.Positionals[1], io);
  const TPassPhrase pass(key.Text);
  bool encrypted = false;
  try {
    encrypted = TCrypto::EncryptStreamCore(*in, out.Stream(), false, pass.Data);
  } catch (const EStreamError&) {
    // Failures on the output side arrive as EStreamError and are reported against OUT's path, with
    // the system reason taken from the output's last error.
    throw CannotWrite(out.Path(), SystemReason(out.LastError()));
  }
  // A read error looks like the end of the file to the cipher; the stream's length is
  // fixed by the input's, so a short one gives it away.
  const int64_t expected = static_cast<int64_t>(TCrypto::kSaltHeaderSize) + 16 * (size / 16 + 1);
  // A false result, a negative size or any other output length all count as a failed read, so OUT
  // is never replaced by a short stream.
  if (!encrypted || size < 0 || out.Stream().Position() != expected)
    throw CannotRead(inPath, "reading it or encrypting it failed");
  in.reset();
  out.Commit();
  return 0;
}

// Same steps as EncryptFileCommand, but without a length check: the plain length depends on the
// padding found in the last block, so only the core's result decides.
int DecryptFileCommand(const TParsedArgs& p, TAdminIO& io) {
  TKey key;
  KeyOf(p, key);
  const std::u16string& inPath = p.Positionals[0];
  std::unique_ptr<TStream> in = OpenInput(inPath, io);
  TCommandOutput out(p.Positionals[1], io);
  const TPassPhrase pass(key.Text);
  // This is DecryptStream's own core, called for its result: DecryptStream answers an
  // empty stream both for failure and for an encrypted empty file, and for a wrong key
  // on more than 32768 bytes of ciphertext it hands back the garbage of the chunks
  // before the failing last one (here they are in the new file, which then goes).
  bool decrypted = false;
  try {
    decrypted = TCrypto::DecryptStreamCore(*in, out.Stream(), false, pass.Data);
  } catch (const EStreamError&) {
    throw CannotWrite(out.Path(), SystemReason(out.LastError()));
  }
  // The error names IN, because the input or the key is at fault rather than OUT.
  if (!decrypted) throw CannotDecryptFile(inPath);
  in.reset();
  out.Commit();
  return 0;
}

// ---------------------------------------------------------------- dispatch

const std::vector<TOption> kKeyOptions = {{u"--key", true}, {u"--key-name", true}};

// Built once, on first call, as a function-local static. Each entry gives the name, its options
// (the bool marks the ones that take a value, such as --key but not --check), two argument counts,
// the argument names, the help text and the handler. Both counts are 1 for the TEXT commands and 2
// for IN OUT.
const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"encrypt-text",
       {{u"--key", true}, {u"--key-name", true}, {u"--variant", true}, {u"--check", false}, {u"--layout", true}},
       1,
       1,
       "TEXT",
       kEncryptTextHelp,
       &EncryptTextCommand},
      {"decrypt-text",
       {{u"--key", true}, {u"--key-name", true}, {u"--variant", true}, {u"--check", false}},
       1,
       1,
       "TEXT",
       kDecryptTextHelp,
       &DecryptTextCommand},
      {"encrypt-file", kKeyOptions, 2, 2, "IN OUT", kEncryptFileHelp, &EncryptFileCommand},
      {"decrypt-file", kKeyOptions, 2, 2, "IN OUT", kDecryptFileHelp, &DecryptFileCommand},
      {"hash-text", {}, 1, 1, "TEXT", kHashTextHelp, &HashTextCommand},
  };
  return commands;
}

int Dispatch(const std::vector<std::u16string>& args, TAdminIO& io) {
  // An empty command line is a usage error that names no command, so RunAdmin points the user to
  // the program's help.
  if (args.empty()) throw UsageError{"no command given", ""};
  const std::u16string& name = args[0];
  // Help and --version are checked before any table, so no group can take them for a command name.
  if (name == u"--help" || name == u"-h" || name == u"help") {
    io.WriteOut(kProgramHelp);
    return 0;
  }
  if (name == u"--version") {
    // Anything after --version is refused rather than ignored. The reply gives the product, the
    // version and the build kind on two lines.
    if (args.size() > 1) throw UsageError{"unexpected argument '" + U8(args[1]) + "' after --version", ""};
    io.WriteOut(std::string("zrkqadmin (") + config::kProductName + ") " + config::kVersion +
                "\nbuild: " + config::kBuildKind + "\n");
    return 0;
  }
  // Each group returns nothing when the name is not one of its commands, and the first group that
  // knows the name runs it. A name claimed by two groups would only ever reach the earlier one.
  if (const std::optional<int> code = RunFromTable(Commands(), args, io)) return *code;
  if (const std::optional<int> code = RunLogCommand(args, io)) return *code;
  if (const std::optional<int> code = RunSettingsCommand(args, io)) return *code;
  if (const std::optional<int> code = RunClientCommand(args, io)) return *code;
  if (const std::optional<int> code = RunSupportCommand(args, io)) return *code;
  if (const std::optional<int> code = RunScheduleCommand(args, io)) return *code;
  // Reached only when no group knows the name. The error carries no command, so the hint points to
  // the program's help.
  throw UsageError{"unknown command '" + U8(name) + "'", ""};
}

}  // namespace

int RunAdmin(const std::vector<std::u16string>& args, TAdminIO& io) {
  // Every message names the command it comes from; a failure is only raised once a
  // command has been found, so args[0] names it.
  const std::string prefix = MessagePrefix(args.empty() ? std::string() : U8(args[0]));
  try {
    return Dispatch(args, io);
  } catch (const UsageError& e) {
    // A usage error with no command, such as an unknown name, sends the user to the program's
    // help; any other sends them to that command's own help.
    const std::string helpCommand = e.Command.empty() ? "zrkqadmin --help" : "zrkqadmin " + e.Command + " --help";
    io.WriteErr(MessagePrefix(e.Command) + e.Message + "\nTry '" + helpCommand + "'.\n");
    // Usage and command errors carry their own exit codes, while the last two handlers fall
    // through to 1.
    return e.ExitCode;
  } catch (const CommandError& e) {
    io.WriteErr(prefix + e.Message + "\n");
    return e.ExitCode;
  } catch (const std::bad_alloc&) {
    io.WriteErr(prefix + "out of memory\n");
  } catch (const std::exception& e) {
    // zrkq::Exception (stream and platform errors) and the standard library's errors.
    io.WriteErr(prefix + e.what() + "\n");
  }
  // Reached only from the bad_alloc and std::exception handlers; exceptions of any other type
  // leave RunAdmin uncaught.
  return 1;
}

}  // namespace zrkq::admin
