// zrkqadmin diagnose and bundle: the command lines, and the assembly of the bundle.
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/install_layout.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "tools/admin_cli.h"
#include "tools/admin_diagnose.h"
#include "tools/admin_messages.h"
#include "tools/log_decode.h"
#include "tools/support_platform.h"
#include "tools/zip_writer.h"
#include "zrkq_config.h"
#include "zrkq_version.h"

namespace zrkq::admin {
namespace {

// diagnose --help. A management engine reads the exit codes listed here as the verdict, and
// DiagnoseCommand returns d.Outcome() cast to int, so the numbers in this text and the TOutcome
// values must be kept in agreement.
constexpr char kDiagnoseHelp[] =
    "Usage: zrkqadmin diagnose --install DIR [--offline] [--json]\n"
    "\n"
    "Checks an install of ZRKQConfirmConnect (the folder that holds the tool) without\n"
    "changing anything on the machine, and prints one verdict per check: pass, warn,\n"
    "fail or skipped, with what was found.\n"
    "  install              the tool, ZRCON64\\ZRCON64.exe, CON7\\, CONV\\ and RouteLog\\\n"
    "  Setting.ini, Info.*, ZORA.*, KQ.*\n"
    "                       every value the tool reads, decrypted and hash-checked as\n"
    "                       the tool does; integers where the tool converts them; the\n"
    "                       VPN entry against the interface name of the route repair.\n"
    "                       AoCode, a credential, shows only whether it is set\n"
    "  Settings_Client.xml  decrypts and gives the service's endpoint\n"
    "  service              one call of Logout (no session is open, so it ends none)\n"
    "  clock                this machine's clock against the service's (the HTTP Date\n"
    "                       header of its answer): the one-time password is keyed to\n"
    "                       the minute, so 60 s or more warn and 120 s or more fail\n"
    "  phonebook ...        each encrypted phonebook decrypts and its line 1 takes the\n"
    "                       entry name\n"
    "  ras ZORA, ras KQ     whether the line's entry is connected (the connection list\n"
    "                       only: no dial, no hang-up)\n"
    "  route ZORA, route KQ whether the cloud network (/29) goes through the line's VPN\n"
    "                       interface; skipped while the VPN is not connected, when the\n"
    "                       table holds no route through it\n"
    "The host build runs no RAS and route checks (skipped: not run on this platform).\n"
    "Each check reports its own failure; a check that needs what another could not\n"
    "give is skipped with the reason.\n"
    "\n"
    "  --install DIR   the install folder\n"
    "  --offline       no network request at all: the service and clock checks are\n"
    "                  skipped, everything else is checked (for a check that a\n"
    "                  management engine runs on a schedule)\n"
    "  --json          one JSON object instead of the text: install, platform,\n"
    "                  zrkqadmin, time, passed, verdict, exitCode, counts, checks\n"
    "                  (check, verdict, detail, and remedy for a failed one)\n"
    "\n"
    "Exit codes (the verdict; the worst failure decides, warnings alone keep 0):\n"
    "  0  healthy: no check failed\n"
    "  1  the tool's repair is expected to help: the VPN entry is connected but the\n"
    "     cloud network's route does not go through it\n"
    "  2  the workstation needs an administrator: the install, Setting.ini,\n"
    "     Settings_Client.xml or a phonebook is damaged or missing, RAS cannot be\n"
    "     used, the service does not answer, or the clock is off by 120 s or more\n"
    "  3  the check could not run: DIR is no install folder, bad arguments, or a\n"
    "     check broke down\n";

// bundle --help. What it promises describes what BundleCommand and DecodedLogs do: decoded and
// redacted logs, the refusal of an --out inside the install, '-' for standard output, and exit 0
// whatever the diagnosis found. A change to one of these must change this text as well.
constexpr char kBundleHelp[] =
    "Usage: zrkqadmin bundle --install DIR --out FILE.zip\n"
    "\n"
    "Collects what support needs from an install into one zip file:\n"
    "  diagnosis.txt, diagnosis.json  the diagnosis (zrkqadmin diagnose)\n"
    "  application-log.txt   the decoded application log (ErrorLog\\ZRKQConnect.log and\n"
    "                        ZR3CLDError.old)\n"
    "  shared-error-log.txt  the decoded shared error log of the helper (ZRCON64.log and\n"
    "                        ZRCON64.old under %PROGRAMDATA%\\Morvane\\Common\\ErrorLog\n"
    "                        and beside the helper)\n"
    "  RouteLog/...          the route logs of the last route repair, as they are\n"
    "  versions.txt          the versions of ZRKQConfirmConnect.exe, ZRCON64.exe (their\n"
    "                        version resources) and zrkqadmin, and the Windows version\n"
    "  contents.txt          the members and where each came from\n"
    "The bundle holds no key, no password, no one-time password and no encrypted file:\n"
    "the logs are decoded, and a text in them that looks encrypted (a quoted parameter\n"
    "string) is replaced by a note of its length.\n"
    "\n"
    "  --install DIR   the install folder\n"
    "  --out FILE.zip  the zip to write; not inside the install folder. It is written\n"
    "                  to a temporary name beside FILE.zip and renamed when complete.\n"
    "                  '-' writes the zip to standard output.\n"
    "\n"
    "Exits with 0 when the zip was written (whatever the diagnosis found), otherwise 1.\n";

// The --install folder as given.
std::u16string InstallOf(const TParsedArgs& p) {
  // Value gives null when --install is absent, and an empty value is handled the same way, as a
  // missing folder.
  const std::u16string* install = p.Value(u"--install");
  if (!install || install->empty()) Usage(p, "give --install DIR");
  return *install;
}

// Checks the install with this process's access to the machine. --offline only sets Offline, so
// the service and clock checks are skipped. The verdict is returned as the exit code, not the 0 or
// 1 of the other commands.
int DiagnoseCommand(const TParsedArgs& p, TAdminIO& io) {
  TDiagnoseMachine machine = TDiagnoseMachine::OfProcess();
  machine.Offline = p.Has(u"--offline");
  const TDiagnosis d = Diagnose(InstallOf(p), machine);
  io.WriteOut(p.Has(u"--json") ? DiagnosisJson(d) : DiagnosisText(d));
  return static_cast<int>(d.Outcome());
}

// ---------------------------------------------------------------- bundle

struct TCapture : TAdminIO {
  // Collects everything DecodeLogFiles writes so that the bundle can store it as a member.
  // ReadAllInput gives nothing because only file paths are passed here.
  std::string Out, Err;
  void WriteOut(std::string_view b) override { Out += b; }
  void WriteErr(std::string_view b) override { Err += b; }
  std::string ReadAllInput() override { return {}; }
};

// The decoded logs of the files that exist (log-decode with the log key); a note when
// none does.
std::string DecodedLogs(const std::vector<std::u16string>& candidates, const std::string& none, std::string& contents) {
  // Keeps only the candidates that exist and lists each in contents.txt as a source. For example,
  // with ZRKQConnect.log present and ZR3CLDError.old absent, only the .log is decoded and one
  // "from" line is added.
  std::vector<std::u16string> files;
  for (const std::u16string& file : candidates) {
    if (FileExists(file)) {
      files.push_back(file);
      contents += "    from " + U8(file) + "\n";
    }
  }
  // With no file at all, contents.txt and the member both get the note, so the member is never
  // empty.
  if (files.empty()) {
    contents += "    (" + none + ")\n";
    return none + "\n";
  }
  TCapture capture;
  // Decoded as text with the built-in log key. The exit code is ignored because a file that cannot
  // be read leaves its message in capture.Err, which is appended after a blank line.
  DecodeLogFiles(files, config::kLogKey, false, capture);
  // The redaction covers the error text too, so a quoted parameter string in either stream is
  // replaced by its length.
  return RedactEncryptedTexts(capture.Out + (capture.Err.empty() ? "" : "\n" + capture.Err));
}

// Builds the candidates in order: the ProgramData folder first, only when PROGRAMDATA is set and
// not empty, then the helper folder. Each folder gives .log then .old, so there are at most four
// paths, which DecodedLogs filters by existence.
std::vector<std::u16string> SharedLogFiles(const std::u16string& install) {
  std::vector<std::u16string> folders;
  const std::u16string programData = GetEnvironmentValue(u"PROGRAMDATA");
  if (!programData.empty())
    folders.push_back(JoinPath(JoinPath(JoinPath(programData, u"Morvane"), u"Common"), u"ErrorLog"));
  folders.push_back(JoinPath(install, kHelperFolder));
  std::vector<std::u16string> files;
  for (const std::u16string& folder : folders)
    for (const char16_t* name : {u"ZRCON64.log", u"ZRCON64.old"}) files.push_back(JoinPath(folder, name));
  return files;
}

// Sizes one buffer from Size() and reads it whole. On any std::exception, ok stays false and the
// exception's text is returned in place of the bytes, for the caller to record as the reason.
std::string ReadWholeFile(const std::u16string& path, bool& ok) {
  ok = false;
  try {
    TFileStream in(path, TFileMode::fmOpenRead);
    std::string bytes(static_cast<size_t>(in.Size()), '\0');
    in.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    ok = true;
    return bytes;
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Works in this order: validate --out, run the diagnosis, decode the logs, copy the route logs,
// record the versions, and add contents.txt last. Then it finishes the zip and writes it in one
// piece.
int BundleCommand(const TParsedArgs& p, TAdminIO& io) {
  const std::u16string install = InstallOf(p);
  const std::u16string* outArg = p.Value(u"--out");
  if (!outArg || outArg->empty()) Usage(p, "give --out FILE.zip");
  const std::u16string& out = *outArg;
  // Nothing is written into the install folder, which the tool trusts and runs from.
  // The folders are compared as the objects they are, not by their names (a prefix such
  // as \\?\, a trailing dot or a link would pass any comparison of names); the zip's
  // folder is held from here on and written by its final path. "-" is standard output.
  const std::unique_ptr<TOutputFolder> outFolder =
      IsStandardStream(out) ? nullptr : std::make_unique<TOutputFolder>(out);
  // A folder that cannot be opened ends the command before any diagnosis runs.
  if (outFolder && !outFolder->IsOpen())
    throw CannotWrite(out, "its folder cannot be opened: " + SystemReason(outFolder->Error()));
  // Filled only by PlaceAgainst, and reported only in the Unknown case.
  uint32_t placeError = 0;
  // Standard output has no folder and counts as Outside. Unknown, where the comparison itself
  // failed, is refused just like Inside.
  switch (outFolder ? outFolder->PlaceAgainst(install, placeError) : TOutputFolder::TPlace::Outside) {
    case TOutputFolder::TPlace::Inside:
      throw CommandError{"the bundle cannot be written inside the install folder \"" + U8(install) +
                         "\": give an --out elsewhere"};
    case TOutputFolder::TPlace::Unknown:
      throw CommandError{"cannot tell whether \"" + U8(out) + "\" is inside the install folder \"" + U8(install) +
                         "\" (" + SystemReason(placeError) + "): give an --out elsewhere"};
    case TOutputFolder::TPlace::Outside: break;
  }

  // One clock reading gives both the time in contents.txt and the modification time of every
  // member.
  const TLocalTime now = SystemClock().Now();
  const TZipTime time{now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second};
  TZipWriter zip;
  std::string contents = "Support bundle of " + U8(install) + ", made " + U8(FormatTimestamp(now)) + " by zrkqadmin " +
                         config::kVersion + " (" + PlatformName() + ")\n\n";

  // Not offline: the bundle's diagnosis includes the service and clock checks. Its verdict reaches
  // only contents.txt and the final message, never the exit code.
  const TDiagnosis d = Diagnose(install, TDiagnoseMachine::OfProcess());
  zip.Add("diagnosis.txt", DiagnosisText(d), time);
  zip.Add("diagnosis.json", DiagnosisJson(d), time);
  contents += "diagnosis.txt, diagnosis.json\n    zrkqadmin diagnose --install (" +
              std::string(d.Passed() ? "passed" : "not passed") + ")\n";

  const std::u16string logFolder = JoinPath(install, kLogFolderName);
  // The logs are read in this system's ANSI code page: a log written under another one
  // is read again with log-decode --codepage.
  contents +=
      "the logs are decoded in code page " + std::to_string(AnsiCodePage()) + " (the ANSI code page of this system)\n";
  contents += "application-log.txt\n";
  zip.Add("application-log.txt",
          DecodedLogs({JoinPath(logFolder, kLogFileName), JoinPath(logFolder, kLogBackupName)},
                      "no application log: a run without failures leaves none", contents),
          time);
  contents += "shared-error-log.txt\n";
  zip.Add("shared-error-log.txt",
          DecodedLogs(SharedLogFiles(install), "no shared error log of the helper was found", contents), time);

  // Subfolders are skipped, so the copy is flat. With no file listed, the "none" note below is
  // written.
  std::vector<TFindEntry> routeLogs;
  const std::u16string routeFolder = JoinPath(install, kRouteLogFolderName);
  FindEntries(routeFolder, u"*", routeLogs);
  contents += "RouteLog/\n";
  bool anyRouteLog = false;
  for (const TFindEntry& e : routeLogs) {
    if (e.IsDirectory()) continue;
    bool ok = false;
    // A file that cannot be read is still listed with its reason and still counts for anyRouteLog,
    // but it is not added to the zip.
    const std::string bytes = ReadWholeFile(JoinPath(routeFolder, e.Name), ok);
    if (ok) zip.Add("RouteLog/" + U8(e.Name), bytes, time);
    contents += "    " + U8(e.Name) + (ok ? "" : ": cannot be read: " + bytes) + "\n";
    anyRouteLog = true;
  }
  if (!anyRouteLog) contents += "    (none: no route repair has run, or RouteLog\\ is missing)\n";

  // Names are padded to one column. For each program, the version text comes from its version
  // resource.
  std::string versions =
      "ZRKQConfirmConnect.exe  " + ProgramVersionText(JoinPath(install, kToolName)) + "\n" +
      "ZRCON64\\ZRCON64.exe     " + ProgramVersionText(JoinPath(JoinPath(install, kHelperFolder), kHelperName)) + "\n" +
      "zrkqadmin               " + config::kVersion + "\n" + "operating system        " + OperatingSystemText() + "\n";
  zip.Add("versions.txt", versions, time);
  contents += "versions.txt\n";
  // Added last because every earlier step appends to contents.
  zip.Add("contents.txt", contents, time);

  // Counted before Finish, which consumes the writer. The count is six fixed members plus one per
  // readable route log; for example, two readable route logs give 8.
  const size_t members = zip.Count();
  const std::string archive = std::move(zip).Finish();
  // With '-' the archive alone goes to standard output, with no status line, so that the stream
  // holds nothing but the zip.
  if (!outFolder) {
    io.WriteOut(archive);  // the zip alone
    return 0;
  }
  WriteAtomically(outFolder->FinalFilePath(), archive.data(), archive.size());
  // The diagnosis verdict only changes this message; the command still returns 0.
  io.WriteOut("wrote " + U8(out) + " (" + std::to_string(members) + " files); diagnosis " +
              (d.Passed() ? "passed" : "not passed: see diagnosis.txt") + "\n");
  return 0;
}

// The table RunFromTable dispatches on, built once on first use.
const std::vector<TCommand>& Commands() {
  static const std::vector<TCommand> commands = {
      {"diagnose",
       {{u"--install", true}, {u"--offline", false}, {u"--json", false}},
       0,
       0,
       "",
       kDiagnoseHelp,
       &DiagnoseCommand},
      {"bundle", {{u"--install", true}, {u"--out", true}}, 0, 0, "", kBundleHelp, &BundleCommand},
  };
  return commands;
}

}  // namespace

std::optional<int> RunSupportCommand(const std::vector<std::u16string>& args, TAdminIO& io) {
  // Only diagnose gets its exit codes rewritten. Bundle and unknown commands pass straight through
  // and keep their own codes.
  if (args.empty() || args[0] != u"diagnose") return RunFromTable(Commands(), args, io);
  // An engine reads diagnose's exit code as the verdict: a command line it does not
  // understand, or a diagnosis that breaks down, must not read as one (1 would start a
  // repair).
  constexpr int kNotRun = static_cast<int>(TOutcome::CheckNotRun);
  // UsageError and CommandError are rethrown unchanged except for ExitCode, so their messages
  // still reach the error sink. bad_alloc must be caught before std::exception, which it derives
  // from, to give its fixed message. Any other std::exception becomes a CommandError carrying its
  // text.
  try {
    return RunFromTable(Commands(), args, io);
  } catch (UsageError& e) {
    e.ExitCode = kNotRun;
    throw;
  } catch (CommandError& e) {
    e.ExitCode = kNotRun;
    throw;
  } catch (const std::bad_alloc&) {
    throw CommandError{"out of memory", kNotRun};
  } catch (const std::exception& e) {
    throw CommandError{e.what(), kNotRun};
  }
}

}  // namespace zrkq::admin
