// The route repair: its command lines for both product lines, the clearing of the route
// log folder, and under wine64 the four commands run through the real command
// interpreter against the route.exe / netsh.exe doubles (CTest run doubles_ras_native).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/monitoring_route.h"
#include "platform/file_system.h"
#include "unit/app/app_fixture.h"
#include "unit/vpn/dial_test_support.h"
#include "unit/vpn/test_env.h"

#ifdef _WIN32
#include "doubles/ras_double_core.h"
#endif

namespace zrkq {
namespace {

const std::u16string kNet = config::kCloudNetworkAddress;

TEST(RouteCommandParam, BothProductLines) {
  const std::u16string folder = u"C:\\Program Files (x86)\\Morvane\\ZRKQ Confirm\\RouteLog";
  const std::u16string out = u">\"" + folder + kPathDelim;
  struct {
    bool IsZora;
    std::vector<std::u16string> Params;
  } cases[] = {
      {true,
       {u"/D /U /C route print" + out + u"BeferRoutePrint.log\"",
        u"/D /U /C route delete " + kNet + out + u"RouteDel.log\"",
        u"/D /U /C netsh interface ipv4 add route " + kNet + u"/29 \"ZRCLVPN\" 0.0.0.0 store=persistent" + out +
            u"RouteAdd.log\"",
        u"/D /U /C route print" + out + u"AfterRoutePrint.log\""}},
      {false,
       {u"/D /U /C route print" + out + u"BeferRoutePrint.log\"",
        u"/D /U /C route delete " + kNet + out + u"RouteDel.log\"",
        u"/D /U /C netsh interface ipv4 add route " + kNet + u"/29 \"KQCLVPN\" 0.0.0.0 store=persistent" + out +
            u"RouteAdd.log\"",
        u"/D /U /C route print" + out + u"AfterRoutePrint.log\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.IsZora ? "ZORA" : "KQ");
    const auto commands = RouteCommands(c.IsZora, kNet);
    ASSERT_EQ(commands.size(), c.Params.size());
    for (size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(RouteCommandParam(folder, commands[i]), c.Params[i]) << i;
  }
}

// A program folder with spaces (and the form's own folder) reaches the interpreter as one
// quoted redirection target: split as the runner splits a command line, the target is
// one argument.
TEST(RouteCommandParam, ProgramFolderWithSpacesIsOneRedirection) {
  test::TempDir folder{u"zrkq prog with spaces"};
  THeadlessMonitoringView view;
  TFMZRKQMonitoringMain form{view, folder.Path()};
  EXPECT_EQ(form.GetRouteLogFolderPath(), folder.Path() + kPathDelim + u"RouteLog");
  const std::u16string param = RouteCommandParam(form.GetRouteLogFolderPath(), RouteCommands(true, kNet)[0]);
  const auto args = TssExternalCmd::SplitCommandLine(param);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[4], u"print>" + form.GetRouteLogFolderPath() + kPathDelim + u"BeferRoutePrint.log");
}

class RouteRepairTest : public ::testing::Test {
 protected:
  RouteRepairTest() {
    ForceDirectories(RouteLog());
    FPresenter =
        TssExternalCmd::SetErrorBoxPresenter([this](const TssExternalCmd::TErrorBox& b) { Boxes.push_back(b.Text); });
  }
  ~RouteRepairTest() override { TssExternalCmd::SetErrorBoxPresenter(FPresenter); }
  std::u16string RouteLog() const { return form.GetRouteLogFolderPath(); }
  void RemoveRouteLog() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(RouteLog()), ec);
    ASSERT_FALSE(ec);
  }
  // The application log's entries as start tag + plain text.
  std::vector<std::u16string> LogEntries() const {
    std::vector<std::u16string> entries;
    for (const test::TLogEntry& e : test::ParseLog(test::ReadBytes(form.GetLogFilePath())))
      entries.push_back(AsciiToUtf16(e.StartTag) + test::DecryptBody(e.Body));
    return entries;
  }
  std::u16string InRouteLog(std::u16string_view name) const { return test::JoinPath(RouteLog(), name); }
  // A file of an earlier run, read-only as support staff might have left it.
  void PutReadOnlyLeftover(std::u16string_view name) {
    test::WriteBytes(InRouteLog(name), "earlier run");
    ASSERT_EQ(SetAttributesOf(InRouteLog(name), kFileAttributeReadOnly), 0u);
  }

  test::TempDir folder{u"zrkq route prog"};
  THeadlessMonitoringView view;
  TFMZRKQMonitoringMain form{view, folder.Path()};
  std::vector<std::u16string> Boxes;  // error boxes of commands that could not start

 private:
  TssExternalCmd::TErrorBoxPresenter FPresenter;
};

// A file named RouteLog stands where the folder belongs: the folder cannot be made, so
// the repair fails with its entry, runs no command and leaves the file alone.
TEST_F(RouteRepairTest, FolderThatCannotBeMadeFailsTheRepair) {
  RemoveRouteLog();
  test::WriteBytes(RouteLog(), "not a folder");
  EXPECT_FALSE(form.RepairRoute(true));
  EXPECT_EQ(LogEntries(),
            std::vector<std::u16string>{u"ErrorMsgST/" + (TFMZRKQMonitoringMain::kRouteLogFolderError + RouteLog())});
  EXPECT_EQ(test::ReadBytes(RouteLog()), "not a folder");
  EXPECT_FALSE(DirectoryExists(RouteLog()));
  EXPECT_TRUE(Boxes.empty());
}

#ifndef _WIN32
// The host has no route tool (its interpreter is /bin/sh, which fails on these
// parameters): what is left to see is the clearing before the commands.
TEST_F(RouteRepairTest, ClearsOnlyTheFilesOfTheFolder) {
  PutReadOnlyLeftover(u"BeferRoutePrint.log");
  test::WriteBytes(InRouteLog(u"notes.txt"), "x");
  ForceDirectories(InRouteLog(u"keep"));
  test::WriteBytes(test::JoinPath(InRouteLog(u"keep"), u"inner.log"), "x");
  EXPECT_TRUE(form.RepairRoute(true));
  EXPECT_TRUE(DirectoryExists(RouteLog()));
  EXPECT_EQ(test::FilesIn(RouteLog()), std::vector<std::u16string>{});
  EXPECT_TRUE(FileExists(test::JoinPath(InRouteLog(u"keep"), u"inner.log")));
  EXPECT_TRUE(Boxes.empty());
}

// A missing folder is made before the commands run (the doubles' run below shows them
// writing into it).
TEST_F(RouteRepairTest, MissingFolderIsMade) {
  RemoveRouteLog();
  EXPECT_TRUE(form.RepairRoute(false));
  EXPECT_TRUE(DirectoryExists(RouteLog()));
  EXPECT_FALSE(FileExists(form.GetLogFilePath()));
}
#endif

#ifdef _WIN32
// The doubles record every command line; the interpreter is the system's cmd.exe.
class RouteRepairDoubles : public RouteRepairTest {
 protected:
  void SetUp() override {
    if (test::RasMode() != "native") GTEST_SKIP() << "needs the route/netsh doubles (CTest run doubles_ras_native)";
    Record = test::JoinPath(Records.Path(), u"commands.log");
    FEnv = std::make_unique<test::TEnvScope>(u"ZRKQ_COMMAND_LOG", Record);
  }
  std::vector<rasdouble::TCall> Calls() { return rasdouble::ParseCalls(test::ReadFileBytes(Record)); }

