// The recovery run end to end: settings written by zrkqadmin, the cloud service stand-in,
// RAS in process (host) or the rasapi32 double with the real ZRCON64 and the route/netsh
// doubles (wine64, CTest run doubles_ras_native), the application log read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/monitoring_route.h"
#include "app/setting_value.h"
#include "app/unattended_run.h"
#include "components/ss_file_control_impl.h"
#include "tools/admin.h"
#include "unit/app/app_fixture.h"
#include "unit/test_process.h"
#include "unit/vpn/dial_test_support.h"
#include "unit/vpn/fake_ras.h"
#include "unit/vpn/test_env.h"
#include "unit/webservice/cloud_stand_in.h"
#include "vpn/ras_connection.h"

#ifdef _WIN32
#include "doubles/ras_double_core.h"
#endif

namespace zrkq {
namespace {

using test::JoinPath;

const std::u16string kExecuteFailed = u"【TFMZRKQMonitoringMain.Execute】異常終了 E.Message=";
const std::u16string kConnectFailed = u"【TFMZRKQMonitoringMain.ConnectVPN】FAILED";
const std::u16string kNoClientSettings = u"【TFMZRKQMonitoringMain.ConnectVPN】XMLファイル存在チェックエラー";
const std::u16string kHangUpCode = u"【TZRKQMonitoringMain.DisconnectVPN】ReturnCode = ";
const std::u16string kHangUpFailed = u"【TZRKQMonitoringMain.DisconnectVPN】FAILED";
const std::u16string kStatus = u"接続設定を復旧中です。";

const std::u16string kNet = std::u16string(config::kCloudNetworkAddress) + u"/29";

// The information entry of the route check over TableWithTheCloudRoute().
std::u16string RouteVerified(bool isZora) {
  return TFMZRKQMonitoringMain::kRouteVerifiedText + (u"Network = " + kNet + u", Interface = ") +
         (isZora ? u"ZRCLVPN" : u"KQCLVPN") + u", Routes = " + kNet +
         u" (Interface = ZRCLVPN, NextHop = 0.0.0.0, Metric = 25); " + kNet +
         u" (Interface = KQCLVPN, NextHop = 0.0.0.0, Metric = 25)";
}

std::u16string CheckFailed(const std::u16string& section, const std::u16string& key) {
  return u"【TFMZRKQMonitoringMain.ReadSetting】設定値の検証に失敗しました  Section = " + section + u", Key = " + key;
}

TEST(StrToInt, ReadsAsThePlatformDoes) {
  const std::pair<std::u16string, int> good[] = {{u"0", 0},
                                                 {u"1", 1},
                                                 {u"-2", -2},
                                                 {u"+30", 30},
                                                 {u"  15", 15},
                                                 {u"$1F", 31},
                                                 {u"0x10", 16},
                                                 {u"2147483647", 2147483647},
                                                 {u"-2147483648", -2147483647 - 1},
                                                 {u"$FFFFFFFF", -1}};
  for (const auto& [text, value] : good) EXPECT_EQ(StrToInt(text), value) << Utf16ToUtf8(text);
  for (const std::u16string text : {u"", u"abc", u"1 ", u"1.0", u"-", u"$", u"0x", u"2147483648", u"１"}) {
    auto e = test::Catch<EConvertError>([&] { StrToInt(text); });
    ASSERT_TRUE(e) << Utf16ToUtf8(text);
    EXPECT_EQ(e->Message(), u"'" + text + u"' is not a valid integer value");
  }
}

// A RAS whose connection drops by itself right after the dial: the final hang-up finds
// none (-1).
class TDroppingRas : public test::TFakeRas {
 public:
  uint32_t RasDialW(ras::RASDIALEXTENSIONS* extensions, const char16_t* phonebook, ras::RASDIALPARAMSW* params,
                    uint32_t notifierType, void* notifier, ras::HRasConn* connection) override {
    const uint32_t r = TFakeRas::RasDialW(extensions, phonebook, params, notifierType, notifier, connection);
    State.Connections.clear();
    return r;
  }
};

// A RAS that becomes unusable once the dial has been made.
class TBreakingRas : public test::TFakeRas {
 public:
  uint32_t RasDialW(ras::RASDIALEXTENSIONS* extensions, const char16_t* phonebook, ras::RASDIALPARAMSW* params,
                    uint32_t notifierType, void* notifier, ras::HRasConn* connection) override {
    const uint32_t r = TFakeRas::RasDialW(extensions, phonebook, params, notifierType, notifier, connection);
    Unavailable.insert("RasEnumConnectionsW");
    return r;
  }
};

struct TAdminCapture : admin::TAdminIO {
  void WriteOut(std::string_view b) override { Out += b; }
  void WriteErr(std::string_view b) override { Err += b; }
  std::string ReadAllInput() override { return {}; }
  std::string Out, Err;
};

class RunTest : public test::TFormFixture {
 protected:
  RunTest() {
    form.DialContext.Ras = &Ras;
    form.DialContext.Clock = &clock;
    // Windows 7, 32-bit: the tool dials itself through DialContext.Ras.
    form.DialContext.Version = {6, 1};
    form.DialContext.Is64bitOS = false;
    form.RouteTable = RouteTable;
    FPresenter =
        TssExternalCmd::SetErrorBoxPresenter([this](const TssExternalCmd::TErrorBox& b) { Boxes.push_back(b.Text); });
  }
  ~RunTest() override { TssExternalCmd::SetErrorBoxPresenter(FPresenter); }

