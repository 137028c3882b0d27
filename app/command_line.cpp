/*
 * Turns the program's arguments into a TCommandLine. ProgramArguments drops the first split word,
 * the program name. ParseCommandLine then makes two passes. The first picks up quiet and "/?"
 * wherever they stand, so that usage and quiet win over any error. The second checks each argument
 * in order and stops at the first bad one, with an error that quotes it through Shown. ReadSwitch
 * gives views into the argument, so a TSwitch is valid only while that string lives.
 */
#include "app/command_line.h"

#include "platform/command_line.h"
#include "platform/text.h"

namespace zrkq {

namespace {

// One switch: its name and, after the first ":", its value.
struct TSwitch {
  std::u16string_view Name;
  std::u16string_view Value;
  bool HasValue = false;
};

// Accepts "/" or "-" followed by at least one character. "/line:zora" gives Name "line" and Value
// "zora". "/line" gives HasValue false. "/line:" gives HasValue true and an empty Value.
bool ReadSwitch(std::u16string_view arg, TSwitch& out) {
  if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) return false;
  arg.remove_prefix(1);
  const size_t colon = arg.find(u':');
  out.Name = arg.substr(0, colon);
  out.HasValue = colon != std::u16string_view::npos;
  out.Value = out.HasValue ? arg.substr(colon + 1) : std::u16string_view();
  return true;
}

// The argument as an error quotes it (kQuotedArgumentLimit).
std::u16string Shown(std::u16string_view arg) {
  std::u16string shown;
  for (size_t i = 0; i < arg.size(); ++i) {
    // A high surrogate followed by a low one is kept as one unit, so the cut never splits a
    // character.
    const bool pair =
        arg[i] >= 0xD800 && arg[i] <= 0xDBFF && i + 1 < arg.size() && arg[i + 1] >= 0xDC00 && arg[i + 1] <= 0xDFFF;
    // With a limit of 60, a 61-character argument keeps 60 characters plus "…". A 60-character
    // argument ends the loop whole, without "…".
    if (shown.size() + (pair ? 2 : 1) > kQuotedArgumentLimit) return shown + u"…";
    if (pair) {
      shown.append(arg.substr(i++, 2));
    } else {
      shown += arg[i] < 0x20 || arg[i] == 0x7F ? u'?' : arg[i];
    }
  }
  return shown;
}

// The line is taken by value, so a Quiet found by the first pass stays in the error result.
TCommandLine Bad(TCommandLine line, std::u16string error, std::u16string_view arg = {}) {
  line.Mode = TStartMode::BadCommandLine;
  line.Error = std::move(error) + Shown(arg);
  return line;
}

}  // namespace

std::vector<std::u16string> ProgramArguments(std::u16string_view commandLine) {
  std::vector<std::u16string> args = SplitCommandLine(commandLine);
  if (!args.empty()) args.erase(args.begin());  // the program name
  return args;
}

TCommandLine ParseCommandLine(const std::vector<std::u16string>& args) {
  TCommandLine line;
  // No arguments leave the default mode, Dialog.
  if (args.empty()) return line;
  // The quiet switch and the usage request count wherever they stand, so that a bad
  // command line given with "/quiet" shows no box either.
  bool usage = false;
  for (const std::u16string& arg : args) {
    TSwitch s;
    // "/quiet:x" is skipped here and does not set Quiet; the second pass rejects it.
    if (!ReadSwitch(arg, s) || s.HasValue) continue;
    if (SameTextAscii(s.Name, u"quiet") || SameTextAscii(s.Name, u"q")) line.Quiet = true;
    if (s.Name == u"?") usage = true;
  }
  if (usage) {
    line.Mode = TStartMode::Usage;
    return line;
  }

  bool lineGiven = false;
  for (const std::u16string& arg : args) {
    TSwitch s;
    if (!ReadSwitch(arg, s)) return Bad(line, u"不明な引数: ", arg);
    if (SameTextAscii(s.Name, u"quiet") || SameTextAscii(s.Name, u"q")) {
      if (s.HasValue) return Bad(line, u"値を取らないスイッチ: ", arg);
      continue;
    }
    if (SameTextAscii(s.Name, u"ifneeded")) {
      if (s.HasValue) return Bad(line, u"値を取らないスイッチ: ", arg);
      line.IfNeeded = true;
      continue;
    }
    if (!SameTextAscii(s.Name, u"line")) return Bad(line, u"不明なスイッチ: ", arg);
    // A second "/line" is refused even when it names the same line again.
    if (lineGiven) return Bad(line, u"製品ラインは一つだけ指定してください: ", arg);
    if (SameTextAscii(s.Value, u"zora")) {
      line.IsZora = true;
    } else if (SameTextAscii(s.Value, u"qv")) {
      line.IsZora = false;
    } else {
      return Bad(line, u"不明な製品ライン: ", arg);
    }
    lineGiven = true;
  }
  // Also reached when only "/quiet" or "/ifneeded" was given.
  if (!lineGiven) return Bad(line, u"製品ライン（/line:zora または /line:qv）がありません");
  line.Mode = TStartMode::Unattended;
  return line;
}

}  // namespace zrkq
