/*
 * Implements the command-line plumbing that zrkqadmin commands share: a table lookup that sends
 * args[0] to a command, an option parser that splits the rest into flags, values and positionals,
 * and helpers that resolve keys, numbers and text. Inputs are opened by name through OpenInput or
 * read whole from standard input for "-". Outputs go through TReplacingFileStream, which writes a
 * randomly named temporary beside the target and renames it over the target only on Commit, or for
 * "-" through a memory buffer written to standard output on Commit. Pass phrases and text read
 * from standard input are wiped with SecureZero once copied. Failures are thrown as UsageError or
 * CommandError for RunAdmin to report.
 */
#include "tools/admin_cli.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "platform/file.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "tools/admin_messages.h"
#include "webservice/xml_precheck.h"
#include "zrkq_config.h"

namespace zrkq::admin {

std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

std::string MessagePrefix(const std::string& command) {
  return command.empty() ? "zrkqadmin: " : "zrkqadmin: " + command + ": ";
}

void CheckReadable(const std::u16string& path) {
  std::error_code ec;
  // The error code is ignored: a path that cannot be examined counts as no folder here, and the
  // open below then reports its own reason.
  if (std::filesystem::is_directory(std::filesystem::path(path), ec)) throw CannotRead(path, kIsFolderReason);
  uint32_t error = 0;
  // The file is opened only as a probe for the system's reason; the stream that reads it is opened
  // separately.
  TFile file = TFile::Open(path, TFileAccess::Read, TFileShare::ReadWrite, TFileDisposition::OpenExisting, error);
  if (!file.IsOpen()) throw CannotRead(path, SystemReason(error));
}

std::unique_ptr<TFileStream> OpenInput(const std::u16string& path) {
  CheckReadable(path);
  try {
    return std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
  } catch (const EStreamError&) {
    // Gone or locked since the check: the system's reason of a second try.
    uint32_t error = 0;
    // This second open is made only for its error code; its result is dropped.
    TFile::Open(path, TFileAccess::Read, TFileShare::ReadWrite, TFileDisposition::OpenExisting, error);
    throw CannotRead(path, SystemReason(error));
  }
}

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) { return folder + kPathDelim + name; }

TPassPhrase::TPassPhrase(std::u16string_view text) {
  // The temporary UTF-8 copy is wiped once its bytes are in Data, so the pass phrase is left only
  // in Data, which the destructor wipes.
  std::string utf8 = Utf16ToUtf8(text);
  Data.assign(utf8.begin(), utf8.end());
  SecureZero(utf8.data(), utf8.size());
}

TPassPhrase::~TPassPhrase() { SecureZero(Data); }

namespace {

// Eight lowercase hex digits, each drawn from std::random_device, such as "3fa0c91e": 16^8
// possible names.
std::u16string RandomSuffix() {
  std::random_device rd;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string s;
  for (int i = 0; i < 8; ++i) s += kHex[rd() % 16];
  return s;
}

}  // namespace

TReplacingFileStream::TReplacingFileStream(const std::u16string& path) : FPath(path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (fs::is_directory(target, ec)) throw CannotWrite(path, kIsFolderReason);
  // A bare name such as "out.bin" has no parent path, so the temporary goes in the current folder,
  // beside it.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(u".");
  // A name of our own that nobody else holds: CreateNew fails on anything already there,
  // a link planted under that name included.
  uint32_t error = 0;
  // Up to ten names are tried. Only a name that is already taken leads to another try. Any other
  // failure ends the loop at once, and error keeps the last system code for the message.
  for (int attempt = 0; attempt < 10 && !FFile.IsOpen(); ++attempt) {
    std::u16string name(1, u'.');  // appended: GCC 12 sees a false overlap in operator+ (-Wrestrict)
    // For "/x/settings.xml" the temporary is "/x/.settings.xml.<8 hex>.tmp", in the same folder as
    // the target so the rename in Commit stays within one file system.
    name.append(target.filename().u16string()).append(u".").append(RandomSuffix()).append(u".tmp");
    FTemporary = folder / name;
    FFile =
        TFile::Open(FTemporary.u16string(), TFileAccess::Write, TFileShare::None, TFileDisposition::CreateNew, error);
    if (error != kErrorFileExists && error != kErrorAlreadyExists) break;
  }
  if (!FFile.IsOpen()) throw CannotWrite(path, "cannot create a file in its folder: " + SystemReason(error));
}

TReplacingFileStream::~TReplacingFileStream() {
  // After Commit the temporary has become path, so it must not be removed.
  if (FCommitted) return;
  FFile.Close();
  std::error_code ec;
  // Removal errors are kept in ec, because a destructor must not throw.
  std::filesystem::remove(FTemporary, ec);
}