  // Setting.ini through zrkqadmin, from "SECTION.KEY=PAYLOAD" assignments (forced: the
  // tests also write files that lack what the run needs).
  void WriteSettings(const std::vector<std::u16string>& assignments) {
    std::vector<std::u16string> args{u"settings-ini", u"--force", u"--out", InFolder(u"Setting.ini")};
    args.insert(args.end(), assignments.begin(), assignments.end());
    TAdminCapture io;
    ASSERT_EQ(admin::RunAdmin(args, io), 0) << io.Err;
  }
  static std::vector<std::u16string> GoodSettings() {
    return {u"Info.AoCode=AO0001",    u"Info.ConnectionTimeOut=30", u"ZORA.CpnyCode=C01",   u"ZORA.VpnName=ZRCLVPN",
            u"ZORA.CDProductSys=ZR3", u"ZORA.IsCnsAccounting=1",    u"ZORA.CDProductCN=CN", u"ZORA.CDProductAC=AC",
            u"KQ.CpnyCode=C02",       u"KQ.VpnName=KQCLVPN",        u"KQ.CDProductSys=KQ3", u"KQ.CDProductKQ=KQ"};
  }
  // One Base64 character of a stored value changed, past the salt header: the value
  // still decrypts, but its first characters are garbled, so the check fails.
  void DamageSetting(const std::string& section, const std::string& key) {
    const std::u16string path = InFolder(u"Setting.ini");
    std::string text = test::ReadBytes(path);
    size_t at = text.find("[" + section + "]");
    ASSERT_NE(at, std::string::npos);
    at = text.find("\n" + key + "=", at);
    ASSERT_NE(at, std::string::npos) << section << "." << key;
    char& c = text.at(at + 1 + key.size() + 1 + 20);
    c = c == 'A' ? 'B' : 'A';
    test::WriteBytes(path, text);
  }
  // Settings_Client.xml through zrkqadmin, for the service base address.
  void WriteClientSettings(const std::u16string& baseUrl) {
    TAdminCapture io;
    ASSERT_EQ(admin::RunAdmin({u"client-settings", u"--url", baseUrl, u"--out", InFolder(u"Settings_Client.xml")}, io),
              0)
        << io.Err;
  }
  // The stage's encrypted phonebooks beside the program.
  void PutPhonebooks() {
    const std::u16string stage = JoinPath(JoinPath(ExecutableFolder(), u".."), u"stage");
    for (const auto& [sub, name] : {std::pair<std::u16string, std::u16string>{u"CON7", u"ZRCON7"},
                                    {u"CON7", u"KQCON7"},
                                    {u"CONV", u"ZRCONV"},
                                    {u"CONV", u"KQCONV"}}) {
      const std::string bytes = test::ReadFileBytes(JoinPath(JoinPath(stage, sub), name));
      ASSERT_FALSE(bytes.empty()) << "the stage lacks " << Utf16ToUtf8(std::u16string(sub).append(u"/").append(name));
      ForceDirectories(InFolder(sub));
      test::WriteBytes(JoinPath(InFolder(sub), name), bytes);
    }
  }
  // An earlier run's application log, which every run removes first.
  void PutOldLog() {
    ForceDirectories(form.GetLogFolderPath());
    test::WriteBytes(form.GetLogFilePath(), "[2020/01/01 00:00:00] \r\nErrorMsgST/\r\nold\r\n/ErrorMsgED\r\n\r\n");
  }
  // The service answers for a run that goes through: login, VPN account, logout.
  void ScriptGoodService(test::TCloudStandIn& cloud) {
    cloud.Script(
        R"({"GetVpnConnectionInfo": {"result": )" +
        test::JsonString(
            R"({"IsSuccess":true,"UserName":"ws0001","Password":"S3cret","VpnServerFqdn":"vpn01.example.jp"})") +
        "}}");
  }
  static std::u16string BaseUrl(const test::TCloudStandIn& cloud) {
    std::u16string url = cloud.Endpoint();
    return url.substr(0, url.rfind(u'/') + 1);
  }
  // Everything a run needs to go through: the service's answers, the client settings
  // for it, the settings file and the phonebooks.
  void PrepareGoodRun(test::TCloudStandIn& cloud) {
    ScriptGoodService(cloud);
    WriteClientSettings(BaseUrl(cloud));
    WriteSettings(GoodSettings());
    PutPhonebooks();
  }

  // The log's entries as (start tag, plain text).
  std::vector<std::pair<std::string, std::u16string>> Entries() {
    std::vector<std::pair<std::string, std::u16string>> out;
    for (const test::TLogEntry& e : test::ParseLog(Log())) out.emplace_back(e.StartTag, test::DecryptBody(e.Body));
    return out;
  }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (auto& e : Entries()) out.push_back(e.second);
    return out;
  }

  test::TFakeRas Ras;
  std::shared_ptr<test::TFixedRouteTable> RouteTable = test::TableWithTheCloudRoute();
  std::vector<std::u16string> Boxes;

 private:
  TssExternalCmd::TErrorBoxPresenter FPresenter;
};

// Without Setting.ini every value reads empty: the run reads on to ConnectionTimeOut and
// stops at its conversion with the exception entry alone (the empty AoCode read before it
// writes nothing), before any service or RAS activity; the earlier run's entries are gone.
TEST_F(RunTest, MissingSettingsFileStopsAtTheTimeOut) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  WriteClientSettings(BaseUrl(cloud));
  PutOldLog();
  EXPECT_FALSE(form.Execute(true));
  EXPECT_EQ(Entries(), (std::vector<std::pair<std::string, std::u16string>>{
                           {"ExceptMsgST/", kExecuteFailed + u"'' is not a valid integer value"}}));
  EXPECT_EQ(form.Outcome, TRunOutcome::SettingsUnreadable);
  EXPECT_EQ(cloud.RequestCount(), 0u);
  EXPECT_TRUE(Ras.Calls.empty());
  EXPECT_TRUE(view.Visible);
  EXPECT_FALSE(view.Closed);
  EXPECT_EQ(view.Position, 0);
  EXPECT_EQ(view.StatusText, kStatus);
  EXPECT_EQ(form.FLogFilePath, form.GetLogFilePath());
  EXPECT_EQ(form.FIniFile, u"Setting.ini");
  EXPECT_TRUE(form.IsZora);
}

// A program folder that someone other than an administrator can change is not read:
// the run ends at the settings step (exit code 10 unattended) with the folder and the
// reason, before the old log is cleared, any setting read or RAS asked. Every refusal of
// the judgement alike; the real judgement of a folder anyone may write where the
// platform shows it (host: mode 0777).
TEST_F(RunTest, ProgramFolderOthersCanChangeIsRefused) {
  WriteSettings(GoodSettings());
  for (const TFolderTrust trust :
       {TFolderTrust::WritableByOthers, TFolderTrust::ForeignOwner, TFolderTrust::Link, TFolderTrust::Unreadable}) {
    SCOPED_TRACE(static_cast<int>(trust));
    PutOldLog();
    std::vector<std::u16string> judged;
    form.FolderTrust = [&](const std::u16string& folder) {
      judged.push_back(folder);
      return trust;
    };
    EXPECT_FALSE(form.Execute(true));
    EXPECT_EQ(judged, std::vector<std::u16string>{folder.Path()});
    const std::vector<test::TLogEntry> entries = test::ParseLog(Log());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Body, "old") << "the old log was cleared";
    EXPECT_EQ(test::DecryptBody(entries[1].Body),
              u"【TFMZRKQMonitoringMain.Execute】信頼できないフォルダです  Path = " + folder.Path() + u", Reason = " +
                  FolderTrustText(trust));
    EXPECT_EQ(form.Outcome, TRunOutcome::SettingsUnreadable);
    EXPECT_EQ(ExitCodeOf(form.Outcome), 10);
    EXPECT_TRUE(form.FNM_ENTRY_VPN.empty()) << "no setting was read";
    EXPECT_TRUE(Ras.Calls.empty());
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(form.GetLogFolderPath()), ec);
  }
