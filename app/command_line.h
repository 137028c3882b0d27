// The tool's command line. Without arguments the tool shows its selection dialog, as it
// always has. With a product line it repairs that line without the dialog (the
// unattended repair of a helpdesk's management software), and its exit code tells the
// outcome (app/unattended_run.h).
//
//   ZRKQConfirmConnect.exe [/line:zora | /line:qv] [/quiet] [/ifneeded]
//   ZRKQConfirmConnect.exe /?
//
// Switches begin with "/" or "-"; names and values are compared without regard to
// ASCII letter case; a value follows its switch after ":". The arguments are split by
// the rules of CommandLineToArgvW (platform/command_line.h).
//
// Nothing here raises (beyond allocation) or touches the machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zrkq {

enum class TStartMode {
  Dialog,          // no arguments: the selection dialog
  Unattended,      // a product line named: the repair without the dialog
  Usage,           // "/?": the usage, nothing else
  BadCommandLine,  // anything else: the usage with what was wrong, nothing else
};

struct TCommandLine {
  TStartMode Mode = TStartMode::Dialog;
  bool IsZora = false;  // Unattended: the product line (true ＺＯＲＡ３クラウド, false ＱＶ３クラウド)
  // "/quiet": no window and no message box at all (the progress form stays hidden, the
  // usage is not shown). Recognised in every mode, also beside a bad switch.
  bool Quiet = false;
  // "/ifneeded" (Unattended only): no repair while the line's entry is connected and the
  // cloud network's route goes through its interface (app/repair_check.h).
  bool IfNeeded = false;
  std::u16string Error;  // BadCommandLine: what was wrong, in one line
};

// The longest argument that Error quotes whole; a longer one is cut there and ends with
// "…", so that the message box stays narrower than the screen. Control characters in it
// show as "?" (one line, whatever the argument holds).
inline constexpr size_t kQuotedArgumentLimit = 60;

// The arguments after the program name of a whole command line (GetCommandLineW).
std::vector<std::u16string> ProgramArguments(std::u16string_view commandLine);

// Reads the arguments (without the program name). No arguments: Dialog. "/?" anywhere:
// Usage. "/line:zora" or "/line:qv" (once) with or without "/quiet" and "/ifneeded":
// Unattended. Everything else is BadCommandLine: an unknown switch, a plain word, a
// product line that does not exist, the line given twice (also the same one), "/quiet"
// or "/ifneeded" without a line (the dialog's run is always asked for by someone who
// chose it), a value where none belongs.
TCommandLine ParseCommandLine(const std::vector<std::u16string>& args);

}  // namespace zrkq
