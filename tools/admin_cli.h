// The command-line machinery that every zrkqadmin command shares: the option parser,
// the command tables, key options and the two error kinds that RunAdmin reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/stream.h"
#include "tools/admin.h"

namespace zrkq::admin {

// A wrong command line: reported with a pointer to the command's help (the program's
// help when Command is empty).
struct UsageError {
  std::string Message;  // UTF-8
  std::string Command;
  int ExitCode = 1;  // what RunAdmin returns for it
};

// A command that could not do its work (unreadable file, failed decryption, ...).
struct CommandError {
  std::string Message;  // UTF-8, the line without its newline and without the prefix
  int ExitCode = 1;     // what RunAdmin returns for it
};

// "zrkqadmin: COMMAND: ", the start of every message of a command ("zrkqadmin: " for the
// program's own, with no command).
std::string MessagePrefix(const std::string& command);

std::string U8(std::u16string_view text);

// A file opened for reading, as every command that reads one opens it. Raises
// CommandError when it cannot be opened, and for a folder: on POSIX a folder opens for
// reading and then reads as empty, which would pass for an empty file.
std::unique_ptr<TFileStream> OpenInput(const std::u16string& path);
// The same checks for a file that another reader then opens by its name: raises the
// CommandError that OpenInput would.
void CheckReadable(const std::u16string& path);


// folder + the platform's delimiter + name.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

// A pass phrase as the stream format takes it (its UTF-8 bytes), wiped when it goes,
// also when the cipher raises.
struct TPassPhrase {
  TBytes Data;
  explicit TPassPhrase(std::u16string_view text);
  ~TPassPhrase();
  TPassPhrase(const TPassPhrase&) = delete;
  TPassPhrase& operator=(const TPassPhrase&) = delete;
};

// A new file beside path (in the same folder, under a hidden temporary name) that takes
// the place of path only when Commit is called: a reader (the tool) sees the old file or
// the whole new one, never half of it. Without Commit (an error, a failed decryption)
// the new file is removed when the object goes, and path is left as it was. Errors are
// raised as a CommandError naming path; a failed Write is reported by its count, as
// TStream's are.
class TReplacingFileStream : public TStream {
 public:
  explicit TReplacingFileStream(const std::u16string& path);
  ~TReplacingFileStream() override;
  TReplacingFileStream(const TReplacingFileStream&) = delete;
  TReplacingFileStream& operator=(const TReplacingFileStream&) = delete;

  int64_t Read(void*, int64_t) override { return 0; }  // written only
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Closes the new file and renames it over path.
  void Commit();
  const std::u16string& Path() const { return FPath; }
  // The Windows error code of the last failed write.
  uint32_t LastError() const { return FFile.LastError(); }

 private:
  std::u16string FPath;
  std::filesystem::path FTemporary;
  TFile FFile;
  bool FCommitted = false;
};

// Writes the bytes to a new file beside path and renames it over path (as
// TReplacingFileStream does). Nothing is left behind on failure, which is raised as a
// CommandError naming path.
void WriteAtomically(const std::u16string& path, const void* data, size_t size);

// "-" as a FILE argument: standard input or standard output.
inline bool IsStandardStream(const std::u16string& path) { return path == u"-"; }

// An input FILE: standard input (read whole) for "-", otherwise OpenInput.
std::unique_ptr<TStream> OpenInput(const std::u16string& path, TAdminIO& io);

// An output FILE: standard output for "-", otherwise WriteAtomically.
void WriteOutput(const std::u16string& path, const void* data, size_t size, TAdminIO& io);

// An output FILE written a piece at a time: a TReplacingFileStream, or for "-" the
// bytes held until Commit writes them to standard output (nothing is written there
// when the command fails).
class TCommandOutput {
 public:
  TCommandOutput(const std::u16string& path, TAdminIO& io);
  TStream& Stream();
  const std::u16string& Path() const { return FPath; }
  uint32_t LastError() const;
  void Commit();

 private:
  std::u16string FPath;
  TAdminIO& FIO;
  std::unique_ptr<TReplacingFileStream> FFile;
  std::unique_ptr<TMemoryStream> FMemory;
};

// A pass phrase held by the tool: wiped when it goes.
struct TKey {
  std::u16string Text;
  TKey() = default;
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  ~TKey();
};

struct TOption {
  const char16_t* Name;
  bool TakesValue;
};

struct TParsedArgs {
  std::string Command;
  std::map<std::u16string, std::u16string> Values;  // option -> value
  std::set<std::u16string> Flags;
  std::vector<std::u16string> Positionals;
  const std::u16string* Value(const std::u16string& name) const;
  bool Has(const std::u16string& flag) const { return Flags.count(flag) > 0; }
};

struct TCommand {
  const char* Name;
  std::vector<TOption> Options;
  size_t MinPositionals, MaxPositionals;
  const char* PositionalNames;  // for the "missing argument" message
  const char* Help;
  int (*Run)(const TParsedArgs&, TAdminIO&);
};

[[noreturn]] void Usage(const TParsedArgs& p, std::string message);

// "--name value", "--name=value", flags, "--" ends the options, "-" is an argument.
TParsedArgs Parse(const TCommand& command, const std::vector<std::u16string>& args);

// --key KEY or --key-name settings|log|phonebook|client-settings; without either, the
// default key, or a usage error when there is none.
void KeyOf(const TParsedArgs& p, TKey& key, const char16_t* defaultKey = nullptr);

// For a FILE that is read by its name, as the tool reads it (its INI and settings
// readers): "-" is refused with a usage error that says so.
void RefuseStandardInput(const TParsedArgs& p, const std::u16string& path);

// A number written in decimal digits alone (no sign, no blanks), at most maxDigits of
// them (9 or fewer, so that it fits); nullopt for anything else.
std::optional<uint32_t> DecimalArgument(const std::u16string& text, size_t maxDigits);

// An argument, or standard input for "-" (UTF-8, without one trailing line break).
// Input that is not UTF-8 is refused with a CommandError.
std::u16string TextOf(const std::u16string& arg, TAdminIO& io);

// Runs the command of the table that args[0] names (its --help, or the command);
// nullopt when the table has no such command. Errors are thrown for RunAdmin.
std::optional<int> RunFromTable(const std::vector<TCommand>& table, const std::vector<std::u16string>& args,
                                TAdminIO& io);

}  // namespace zrkq::admin