#ifndef _WIN32
  form.FolderTrust = JudgeFolderTrust;
  std::filesystem::permissions(std::filesystem::path(folder.Path()), std::filesystem::perms::all);
  EXPECT_FALSE(form.Execute(true));
  EXPECT_EQ(Texts(), std::vector<std::u16string>{u"【TFMZRKQMonitoringMain.Execute】" +
                                                 UntrustedFolderText(folder.Path(), TFolderTrust::WritableByOthers)});
  EXPECT_TRUE(form.FNM_ENTRY_VPN.empty());
#endif
}

// The integer values of each product line: a text that is no integer ends the run at
// its conversion; any integer lets it go on (without Settings_Client.xml ConnectVPN then
// fails without going further). The unused value that IsCnsAccounting selects is missing
// from the file and writes nothing.
TEST_F(RunTest, IntegerValuesPerProductLine) {
  struct {
    const char* Name;
    bool IsZora;
    std::u16string TimeOut, IsCnsAccounting;
    std::vector<std::u16string> Expected;  // empty: the last entry is the conversion's
    std::u16string ConversionText;
  } cases[] = {
      {"accounting 1", true, u"30", u"1", {kNoClientSettings, kConnectFailed}, u""},
      {"accounting 0", true, u"30", u"0", {kNoClientSettings, kConnectFailed}, u""},
      {"accounting 2", true, u"30", u"2", {kNoClientSettings, kConnectFailed}, u""},
      // The QV3 line reads its own section only: ZORA's broken integer plays no part.
      {"QV3 line", false, u"30", u"abc", {kNoClientSettings, kConnectFailed}, u""},
      {"accounting abc", true, u"30", u"abc", {}, u"abc"},
      {"accounting empty", true, u"30", u"", {}, u""},
      {"time-out 3.5", true, u"3.5", u"1", {}, u"3.5"},
      {"time-out 30s on the QV3 line", false, u"30s", u"1", {}, u"30s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THeadlessMonitoringView caseView;
    TFMZRKQMonitoringMain run{caseView, folder.Path(), clock};
    run.DialContext.Ras = &Ras;
    WriteSettings({u"Info.AoCode=AO0001", u"Info.ConnectionTimeOut=" + c.TimeOut, u"ZORA.CpnyCode=C01",
                   u"ZORA.VpnName=ZRCLVPN", u"ZORA.CDProductSys=ZR3", u"ZORA.IsCnsAccounting=" + c.IsCnsAccounting,
                   u"KQ.CpnyCode=C02", u"KQ.VpnName=KQCLVPN", u"KQ.CDProductSys=KQ3"});
    EXPECT_FALSE(run.Execute(c.IsZora));
    const auto texts = Texts();
    if (c.Expected.empty()) {
      EXPECT_EQ(texts, std::vector<std::u16string>{kExecuteFailed + u"'" + c.ConversionText +
                                                   u"' is not a valid integer value"});
      EXPECT_EQ(caseView.Position, 0);
      EXPECT_EQ(run.Outcome, TRunOutcome::SettingsUnreadable);
    } else {
      EXPECT_EQ(texts, c.Expected);
      EXPECT_EQ(run.Outcome, TRunOutcome::ClientSettingsMissing);
      EXPECT_EQ(run.FNM_ENTRY_VPN, c.IsZora ? u"ZRCLVPN" : u"KQCLVPN");
      EXPECT_EQ(run.FCD_PRODUCT_SYS, c.IsZora ? u"ZR3" : u"KQ3");
      EXPECT_EQ(run.FONETIME_KEY1, config::kOneTimeKey1);
      EXPECT_EQ(run.FONETIME_KEY2, config::kOneTimeKey2);
      EXPECT_EQ(caseView.Position, 30);
    }
    EXPECT_FALSE(caseView.Closed);
    EXPECT_TRUE(caseView.Visible);
  }
  EXPECT_TRUE(Ras.Calls.empty());
}

// A damaged entry name or code of the one-time password fails the reconnection after the
// reading: its check entry, then the entry of any failed reconnection. No service call,
// no dial, no route command; the bar at 30 as after a failed reconnection. A value that
// is no integer read after the damaged one still ends the run at its conversion.
TEST_F(RunTest, DamagedEssentialSettingFailsTheReconnection) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ScriptGoodService(cloud);
  WriteClientSettings(BaseUrl(cloud));
  PutPhonebooks();
  ForceDirectories(form.GetRouteLogFolderPath());
  const std::u16string oldRoute = JoinPath(form.GetRouteLogFolderPath(), u"RouteAdd.log");
  test::WriteBytes(oldRoute, "earlier run");
  using TKey = std::pair<std::string, std::string>;
  const struct {
    std::vector<TKey> Damaged;
    bool IsZora;
    bool WithoutTimeOut;  // ConnectionTimeOut left out of the file
  } cases[] = {
      {{{"Info", "AoCode"}}, true, false},
      {{{"ZORA", "VpnName"}}, true, false},
      {{{"ZORA", "CDProductSys"}}, true, false},
      {{{"KQ", "VpnName"}}, false, false},
      {{{"KQ", "CDProductSys"}}, false, false},
      // Every essential value of the line: their entries in the order of reading.
      {{{"Info", "AoCode"}, {"KQ", "VpnName"}, {"KQ", "CDProductSys"}}, false, false},
      // The time-out comes after AoCode: its conversion ends the run first, alone.
      {{{"Info", "AoCode"}}, true, true},
  };
  for (const auto& c : cases) {
    std::string name = c.WithoutTimeOut ? "without the time-out: " : "";
    for (const auto& [section, key] : c.Damaged) name.append(section).append(".").append(key).append(" ");
    SCOPED_TRACE(name);
    std::vector<std::u16string> settings = GoodSettings();
    if (c.WithoutTimeOut) std::erase(settings, std::u16string(u"Info.ConnectionTimeOut=30"));
    WriteSettings(settings);
    std::vector<std::u16string> expected;
    for (const auto& [section, key] : c.Damaged) {
      DamageSetting(section, key);
      expected.push_back(CheckFailed(Utf8ToUtf16(section), Utf8ToUtf16(key)));
    }
    expected.push_back(kConnectFailed);
    if (c.WithoutTimeOut) expected = {kExecuteFailed + u"'' is not a valid integer value"};
    THeadlessMonitoringView caseView;
    TFMZRKQMonitoringMain run{caseView, folder.Path(), clock};
    run.DialContext = form.DialContext;
    EXPECT_FALSE(run.Execute(c.IsZora));
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(run.Outcome, TRunOutcome::SettingsUnreadable);
    EXPECT_EQ(caseView.Position, c.WithoutTimeOut ? 0 : 30);
    EXPECT_TRUE(caseView.Visible);
  }
  EXPECT_EQ(cloud.RequestCount(), 0u);
  EXPECT_TRUE(Ras.Calls.empty());
  EXPECT_EQ(test::ReadBytes(oldRoute), "earlier run");
}

