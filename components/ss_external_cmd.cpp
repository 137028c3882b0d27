/*
 * Implements the portable part of TssExternalCmd: name checks, saving and restoring the caller's
 * names around a run, the error report and the text rules. Process creation and the shell calls
 * are left to the Platform functions. Each run method calls BeginRun, which clears the results and
 * copies the names, and then CheckNames; a failed check goes straight to ReportError. One
 * process-wide presenter object, swapped by SetErrorBoxPresenter, is consulted before the
 * platform's box.
 */
#include "components/ss_external_cmd.h"

#include <utility>

#include "platform/command_line.h"

namespace zrkq {
namespace {

// A function-local static, created on first use and shared by every instance.
TssExternalCmd::TErrorBoxPresenter& Presenter() {
  static TssExternalCmd::TErrorBoxPresenter presenter;
  return presenter;
}

// Only ASCII a to z are raised, so the needle must already be upper case.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

bool ContainsNoCase(std::u16string_view text, std::u16string_view upperNeedle) {
  if (upperNeedle.size() > text.size()) return false;
  // For example, "x.Exe" matches ".EXE" at i = 1, because each text character is raised before the
  // comparison.
  for (size_t i = 0; i + upperNeedle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < upperNeedle.size() && AsciiUpper(text[i + k]) == upperNeedle[k]) ++k;
    if (k == upperNeedle.size()) return true;
  }
  return false;
}

}  // namespace

TssExternalCmd::TssExternalCmd(TWindowHandle owner) : FOwner(owner), FClock(&SystemClock()) {}

TssExternalCmd::~TssExternalCmd() = default;

TssExternalCmd::TErrorBoxPresenter TssExternalCmd::SetErrorBoxPresenter(TErrorBoxPresenter presenter) {
  // std::exchange stores the new presenter and returns the old one.
  return std::exchange(Presenter(), std::move(presenter));
}

bool TssExternalCmd::IsProgramFile(std::u16string_view name) {
  return ContainsNoCase(name, u".EXE") || ContainsNoCase(name, u".COM") || ContainsNoCase(name, u".BAT") ||
         ContainsNoCase(name, u".PIF");
}

std::u16string TssExternalCmd::StripQuotes(std::u16string_view text) {
  // Only one pair is removed: `""a""` gives `"a"`, and a lone `"` stays unchanged.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
  return std::u16string(text);
}

std::u16string TssExternalCmd::BuildCommandLine(std::u16string_view program, std::u16string_view param) {
  const bool quoted = !program.empty() && program.front() == u'"';
  std::u16string line;
  // The 3 covers two quotes and the space.
  line.reserve(program.size() + param.size() + 3);
  if (!quoted) line.push_back(u'"');
  line.append(program);
  if (!quoted) line.push_back(u'"');
  line.push_back(u' ');
  line.append(param);
  return line;
}

std::u16string TssExternalCmd::SearchPathList(std::u16string_view name, std::u16string_view pathValue,
                                              char16_t separator, char16_t delimiter,
                                              const std::function<bool(const std::u16string&)>& exists) {
  // Empty entries are skipped: they would make a path at the root of the current drive.
  auto tryEntry = [&](std::u16string_view entry) -> std::u16string {
    if (entry.empty()) return {};
    std::u16string candidate(entry);
    candidate += delimiter;
    candidate += name;
    return exists(candidate) ? candidate : std::u16string();
  };
  size_t start = 0;
  for (;;) {
    const size_t end = pathValue.find(separator, start);
    // The last entry keeps a trailing delimiter, so "/usr/bin/" gives "/usr/bin//sh".
    if (end == std::u16string_view::npos) return tryEntry(pathValue.substr(start));
    std::u16string_view entry = pathValue.substr(start, end - start);
    // For example, with ':' and '/', "/bin/" becomes "/bin" and yields "/bin/sh"; an entry of "/"
    // alone becomes empty and is skipped.
    if (!entry.empty() && entry.back() == delimiter) entry.remove_suffix(1);
    std::u16string found = tryEntry(entry);
    if (!found.empty()) return found;
    start = end + 1;
  }
}