  test::TempDir Records{u"zrkq_route_records"};
  std::u16string Record;

 private:
  std::unique_ptr<test::TEnvScope> FEnv;
};

TEST_F(RouteRepairDoubles, FourCommandsInOrderWithTheirOutput) {
  for (bool isZora : {true, false}) {
    SCOPED_TRACE(isZora ? "ZORA" : "KQ");
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(Record), ec);
    std::filesystem::remove(std::filesystem::path(Record + u".routes"), ec);
    std::filesystem::remove(std::filesystem::path(Record + u".cmd"), ec);
    PutReadOnlyLeftover(u"RouteAdd.log");
    test::WriteBytes(InRouteLog(u"old.txt"), "x");
    EXPECT_TRUE(form.RepairRoute(isZora));

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Function, "route");
    EXPECT_EQ(calls[0]["arg1"], "print");
    EXPECT_EQ(calls[1].Function, "route");
    EXPECT_EQ(calls[1]["arg1"], "delete");
    EXPECT_EQ(calls[1]["arg2"], Utf16ToUtf8(kNet));
    EXPECT_EQ(calls[2].Function, "netsh");
    EXPECT_EQ(calls[2]["arg5"], Utf16ToUtf8(kNet + u"/29"));
    EXPECT_EQ(calls[2]["arg6"], isZora ? "ZRCLVPN" : "KQCLVPN");
    EXPECT_EQ(calls[2]["arg8"], "store=persistent");
    EXPECT_EQ(calls[3].Function, "route");
    EXPECT_EQ(calls[3]["arg1"], "print");
    for (const auto& c : calls)
      EXPECT_TRUE(SameFileName(Utf8ToUtf16(c["cwd"]), TssExternalCmd::SystemFolder())) << c["cwd"];
    // Each command had an interpreter of its own (the cmd.exe double, which ran the real
    // one), started with /D, so that no AutoRun command of the registry ran elevated
    // before it, and with the whole parameter string.
    const auto interpreters = rasdouble::ParseCalls(test::ReadFileBytes(Record + u".cmd"));
    ASSERT_EQ(interpreters.size(), 4u);
    const auto commands = RouteCommands(isZora, kNet);
    for (size_t i = 0; i < interpreters.size(); ++i) {
      const std::string line = interpreters[i]["cmdline"];
      EXPECT_EQ(interpreters[i]["arg1"], "/D") << line;
      const std::string param = Utf16ToUtf8(RouteCommandParam(RouteLog(), commands[i]));
      EXPECT_TRUE(line.size() > param.size() && line.compare(line.size() - param.size(), param.size(), param) == 0)
          << line;
    }