// The values the run reads and does not use write nothing when they fail their check or
// are missing: the run goes through and leaves no application log.
TEST_F(RunTest, UnusedSettingsAreReadWithoutEntries) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ScriptGoodService(cloud);
  WriteClientSettings(BaseUrl(cloud));
  PutPhonebooks();
  const struct {
    bool IsZora;
    std::u16string IsCnsAccounting;
    std::vector<std::string> Damaged;  // keys of the line's section
  } cases[] = {{true, u"1", {"CpnyCode", "CDProductCN", "CDProductAC"}},
               {true, u"0", {"CpnyCode", "CDProductCN", "CDProductAC"}},
               {false, u"1", {"CpnyCode", "CDProductKQ"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.IsZora ? "ZORA " : "KQ ") + Utf16ToUtf8(c.IsCnsAccounting));
    std::vector<std::u16string> settings = GoodSettings();
    std::replace(settings.begin(), settings.end(), std::u16string(u"ZORA.IsCnsAccounting=1"),
                 u"ZORA.IsCnsAccounting=" + c.IsCnsAccounting);
    WriteSettings(settings);
    for (const std::string& key : c.Damaged) DamageSetting(c.IsZora ? "ZORA" : "KQ", key);
    test::TFakeRas ras;
    THeadlessMonitoringView v;
    TFMZRKQMonitoringMain run{v, folder.Path(), clock};
    run.DialContext = form.DialContext;
    run.DialContext.Ras = &ras;
    run.RouteTable = RouteTable;
    EXPECT_TRUE(run.Execute(c.IsZora));
    EXPECT_EQ(run.Outcome, TRunOutcome::Succeeded);
    EXPECT_FALSE(DirectoryExists(InFolder(u"ErrorLog")));
    EXPECT_EQ(ras.Count("RasDialW"), 1u);
    EXPECT_EQ(std::u16string(ras.LastParams.szEntryName), c.IsZora ? u"ZRCLVPN" : u"KQCLVPN");
  }
  // Missing altogether, the same.
  WriteSettings({u"Info.AoCode=AO0001", u"Info.ConnectionTimeOut=30", u"KQ.VpnName=KQCLVPN", u"KQ.CDProductSys=KQ3"});
  EXPECT_TRUE(form.Execute(false));
  EXPECT_FALSE(DirectoryExists(InFolder(u"ErrorLog")));
}

// Another process holds Setting.ini: the exclusive-use check gives up after its wait (no
// real time on the form's clock) and the run fails before reading anything.
TEST_F(RunTest, SettingsFileHeldByAnotherProcess) {
  WriteSettings(GoodSettings());
  const std::u16string marker = InFolder(u"holding");
  test::TChildProcess holder(test::TestProgramPath(u"zrkq_test_holdfile"),
                             {InFolder(u"Setting.ini"), u"none", marker, u"60000"});
  ASSERT_TRUE(test::WaitForFile(marker, 20000));
  EXPECT_FALSE(form.Execute(true));
  EXPECT_EQ(Texts(), std::vector<std::u16string>{kExecuteFailed + u"他のプロセスで利用されています"});
  EXPECT_EQ(form.Outcome, TRunOutcome::SettingsUnreadable);
  EXPECT_GT(clock.SleptMs, 0u);
  EXPECT_EQ(view.Position, 0);
  EXPECT_TRUE(Ras.Calls.empty());
}

// ConnectVPN fails (the service refuses the login): the run stops with its entry, the
// route logs of the last run stay and nothing is hung up afterwards.
TEST_F(RunTest, ConnectFailureLeavesTheRoutesAlone) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  cloud.Script(R"({"Login": {"result": "{\"IsSuccess\":false,\"IsError\":true,\"ErrorMessage\":\"denied\"}"}})");
  WriteClientSettings(BaseUrl(cloud));
  WriteSettings(GoodSettings());
  PutPhonebooks();
  ForceDirectories(form.GetRouteLogFolderPath());
  const std::u16string oldRoute = JoinPath(form.GetRouteLogFolderPath(), u"RouteAdd.log");
  test::WriteBytes(oldRoute, "earlier run");
  EXPECT_FALSE(form.Execute(true));
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find(u"denied"), std::u16string::npos);
  EXPECT_EQ(texts[1], kConnectFailed);
  EXPECT_EQ(form.Outcome, TRunOutcome::LoginRefused);
  EXPECT_EQ(test::ReadBytes(oldRoute), "earlier run");
  EXPECT_EQ(RouteTable->Reads, 0);
  EXPECT_EQ(Ras.Count("RasHangUpW"), 0u);
  EXPECT_EQ(Ras.Count("RasDialW"), 0u);
  EXPECT_EQ(view.Position, 30);
  EXPECT_FALSE(view.Closed);
  EXPECT_EQ(view.Calls, (std::vector<std::string>{"Show", "SetStatusText", "ProcessMessages", "StepProgress"}));
}