std::vector<std::u16string> TssExternalCmd::SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsCommandLineBlank(line[i])) ++i;
    if (i >= line.size()) return args;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsCommandLineBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == u'"') {
        // For example, three backslashes before a quote give one backslash and a literal quote:
        // `a\\\"b` reads as `a\"b`.
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          arg += u'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes: a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        // Backslashes that are not followed by a quote stay as written.
        arg.append(backslashes, u'\\');
        // This is checked again because the backslash run may end at a blank or at the end of the
        // line.
        if (i < line.size() && (quoted || !IsCommandLineBlank(line[i]))) arg += line[i++];
      }
    }
    // An argument made only of quotes, such as `""`, still gives an empty item.
    args.push_back(std::move(arg));
  }
}

std::u16string TssExternalCmd::ErrorMessageText() const {
  // The browser failure takes precedence over the name checks.
  if (FIENotFoundError) return u"Internet Explorer が登録されていません\r処理を中止します";
  if (ExeName.empty() && ParamFile.empty()) return u"起動するファイル名を指定してください";
  if (!ExeName.empty()) return ExeName + u"の起動に失敗しました\r処理を中止します";
  return ParamFile + u"を表示できません\r処理を中止します";
}

void TssExternalCmd::BeginRun(bool doExecute) {
  FErrCode = 0;
  FExitCode = 0;
  FLNK_OP = 0;
  FIENotFoundError = false;
  FDoExecute = doExecute;
  // The copies are taken before anything can replace the names, so RestoreNames can put back what
  // the caller set.
  Sv_ExeName = ExeName;
  Sv_ParamFile = ParamFile;
  Sv_Param = Param;
  Sv_DefDir = DefDir;
}

bool TssExternalCmd::CheckNames() {
  if (ExeName.empty() && ParamFile.empty()) {
    FErrCode = 161;  // ERROR_BAD_PATHNAME
    return false;
  }
  // Any two of the three options are invalid: {ecMaximize, ecHide} counts 2 and gives 87.
  const int shows = static_cast<int>(Options.Contains(TssExtCmdOption::ecMaximize)) +
                    static_cast<int>(Options.Contains(TssExtCmdOption::ecMinimize)) +
                    static_cast<int>(Options.Contains(TssExtCmdOption::ecHide));
  if (shows > 1) {
    FErrCode = 87;  // ERROR_INVALID_PARAMETER
    return false;
  }
  return true;
}

void TssExternalCmd::RestoreNames(bool withDefDir) {
  ExeName = Sv_ExeName;
  ParamFile = Sv_ParamFile;
  Param = Sv_Param;
  if (withDefDir) DefDir = Sv_DefDir;
}

bool TssExternalCmd::ReportError() {
  // After a shortcut was followed, the caller's names and DefDir are restored before OnError or
  // the box sees them.
  if (FLNK_OP != 0) {
    RestoreNames(true);
    FLNK_OP = 0;
  }
  // OnError replaces the report entirely; isDspErrDlg is not consulted.
  if (OnError) {
    OnError(*this);
    return false;
  }
  if (isDspErrDlg) {
    const TErrorBox box{ErrorBoxParent(), ErrorMessageText(), u"エラー"};
    if (Presenter()) Presenter()(box);
    else
      ShowErrorBox(box);
  }
  // Always false, so that callers can return it directly.
  return false;
}

bool TssExternalCmd::Execute() {
  BeginRun(true);
  if (!CheckNames()) return ReportError();
  const bool ok = PlatformExecute();
  // Unlike the shell variants, Execute restores the names only after following a shortcut, and
  // then DefDir as well.
  if (FLNK_OP != 0) {
    RestoreNames(true);
    FLNK_OP = 0;
  }
  return ok;
}

bool TssExternalCmd::ShellExecuteEx() {
  BeginRun(false);
  if (!CheckNames()) return ReportError();
  // A ParamFile alone is handed to the shell as ExeName; RestoreNames empties ExeName again
  // afterwards.
  if (ExeName.empty()) ExeName = ParamFile;
  const bool ok = PlatformShellExecute(true);
  // The document handling may have replaced the names for the run; the caller's stay.
  RestoreNames(false);
  return ok;
}

bool TssExternalCmd::ShellExecute() {
  BeginRun(false);
  if (!CheckNames()) return ReportError();
  if (ExeName.empty()) ExeName = ParamFile;
  const bool ok = PlatformShellExecute(false);
  RestoreNames(false);
  return ok;
}

}  // namespace zrkq