    // Exactly this run's four outputs: the leftovers went before command 1.
    auto files = test::FilesIn(RouteLog());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::u16string>{u"AfterRoutePrint.log", u"BeferRoutePrint.log", u"RouteAdd.log",
                                                  u"RouteDel.log"}));
    // No route to delete yet: the failure went into its file and the rest still ran.
    EXPECT_NE(test::ReadFileBytes(InRouteLog(u"RouteDel.log")).find("Element not found"), std::string::npos);
    EXPECT_NE(test::ReadFileBytes(InRouteLog(u"RouteAdd.log")).find("Ok."), std::string::npos);
    EXPECT_NE(test::ReadFileBytes(InRouteLog(u"AfterRoutePrint.log")).find(Utf16ToUtf8(kNet)), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(InRouteLog(u"BeferRoutePrint.log")).find(Utf16ToUtf8(kNet)), std::string::npos);
  }
}

// Without the folder the interpreter could open no redirection and would run none of
// the commands: the repair makes the folder, and all four run into it.
TEST_F(RouteRepairDoubles, MissingFolderIsMade) {
  RemoveRouteLog();
  EXPECT_TRUE(form.RepairRoute(true));
  EXPECT_TRUE(DirectoryExists(RouteLog()));
  EXPECT_EQ(Calls().size(), 4u);
  auto files = test::FilesIn(RouteLog());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::u16string>{u"AfterRoutePrint.log", u"BeferRoutePrint.log", u"RouteAdd.log",
                                                u"RouteDel.log"}));
  EXPECT_FALSE(FileExists(form.GetLogFilePath()));
  EXPECT_TRUE(Boxes.empty());
}

// A file in the way: no command runs at all.
TEST_F(RouteRepairDoubles, FolderThatCannotBeMadeRunsNoCommand) {
  RemoveRouteLog();
  test::WriteBytes(RouteLog(), "not a folder");
  EXPECT_FALSE(form.RepairRoute(true));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(test::ReadBytes(RouteLog()), "not a folder");
}
#endif

}  // namespace
}  // namespace zrkq