// The whole run: an old connection is dropped, the account fetched, the entry dialled,
// the routes repaired, the route table read while the VPN is up and the connection hung
// up. The log holds only what the route check found (the earlier run's entries are
// gone); the form closes with the bar at 60.
TEST_F(RunTest, SuccessLogsTheRouteFoundAndClosesTheForm) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ASSERT_NO_FATAL_FAILURE(PrepareGoodRun(cloud));
  PutOldLog();
  Ras.AddConnection(u"zrclvpn");
  std::vector<std::string> connectedAtTheCheck;
  RouteTable->OnRead = [&] {
    for (const auto& c : Ras.State.Connections) connectedAtTheCheck.push_back(c.Entry);
  };
  EXPECT_TRUE(form.Execute(true));
  // The dialog's clean run leaves no application log: the confirmed route is not logged.
  EXPECT_TRUE(Entries().empty());
  EXPECT_FALSE(DirectoryExists(InFolder(u"ErrorLog")));
  EXPECT_EQ(form.Outcome, TRunOutcome::Succeeded);
  EXPECT_EQ(RouteTable->Reads, 1);
  EXPECT_EQ(connectedAtTheCheck, std::vector<std::string>{"ZRCLVPN"}) << "read while the VPN was up";
  EXPECT_TRUE(view.Closed);
  EXPECT_FALSE(view.Visible);
  EXPECT_EQ(view.Position, 60);
  EXPECT_EQ(view.StatusText, kStatus);
  // Each progress step handles the pending messages before the bar moves.
  EXPECT_EQ(view.Calls, (std::vector<std::string>{"Show", "SetStatusText", "ProcessMessages", "StepProgress",
                                                  "ProcessMessages", "StepProgress", "Close"}));
  EXPECT_EQ(Ras.Count("RasDialW"), 1u);
  EXPECT_EQ(std::u16string(Ras.LastParams.szUserName), u"ws0001");
  EXPECT_EQ(Ras.Count("RasHangUpW"), 2u);  // the old connection, then ours
  EXPECT_TRUE(Ras.State.Connections.empty());
  EXPECT_EQ(cloud.RequestCount(), 3u);
  EXPECT_TRUE(Boxes.empty());
}

// The end of the run with each answer of the final hang-up.
TEST_F(RunTest, FinalHangUpOutcomes) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ASSERT_NO_FATAL_FAILURE(PrepareGoodRun(cloud));

  {
    SCOPED_TRACE("no connection left (-1): nothing logged for it, success");
    TDroppingRas ras;
    THeadlessMonitoringView v;
    TFMZRKQMonitoringMain run{v, folder.Path(), clock};
    run.DialContext = form.DialContext;
    run.DialContext.Ras = &ras;
    run.RouteTable = RouteTable;
    EXPECT_TRUE(run.Execute(false));
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(run.Outcome, TRunOutcome::Succeeded);
    EXPECT_TRUE(v.Closed);
    EXPECT_EQ(ras.Count("RasDialW"), 1u);
    EXPECT_EQ(ras.Count("RasHangUpW"), 0u);
  }
  {
    SCOPED_TRACE("connection that never goes (-2): two entries, still success");
    test::TFakeRas ras;
    ras.State.GoneAfterChecks = -1;
    THeadlessMonitoringView v;
    TFMZRKQMonitoringMain run{v, folder.Path(), clock};
    run.DialContext = form.DialContext;
    run.DialContext.Ras = &ras;
    run.RouteTable = RouteTable;
    EXPECT_TRUE(run.Execute(true));
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{kHangUpCode + u"-2", kHangUpFailed}));
    EXPECT_EQ(Entries()[0].first, "ErrorMsgST/");
    EXPECT_EQ(run.Outcome, TRunOutcome::Succeeded) << "a failed final hang-up is logged only";
    EXPECT_TRUE(v.Closed);
    EXPECT_EQ(v.Position, 60);
  }
  {
    SCOPED_TRACE("RAS unusable at the final hang-up: the exception entry, failure");
    TBreakingRas ras;
    THeadlessMonitoringView v;
    TFMZRKQMonitoringMain run{v, folder.Path(), clock};
    run.DialContext = form.DialContext;
    run.DialContext.Ras = &ras;
    run.RouteTable = RouteTable;
    EXPECT_FALSE(run.Execute(true));
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{kExecuteFailed + kRasApiFailedMessage}));
    EXPECT_EQ(run.Outcome, TRunOutcome::HangUpFailed);
    EXPECT_FALSE(v.Closed);
    EXPECT_TRUE(v.Visible);
    EXPECT_EQ(v.Position, 60);
  }
  EXPECT_TRUE(Boxes.empty());
}