int64_t TReplacingFileStream::Write(const void* buffer, int64_t count) {
  // After Commit, or with no open file, nothing is written and the count of 0 reports the failure.
  if (FCommitted || !FFile.IsOpen()) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Writes go in pieces of at most 0x40000000 bytes so each count fits in uint32_t; a 3 GiB
    // buffer takes three calls.
    const auto n = static_cast<uint32_t>(std::min<int64_t>(count - done, 0x40000000));
    // A failed piece stops the loop, and only the bytes written before it are counted; the caller
    // compares the count and reads LastError.
    if (!FFile.Write(p + done, n)) break;
    done += n;
  }
  return done;
}

int64_t TReplacingFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t position = -1;
  // Maps beginning, current and end to 0, 1 and 2 for FFile.Seek.
  const int from = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? 1 : 2;
  if (FCommitted || !FFile.IsOpen() || !FFile.Seek(offset, from, position)) return -1;
  return position;
}

void TReplacingFileStream::Commit() {
  FFile.Close();
  std::error_code ec;
  std::filesystem::rename(FTemporary, std::filesystem::path(FPath), ec);
  // On failure FCommitted stays false, so the destructor removes the temporary and path is left as
  // it was.
  if (ec) throw CannotWrite(FPath, "cannot replace it: " + ErrorCodeReason(ec));
  FCommitted = true;
}

void WriteAtomically(const std::u16string& path, const void* data, size_t size) {
  TReplacingFileStream out(path);
  // A short count means a failed write; the throw unwinds out, whose destructor removes the
  // temporary.
  if (out.Write(data, static_cast<int64_t>(size)) != static_cast<int64_t>(size))
    throw CannotWrite(path, SystemReason(out.LastError()));
  out.Commit();
}

std::unique_ptr<TStream> OpenInput(const std::u16string& path, TAdminIO& io) {
  if (!IsStandardStream(path)) return OpenInput(path);
  const std::string bytes = io.ReadAllInput();
  // Standard input is read whole into memory, so the command reads it through a stream as it would
  // read a file.
  return std::make_unique<TMemoryStream>(TBytes(bytes.begin(), bytes.end()));
}

void RefuseStandardInput(const TParsedArgs& p, const std::u16string& path) {
  if (IsStandardStream(path))
    Usage(p, "this file cannot be standard input ('-'): it is read by its name, as the tool reads it; give the file");
}

void WriteOutput(const std::u16string& path, const void* data, size_t size, TAdminIO& io) {
  // Standard output gets the bytes directly: there is no temporary and nothing to commit.
  if (IsStandardStream(path)) io.WriteOut(std::string_view(static_cast<const char*>(data), size));
  else
    WriteAtomically(path, data, size);
}

TCommandOutput::TCommandOutput(const std::u16string& path, TAdminIO& io) : FPath(path), FIO(io) {
  if (IsStandardStream(path)) {
    FMemory = std::make_unique<TMemoryStream>();
    // The held bytes are wiped when the buffer is released, and they reach standard output only at
    // Commit, so a failed command prints none of them.
    FMemory->SetWipeOnRelease(true);
  } else {
    // This may throw CommandError before the command has written anything.
    FFile = std::make_unique<TReplacingFileStream>(path);
  }
}

TStream& TCommandOutput::Stream() {
  if (FFile) return *FFile;
  return *FMemory;
}

// Output held in memory has no system error, so 0 is returned.
uint32_t TCommandOutput::LastError() const { return FFile ? FFile->LastError() : 0; }

void TCommandOutput::Commit() {
  if (FFile) {
    FFile->Commit();
    return;
  }
  FIO.WriteOut(
      std::string_view(reinterpret_cast<const char*>(FMemory->Memory()), static_cast<size_t>(FMemory->Size())));
}

TKey::~TKey() { SecureZero(Text); }

// Returns nullptr when the option was not given; "--key=" gives an empty string, which is distinct
// from absent.
const std::u16string* TParsedArgs::Value(const std::u16string& name) const {
  const auto it = Values.find(name);
  return it == Values.end() ? nullptr : &it->second;
}

// p.Command goes with the error so the message can point to that command's help.
void Usage(const TParsedArgs& p, std::string message) { throw UsageError{std::move(message), p.Command}; }

