// The tool's command line: the arguments after the program name, and what they ask for.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/unattended_run.h"
#include "platform/text.h"

namespace zrkq {
namespace {

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

TEST(ProgramArguments, ProgramNameAsTheLoaderTakesItTheRestAsTheRuntimeSplitsIt) {
  const struct {
    std::u16string CommandLine;
    std::vector<std::u16string> Args;
  } cases[] = {
      {u"ZRKQConfirmConnect.exe", {}},
      {u"\"C:\\Program Files (x86)\\ZRKQConfirmConnect\\ZRKQConfirmConnect.exe\"", {}},
      {u"\"C:\\Program Files (x86)\\ZRKQ\\ZRKQConfirmConnect.exe\"   ", {}},
      {u"\"C:\\Program Files (x86)\\ZRKQ\\ZRKQConfirmConnect.exe\" /line:qv /quiet", {u"/line:qv", u"/quiet"}},
      // The name ends at its closing quote, backslashes or not; nothing follows it.
      {u"\"C:\\a b\\\"/line:zora", {u"/line:zora"}},
      {u"C:\\tool\\ZRKQConfirmConnect.exe\t-LINE:ZORA", {u"-LINE:ZORA"}},
      // The arguments by the C runtime's rules: quotes group, \" is a quote.
      {u"tool \"/line:zora\" \"a b\" x\\\"y", {u"/line:zora", u"a b", u"x\"y"}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramArguments(c.CommandLine), c.Args) << U8(c.CommandLine);
}

TEST(ParseCommandLine, WhatTheArgumentsAskFor) {
  const struct {
    std::vector<std::u16string> Args;
    TStartMode Mode;
    bool IsZora;
    bool Quiet;
  } cases[] = {
      {{}, TStartMode::Dialog, false, false},
      {{u"/line:zora"}, TStartMode::Unattended, true, false},
      {{u"/line:qv"}, TStartMode::Unattended, false, false},
      {{u"-Line:QV", u"/QUIET"}, TStartMode::Unattended, false, true},
      {{u"/q", u"/line:ZoRa"}, TStartMode::Unattended, true, true},
      {{u"/quiet", u"/line:zora", u"-quiet"}, TStartMode::Unattended, true, true},
      {{u"/?"}, TStartMode::Usage, false, false},
      {{u"-?"}, TStartMode::Usage, false, false},
      {{u"/line:zora", u"/?"}, TStartMode::Usage, true, false},
      {{u"/bogus", u"/?", u"/quiet"}, TStartMode::Usage, false, true},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.Args) name.append(U8(a)).append(" ");
    SCOPED_TRACE(name);
    const TCommandLine line = ParseCommandLine(c.Args);
    EXPECT_EQ(line.Mode, c.Mode);
    if (c.Mode == TStartMode::Unattended) {
      EXPECT_EQ(line.IsZora, c.IsZora);
    }
    EXPECT_EQ(line.Quiet, c.Quiet);
    EXPECT_FALSE(line.IfNeeded);
    EXPECT_TRUE(line.Error.empty());
  }
}

// "/ifneeded" goes with a line, quiet or not; it changes nothing else.
TEST(ParseCommandLine, IfNeededGoesWithALine) {
  const struct {
    std::vector<std::u16string> Args;
    bool IsZora;
    bool Quiet;
  } cases[] = {
      {{u"/line:zora", u"/quiet", u"/ifneeded"}, true, true},
      {{u"-IFNEEDED", u"/line:qv"}, false, false},
      {{u"/ifneeded", u"/q", u"/line:qv", u"/ifneeded"}, false, true},
  };
  for (const auto& c : cases) {
    const TCommandLine line = ParseCommandLine(c.Args);
    EXPECT_EQ(line.Mode, TStartMode::Unattended) << U8(c.Args[0]);
    EXPECT_TRUE(line.IfNeeded);
    EXPECT_EQ(line.IsZora, c.IsZora);
    EXPECT_EQ(line.Quiet, c.Quiet);
  }
}

// Whatever is not understood asks for nothing but the usage and says what was wrong;
// "/quiet" among it still keeps the box away.
TEST(ParseCommandLine, BadCommandLines) {
  const struct {
    std::vector<std::u16string> Args;
    std::u16string Error;
    bool Quiet;
  } cases[] = {
      {{u"/bogus"}, u"不明なスイッチ: /bogus", false},
      {{u"--line:zora"}, u"不明なスイッチ: --line:zora", false},
      {{u"zora"}, u"不明な引数: zora", false},
      {{u""}, u"不明な引数: ", false},
      {{u"/"}, u"不明な引数: /", false},
      {{u"/line:kq"}, u"不明な製品ライン: /line:kq", false},
      {{u"/line"}, u"不明な製品ライン: /line", false},
      {{u"/line:"}, u"不明な製品ライン: /line:", false},
      {{u"/line:ＺＯＲＡ"}, u"不明な製品ライン: /line:ＺＯＲＡ", false},
      {{u"/line:zora", u"/line:qv"}, u"製品ラインは一つだけ指定してください: /line:qv", false},
      {{u"/line:qv", u"/line:qv"}, u"製品ラインは一つだけ指定してください: /line:qv", false},
      {{u"/quiet"}, u"製品ライン（/line:zora または /line:qv）がありません", true},
      {{u"/quiet:yes", u"/line:zora"}, u"値を取らないスイッチ: /quiet:yes", false},
      {{u"/line:zora", u"/bogus", u"/q"}, u"不明なスイッチ: /bogus", true},
      {{u"/line:zora /quiet"}, u"不明な製品ライン: /line:zora /quiet", false},
      // A long argument is cut (the message box stays narrower than the screen), never
      // inside a surrogate pair; control characters show as "?".
      {{std::u16string(kQuotedArgumentLimit, u'x')},
       u"不明な引数: " + std::u16string(kQuotedArgumentLimit, u'x'),
       false},
      {{std::u16string(30000, u'x')}, u"不明な引数: " + std::u16string(kQuotedArgumentLimit, u'x') + u"…", false},
      {{u"/" + std::u16string(30000, u'ｘ')},
       u"不明なスイッチ: /" + std::u16string(kQuotedArgumentLimit - 1, u'ｘ') + u"…",
       false},
      {{std::u16string(kQuotedArgumentLimit - 1, u'x') + u"😀"},
       u"不明な引数: " + std::u16string(kQuotedArgumentLimit - 1, u'x') + u"…",
       false},
      {{u"a\r\nb\tc"}, u"不明な引数: a??b?c", false},
      // The dialog's run is asked for by whoever chose the line: nothing to skip.
      {{u"/ifneeded"}, u"製品ライン（/line:zora または /line:qv）がありません", false},
      {{u"/ifneeded", u"/quiet"}, u"製品ライン（/line:zora または /line:qv）がありません", true},
      {{u"/line:qv", u"/ifneeded:yes"}, u"値を取らないスイッチ: /ifneeded:yes", false},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.Args) name.append("[").append(U8(a)).append("] ");
    SCOPED_TRACE(name);
    const TCommandLine line = ParseCommandLine(c.Args);
    EXPECT_EQ(line.Mode, TStartMode::BadCommandLine);
    EXPECT_EQ(line.Error, c.Error);
    EXPECT_EQ(line.Quiet, c.Quiet);
  }
}

// Management software tells the outcomes apart by these codes: each has its own, none is
// 0 but success, and the usage names every one of them.
TEST(ExitCodes, OneCodePerOutcome) {
  const TRunOutcome outcomes[] = {
      TRunOutcome::Succeeded,
      TRunOutcome::SettingsUnreadable,
      TRunOutcome::ClientSettingsMissing,
      TRunOutcome::ConnectionStateUnusable,
      TRunOutcome::HangUpFailed,
      TRunOutcome::OneTimePasswordFailed,
      TRunOutcome::LoginRefused,
      TRunOutcome::VpnInfoFailed,
      TRunOutcome::DialFailed,
      TRunOutcome::RouteRepairFailed,
      TRunOutcome::RouteNotVerified,
  };
  std::set<int> codes{kExitAlreadyRunning, kExitBadCommandLine};
  const std::u16string usage = UsageText();
  for (TRunOutcome outcome : outcomes) {
    const int code = ExitCodeOf(outcome);
    EXPECT_EQ(code == 0, outcome == TRunOutcome::Succeeded) << code;
    EXPECT_TRUE(codes.insert(code).second) << "code " << code << " taken twice";
    EXPECT_LT(code, 256) << "exit codes cut to 8 bits must still tell the outcome";
  }
  for (int code : codes)
    EXPECT_NE(usage.find(u"\r\n" + AsciiToUtf16(std::to_string(code)) + u" "), std::u16string::npos) << code;
}

}  // namespace
}  // namespace zrkq