// Every failure of the run, each with exactly its entries (decoded) and its result: the
// settings (held, missing, no integer, a damaged essential value), a failed reconnection,
// route commands that fail (every one does here: no route program answers them), and the
// final hang-up's answers.
TEST_F(RunTest, EachFailureLeavesExactlyItsEntries) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ASSERT_NO_FATAL_FAILURE(PrepareGoodRun(cloud));
  using TEntries = std::vector<std::pair<std::string, std::u16string>>;
  const std::string kError = "ErrorMsgST/", kException = "ExceptMsgST/";
  std::unique_ptr<test::TChildProcess> holder;
  auto settingsWith = [](const std::u16string& from, const std::u16string& to) {
    std::vector<std::u16string> settings = GoodSettings();
    std::replace(settings.begin(), settings.end(), from, to);
    return settings;
  };
  const struct {
    const char* Name;
    std::function<void()> Arrange;
    std::function<std::unique_ptr<test::TFakeRas>()> MakeRas;
    TEntries Entries;
    bool Result;
    TRunOutcome Outcome;
  } cases[] = {
      {"settings file held by another process",
       [&] {
         const std::u16string marker = InFolder(u"holding");
         std::filesystem::remove(std::filesystem::path(marker));
         holder = std::make_unique<test::TChildProcess>(
             test::TestProgramPath(u"zrkq_test_holdfile"),
             std::vector<std::u16string>{InFolder(u"Setting.ini"), u"none", marker, u"60000"});
         ASSERT_TRUE(test::WaitForFile(marker, 20000));
       },
       nullptr,
       {{kException, kExecuteFailed + u"他のプロセスで利用されています"}},
       false,
       TRunOutcome::SettingsUnreadable},
      {"settings file missing",
       [&] { std::filesystem::remove(std::filesystem::path(InFolder(u"Setting.ini"))); },
       nullptr,
       {{kException, kExecuteFailed + u"'' is not a valid integer value"}},
       false,
       TRunOutcome::SettingsUnreadable},
      {"ConnectionTimeOut no integer",
       [&] { WriteSettings(settingsWith(u"Info.ConnectionTimeOut=30", u"Info.ConnectionTimeOut=30s")); },
       nullptr,
       {{kException, kExecuteFailed + u"'30s' is not a valid integer value"}},
       false,
       TRunOutcome::SettingsUnreadable},
      {"IsCnsAccounting missing",
       [&] {
         std::vector<std::u16string> settings = GoodSettings();
         std::erase(settings, std::u16string(u"ZORA.IsCnsAccounting=1"));
         WriteSettings(settings);
       },
       nullptr,
       {{kException, kExecuteFailed + u"'' is not a valid integer value"}},
       false,
       TRunOutcome::SettingsUnreadable},
      {"damaged VpnName",
       [&] { DamageSetting("ZORA", "VpnName"); },
       nullptr,
       {{kError, CheckFailed(u"ZORA", u"VpnName")}, {kError, kConnectFailed}},
       false,
       TRunOutcome::SettingsUnreadable},
      {"ConnectVPN fails (no Settings_Client.xml)",
       [&] { std::filesystem::remove(std::filesystem::path(InFolder(u"Settings_Client.xml"))); },
       nullptr,
       {{kError, kNoClientSettings}, {kError, kConnectFailed}},
       false,
       TRunOutcome::ClientSettingsMissing},
      {"route commands fail", [] {}, nullptr, {}, true, TRunOutcome::Succeeded},
      {"final hang-up finds no connection (-1)",
       [] {},
       [] { return std::make_unique<TDroppingRas>(); },
       {},
       true,
       TRunOutcome::Succeeded},
      {"final hang-up answers -2",
       [] {},
       [] {
         auto ras = std::make_unique<test::TFakeRas>();
         ras->State.GoneAfterChecks = -1;
         return ras;
       },
       {{kError, kHangUpCode + u"-2"}, {kError, kHangUpFailed}},
       true,
       TRunOutcome::Succeeded},
      {"RAS unusable at the final hang-up",
       [] {},
       [] { return std::make_unique<TBreakingRas>(); },
       {{kException, kExecuteFailed + kRasApiFailedMessage}},
       false,
       TRunOutcome::HangUpFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings(GoodSettings());
    WriteClientSettings(BaseUrl(cloud));
    ASSERT_NO_FATAL_FAILURE(c.Arrange());
    std::unique_ptr<test::TFakeRas> ras = c.MakeRas ? c.MakeRas() : std::make_unique<test::TFakeRas>();
    THeadlessMonitoringView v;
    TFMZRKQMonitoringMain run{v, folder.Path(), clock};
    run.DialContext = form.DialContext;
    run.DialContext.Ras = ras.get();
    run.RouteTable = RouteTable;
    EXPECT_EQ(run.Execute(true), c.Result);
    EXPECT_EQ(Entries(), c.Entries);
    EXPECT_EQ(DirectoryExists(InFolder(u"ErrorLog")), !c.Entries.empty());
    EXPECT_EQ(run.Outcome, c.Outcome);
    EXPECT_EQ(v.Closed, c.Result);
    holder.reset();
  }
  EXPECT_TRUE(Boxes.empty());
}

// A clock whose message handling raises once `when` holds, as a handler of a pending
// message may.
class TRaisingClock : public TManualClock {
 public:
  TRaisingClock(TLocalTime start, std::function<bool()> when) : TManualClock(start), FWhen(std::move(when)) {}
  void ProcessMessages() override {
    if (FWhen()) throw std::runtime_error("raised by a message handler");
    TManualClock::ProcessMessages();
  }

 private:
  std::function<bool()> FWhen;
};