TParsedArgs Parse(const TCommand& command, const std::vector<std::u16string>& args) {
  TParsedArgs p;
  p.Command = command.Name;
  bool optionsEnded = false;
  // args[0] is the command name, so parsing starts at 1.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    // A bare "-", an empty argument, anything not starting with '-', and everything after "--" are
    // positionals: "a -- --url" gives the positionals a and --url.
    if (optionsEnded || arg == u"-" || arg.empty() || arg[0] != u'-') {
      p.Positionals.push_back(arg);
      continue;
    }
    if (arg == u"--") {
      optionsEnded = true;
      continue;
    }
    // Single-dash forms such as "-x" are refused, because only long options exist.
    if (arg.size() < 3 || arg[1] != u'-') Usage(p, "unknown option '" + U8(arg) + "'");
    const size_t eq = arg.find(u'=');
    // "--out=f.bin" gives the name "--out" and the value "f.bin"; without '=', substr(0, npos)
    // takes the whole argument as the name.
    const std::u16string name = arg.substr(0, eq);
    const TOption* option = nullptr;
    for (const TOption& o : command.Options)
      if (name == o.Name) option = &o;
    if (!option) Usage(p, "unknown option '" + U8(name) + "'");
    // Repeats are refused for flags and valued options alike, so a later value never silently
    // replaces an earlier one.
    if (p.Values.count(name) || p.Flags.count(name)) Usage(p, "option " + U8(name) + " given more than once");
    if (!option->TakesValue) {
      if (eq != std::u16string::npos) Usage(p, "option " + U8(name) + " takes no value");
      p.Flags.insert(name);
      continue;
    }
    if (eq != std::u16string::npos) {
      p.Values[name] = arg.substr(eq + 1);
    } else {
      // With "--out f.bin" the next argument is the value even when it starts with '-', and ++i
      // skips past it.
      if (i + 1 >= args.size()) Usage(p, "option " + U8(name) + " needs a value");
      p.Values[name] = args[++i];
    }
  }
  if (p.Positionals.size() < command.MinPositionals)
    Usage(p, std::string("missing argument: ") + command.PositionalNames);
  if (p.Positionals.size() > command.MaxPositionals)
    Usage(p, "unexpected argument '" + U8(p.Positionals[command.MaxPositionals]) + "'");
  return p;
}

void KeyOf(const TParsedArgs& p, TKey& key, const char16_t* defaultKey) {
  const std::u16string* text = p.Value(u"--key");
  const std::u16string* name = p.Value(u"--key-name");
  // The checks run in order: both options together, then --key, then the default, then the
  // built-in names.
  if (text && name) Usage(p, "give either --key or --key-name, not both");
  if (text) {
    key.Text = *text;
    return;
  }
  if (!name) {
    if (!defaultKey) Usage(p, "a key is required: --key KEY or --key-name NAME");
    key.Text = defaultKey;
    return;
  }
  static const std::array<std::pair<const char16_t*, const char16_t*>, 4> kBuiltIn{{
      {u"settings", config::kSettingsKey},
      {u"log", config::kLogKey},
      {u"phonebook", config::kPhonebookKey},
      {u"client-settings", config::kClientSettingsKey},
  }};
  // Names match exactly and case-sensitively; "Settings" is unknown.
  for (const auto& [keyName, value] : kBuiltIn)
    if (*name == keyName) {
      key.Text = value;
      return;
    }
  Usage(p, "unknown key name '" + U8(*name) + "' (settings, log, phonebook or client-settings)");
}

std::optional<uint32_t> DecimalArgument(const std::u16string& text, size_t maxDigits) {
  // With maxDigits of 9 the largest value is 999999999, within uint32_t. "042" gives 42; "+4", "4
  // 2" and "" give nullopt.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint32_t n = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - u'0');
  }
  return n;
}

std::u16string TextOf(const std::u16string& arg, TAdminIO& io) {
  if (arg != u"-") return arg;
  std::string bytes = io.ReadAllInput();
  // Only one line break is removed: "pw\r\n" gives "pw", and "pw\n\n" gives "pw\n".
  if (bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
  else if (bytes.ends_with('\n'))
    bytes.pop_back();
  // A text in another encoding would be hashed or encrypted as something else, silently.
  if (!IsValidUtf8(bytes)) {
    SecureZero(bytes.data(), bytes.size());
    throw CommandError{"standard input is not UTF-8 text: give the text as UTF-8 (or type it at the console)"};
  }
  std::u16string text = Utf8ToUtf16(bytes);
  // The UTF-8 copy is wiped once converted; wiping the returned text is left to the caller.
  SecureZero(bytes.data(), bytes.size());
  return text;
}

namespace {

// "--help" or "-h" before "--" wins over every other argument, even invalid ones, because
// RunFromTable checks it before Parse. After "--" they are ordinary positionals.
bool AsksForHelp(const std::vector<std::u16string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == u"--") return false;
    if (args[i] == u"--help" || args[i] == u"-h") return true;
  }
  return false;
}

}  // namespace

std::optional<int> RunFromTable(const std::vector<TCommand>& table, const std::vector<std::u16string>& args,
                                TAdminIO& io) {
  if (args.empty()) return std::nullopt;
  for (const TCommand& command : table) {
    // The table's UTF-8 name is converted to UTF-16 for an exact comparison.
    if (args[0] != Utf8ToUtf16(command.Name)) continue;
    if (AsksForHelp(args)) {
      io.WriteOut(command.Help);
      return 0;
    }
    return command.Run(Parse(command, args), io);
  }
  // nullopt, for empty args or an unknown name, leaves the decision to the caller.
  return std::nullopt;
}

}  // namespace zrkq::admin