// The route repair fails after the VPN is up: the connection is hung up all the same,
// the failure is logged, the run fails and the form stays shown with the bar at 60.
TEST_F(RunTest, RouteRepairFailureStillHangsUp) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ASSERT_NO_FATAL_FAILURE(PrepareGoodRun(cloud));
  const std::u16string routeLog = form.GetRouteLogFolderPath();
  struct {
    const char* Name;
    std::function<void(TFMZRKQMonitoringMain&, TClock&)> Arrange;
    std::vector<std::pair<std::string, std::u16string>> Entries;
  } cases[] = {
      {"a file stands where the route log folder belongs",
       [&](TFMZRKQMonitoringMain&, TClock&) { test::WriteBytes(routeLog, "not a folder"); },
       {{"ErrorMsgST/", TFMZRKQMonitoringMain::kRouteLogFolderError + routeLog}}},
      {"the repair raises while it clears the folder",
       [&](TFMZRKQMonitoringMain& run, TClock& raising) {
         ForceDirectories(routeLog);
         test::WriteBytes(JoinPath(routeLog, u"RouteAdd.log"), "earlier run");
         TssFileControlAccess::Of(run.flcFile).Clock = &raising;
       },
       {{"ExceptMsgST/", kExecuteFailed + u"raised by a message handler"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(routeLog), ec);
    test::TFakeRas ras;
    THeadlessMonitoringView v;
    TFMZRKQMonitoringMain run{v, folder.Path(), clock};
    run.DialContext = form.DialContext;
    run.DialContext.Ras = &ras;
    auto table = test::TableWithTheCloudRoute();
    run.RouteTable = table;
    // Raises in the file control's message handling once the VPN is up (the clearing of
    // the application log at the start uses the same file control).
    TRaisingClock raising{clock.Now(), [&] { return ras.Count("RasDialW") > 0; }};
    c.Arrange(run, raising);
    EXPECT_FALSE(run.Execute(true));
    EXPECT_EQ(Entries(), c.Entries);
    EXPECT_EQ(run.Outcome, TRunOutcome::RouteRepairFailed);
    EXPECT_EQ(table->Reads, 0) << "no route check after a failed repair";
    EXPECT_EQ(ras.Count("RasDialW"), 1u);
    EXPECT_EQ(ras.Count("RasHangUpW"), 1u);
    EXPECT_TRUE(ras.State.Connections.empty());
    EXPECT_TRUE(v.Visible);
    EXPECT_FALSE(v.Closed);
    EXPECT_EQ(v.Position, 60);
  }
  EXPECT_TRUE(Boxes.empty());
}

// What the route check finds after the repair, with the VPN up: the routes through the
// line's interface give an information entry, anything else an error entry. The dialog's
// result is a success either way; the outcome tells the two apart.
TEST_F(RunTest, RouteCheckFindings) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ASSERT_NO_FATAL_FAILURE(PrepareGoodRun(cloud));
  TIpv4Route wide = test::CloudRoute(u"zrclvpn", 24, 5);
  wide.Destination[3] = 0;
  wide.NextHop = {10, 8, 0, 1};
  const std::u16string what = u"Network = " + kNet + u", Interface = ZRCLVPN";
  struct {
    const char* Name;
    TRouteTableReading Table;
    std::pair<std::string, std::u16string> Entry;
    TRunOutcome Outcome;
  } cases[] = {
      {"through the VPN, a wider route with another letter case",
       {true, 0, {wide}},
       {"InfoMsgST/", TFMZRKQMonitoringMain::kRouteVerifiedText + what + u", Routes = " +
                          FormatIpv4Address(wide.Destination) +
                          u"/24 (Interface = zrclvpn, NextHop = 10.8.0.1, Metric = 5)"},
       TRunOutcome::Succeeded},
      {"no route",
       {true, 0, {}},
       {"ErrorMsgST/", TFMZRKQMonitoringMain::kRouteMissingText + what},
       TRunOutcome::RouteNotVerified},
      {"through the other line's interface",
       {true, 0, {test::CloudRoute(u"KQCLVPN")}},
       {"ErrorMsgST/", TFMZRKQMonitoringMain::kRouteElsewhereText + what + u", Routes = " + kNet +
                           u" (Interface = KQCLVPN, NextHop = 0.0.0.0, Metric = 25)"},
       TRunOutcome::RouteNotVerified},
      {"table unreadable",
       {false, 87, {}},
       {"ErrorMsgST/", std::u16string(TFMZRKQMonitoringMain::kRouteUnreadableText) + u"87"},
       TRunOutcome::RouteNotVerified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TFakeRas ras;
    THeadlessMonitoringView v;
    TFMZRKQMonitoringMain run{v, folder.Path(), clock};
    run.DialContext = form.DialContext;
    run.DialContext.Ras = &ras;
    run.RouteTable = std::make_shared<test::TFixedRouteTable>(c.Table);
    run.LogConfirmedRoute = true;  // as the unattended run has it
    EXPECT_TRUE(run.Execute(true));
    EXPECT_EQ(Entries(), (std::vector<std::pair<std::string, std::u16string>>{c.Entry}));
    EXPECT_EQ(run.Outcome, c.Outcome);
    EXPECT_TRUE(v.Closed);
    EXPECT_EQ(ras.Count("RasHangUpW"), 1u);
  }
}

// The unattended run: the same run, its outcome as the exit code, and no box from the
// form's components (nobody may be there to answer one), where the dialog run shows one.
TEST_F(RunTest, UnattendedRunReportsByExitCodeWithoutABox) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ASSERT_NO_FATAL_FAILURE(PrepareGoodRun(cloud));
  struct {
    const char* Name;
    std::function<void(TFMZRKQMonitoringMain&)> Arrange;
    int ExitCode;
    size_t DialogBoxes;  // the boxes the same run shows from the dialog
  } cases[] = {
      {"repaired, route confirmed", [](TFMZRKQMonitoringMain&) {}, kExitSucceeded, 0},
      {"repaired, no route",
       [](TFMZRKQMonitoringMain& run) {
         run.RouteTable = std::make_shared<test::TFixedRouteTable>(TRouteTableReading{true, 0, {}});
       },
       kExitRouteNotVerified, 0},
      // Windows 10, 64-bit: the dial goes through the helper, which is not there.
      {"dial helper that cannot start",
       [](TFMZRKQMonitoringMain& run) {
         run.DialContext.Version = {10, 0};
         run.DialContext.Is64bitOS = true;
       },
       kExitDialFailed, 1},
      {"no Setting.ini",
       [this](TFMZRKQMonitoringMain&) { std::filesystem::remove(std::filesystem::path(InFolder(u"Setting.ini"))); },
       kExitSettingsUnreadable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool unattended : {true, false}) {
      test::TFakeRas ras;
      THeadlessMonitoringView v;
      TFMZRKQMonitoringMain run{v, folder.Path(), clock};
      run.DialContext = form.DialContext;
      run.DialContext.Ras = &ras;
      run.RouteTable = RouteTable;
      c.Arrange(run);
      Boxes.clear();
      if (unattended) {
        PrepareUnattendedRun(run);
        EXPECT_EQ(RunUnattended(run, true), c.ExitCode);
        EXPECT_TRUE(Boxes.empty());
      } else {
        run.Execute(true);
        EXPECT_EQ(ExitCodeOf(run.Outcome), c.ExitCode) << "the dialog's run ends the same way";
        EXPECT_EQ(Boxes.size(), c.DialogBoxes);
      }
      // A confirmed route is logged by the unattended run only (its log is all a helpdesk
      // gets back); the dialog's clean run leaves no application log.
      if (c.ExitCode == kExitSucceeded) {
        EXPECT_EQ(Texts(),
                  unattended ? std::vector<std::u16string>{RouteVerified(true)} : std::vector<std::u16string>{});
        EXPECT_EQ(DirectoryExists(InFolder(u"ErrorLog")), unattended);
      }
    }
  }
  // A route command that cannot start: the command runner's box is left out too.
  PrepareUnattendedRun(form);
  form.cmdCmdpr.ExeName = InFolder(u"no-such-interpreter");
  form.cmdCmdpr.Param = u"/C route print";
  EXPECT_FALSE(form.cmdCmdpr.ShellExecuteEx());
  EXPECT_TRUE(Boxes.empty());
}

// "/ifneeded": a line whose entry is connected and whose cloud network goes through its
// interface is left alone: no hang-up, no dial, no service call, and the application log
// of the last run stays as it was (a scheduled run every hour must not wipe what a failed
// one left). Anything else repairs as before, with the same exit code as without it.
TEST_F(RunTest, IfNeededLeavesAWorkingLineAlone) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  ASSERT_NO_FATAL_FAILURE(PrepareGoodRun(cloud));
  TIpv4Route lan = test::CloudRoute(u"Ethernet");
  const TRouteTableReading through{true, 0, {test::CloudRoute(u"zrclvpn")}};  // aliases compare without case
  const TRouteTableReading elsewhere{true, 0, {lan}};
  const TRouteTableReading otherLine{true, 0, {test::CloudRoute(u"KQCLVPN")}};
  const TRouteTableReading unreadable{false, 87, {}};
  const struct {
    const char* Name;
    bool IfNeeded;
    const char16_t* Connected;  // the entry RAS lists, or none
    TRouteTableReading Table;
    std::function<void()> Arrange;
    bool NothingDone;
    int ExitCode;
  } cases[] = {
      {"connected, route through the VPN", true, u"ZRCLvpn", through, [] {}, true, kExitSucceeded},
      {"the same without /ifneeded", false, u"ZRCLVPN", through, [] {}, false, kExitSucceeded},
      {"not connected", true, nullptr, through, [] {}, false, kExitSucceeded},
      {"another entry connected", true, u"KQCLVPN", through, [] {}, false, kExitSucceeded},
      {"connected, the network through the LAN", true, u"ZRCLVPN", elsewhere, [] {}, false, kExitRouteNotVerified},
      {"connected, the network through the other line", true, u"ZRCLVPN", otherLine, [] {}, false,
       kExitRouteNotVerified},
      {"connected, table unreadable", true, u"ZRCLVPN", unreadable, [] {}, false, kExitRouteNotVerified},
      {"connected, VpnName damaged", true, u"ZRCLVPN", through, [this] { DamageSetting("ZORA", "VpnName"); }, false,
       kExitSettingsUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(WriteSettings(GoodSettings()));
    c.Arrange();
    PutOldLog();
    const std::string oldLog = Log();
    const size_t requests = cloud.RequestCount();
    test::TFakeRas ras;
    if (c.Connected) ras.AddConnection(c.Connected);
    THeadlessMonitoringView v;
    TFMZRKQMonitoringMain run{v, folder.Path(), clock};
    run.DialContext = form.DialContext;
    run.DialContext.Ras = &ras;
    run.RouteTable = std::make_shared<test::TFixedRouteTable>(c.Table);
    PrepareUnattendedRun(run);
    EXPECT_EQ(RunUnattended(run, true, c.IfNeeded), c.ExitCode);
    EXPECT_EQ(run.Outcome == TRunOutcome::NothingNeeded, c.NothingDone);
    if (c.NothingDone) {
      EXPECT_EQ(ras.Calls.size(), ras.Count("RasEnumConnectionsW")) << "the listing only";
      EXPECT_EQ(cloud.RequestCount(), requests) << "no service call";
      EXPECT_EQ(Log(), oldLog) << "the last run's log is kept, nothing is added";
      EXPECT_TRUE(v.Closed);
    } else {
      EXPECT_NE(Log(), oldLog) << "the repair clears the old log as always";
      if (c.ExitCode != kExitSettingsUnreadable) {
        EXPECT_EQ(ras.Count("RasDialW"), 1u);
      }
    }
  }
}

#ifdef _WIN32
// Under wine64 with everything the product uses: the rasapi32 double, the real ZRCON64
// (the 64-bit Windows 10 path), cmd.exe with the route/netsh doubles.
class RunRasDouble : public RunTest {
 protected:
  void SetUp() override {
    if (test::RasMode() != "native") GTEST_SKIP() << "needs the doubles (CTest run doubles_ras_native)";
    ZRKQ_REQUIRE_CLOUD_STAND_IN();
    const std::u16string stage = JoinPath(JoinPath(ExecutableFolder(), u".."), u"stage");
    const std::string helper = test::ReadFileBytes(JoinPath(JoinPath(stage, u"ZRCON64"), u"ZRCON64.exe"));
    ASSERT_FALSE(helper.empty());
    ForceDirectories(InFolder(u"ZRCON64"));
    test::WriteBytes(JoinPath(InFolder(u"ZRCON64"), u"ZRCON64.exe"), helper);
    PutPhonebooks();
    ProgramData = InFolder(u"ProgramData");
    test::MakeSharedErrorLogFolder(ProgramData);
    State = InFolder(u"ras.state");
    Commands = InFolder(u"commands.log");
    FEnv.push_back(std::make_unique<test::TEnvScope>(u"PROGRAMDATA", ProgramData));
    FEnv.push_back(std::make_unique<test::TEnvScope>(u"ZRKQ_RAS_STATE", State));
    FEnv.push_back(std::make_unique<test::TEnvScope>(u"ZRKQ_COMMAND_LOG", Commands));
    form.DialContext.Ras = nullptr;
    form.DialContext.Clock = nullptr;  // the helper checks the parameter string's minute
    form.DialContext.Version = {10, 0};
    form.DialContext.Is64bitOS = true;
  }
  std::u16string ProgramData, State, Commands;

 private:
  std::vector<std::unique_ptr<test::TEnvScope>> FEnv;
};

TEST_F(RunRasDouble, WholeRunThroughTheHelperAndTheSystemTools) {
  test::TCloudStandIn cloud;
  ScriptGoodService(cloud);
  WriteClientSettings(BaseUrl(cloud));
  WriteSettings(GoodSettings());
  ForceDirectories(form.GetRouteLogFolderPath());
  test::WriteBytes(JoinPath(form.GetRouteLogFolderPath(), u"RouteDel.log"), "earlier run");

  EXPECT_TRUE(form.Execute(false));
  EXPECT_TRUE(Texts().empty());
  EXPECT_TRUE(view.Closed);
  EXPECT_EQ(view.Position, 60);

  // The helper dialled the QV3 entry; the final hang-up took the connection down.
  std::vector<rasdouble::TCall> dials;
  for (auto& c : rasdouble::ParseCalls(test::ReadFileBytes(State + u".calls")))
    if (c.Function == "RasDialW") dials.push_back(c);
  ASSERT_EQ(dials.size(), 1u);
  EXPECT_EQ(dials[0]["szEntryName"], "KQCLVPN");
  EXPECT_EQ(dials[0]["szUserName"], "ws0001");
  EXPECT_EQ(rasdouble::Parse(test::ReadFileBytes(State)).Connections.size(), 0u);

  const auto commands = rasdouble::ParseCalls(test::ReadFileBytes(Commands));
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[2].Function, "netsh");
  EXPECT_EQ(commands[2]["arg6"], "KQCLVPN");
  auto files = test::FilesIn(form.GetRouteLogFolderPath());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::u16string>{u"AfterRoutePrint.log", u"BeferRoutePrint.log", u"RouteAdd.log",
                                                u"RouteDel.log"}));
  EXPECT_EQ(test::ReadBytes(JoinPath(form.GetRouteLogFolderPath(), u"RouteDel.log")).find("earlier run"),
            std::string::npos);
  EXPECT_TRUE(Boxes.empty());
}
#endif

}  // namespace
}  // namespace zrkq
