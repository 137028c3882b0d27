// zrkqadmin diagnose in-process, where the machine is replaced: the RAS and route
// verdicts over an in-process RAS and route tables the test chooses (a real machine here
// never holds the cloud network), and the clock verdicts against the cloud service
// stand-in with this machine's clock moved. The program itself runs end to end in
// tests/support.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file.h"
#include "platform/text.h"
#include "tools/admin.h"
#include "tools/admin_diagnose.h"
#include "unit/test_util.h"
#include "unit/tools/admin_capture.h"
#include "unit/vpn/fake_ras.h"
#include "unit/vpn/test_env.h"
#include "unit/webservice/cloud_stand_in.h"
#include "vpn/route_table.h"

using namespace zrkq;
using admin::TVerdict;

namespace {

using TNullIO = test::TAdminCapture;

class TFixedRoutes : public TRouteTableSource {
 public:
  TRouteTableReading Table;
  TRouteTableReading Read() const override { return Table; }
};

TIpv4Route Route(const char16_t* destination, uint8_t prefix, const char16_t* alias) {
  TIpv4Route r;
  ParseIpv4Address(destination, r.Destination);
  r.PrefixLength = prefix;
  r.InterfaceAlias = alias;
  return r;
}

// An install folder with a Setting.ini that names both lines' entries, written by
// zrkqadmin itself (forced: the other keys are left out); optionally a Settings_Client.xml
// for the endpoint.
struct TInstall {
  test::TempDir Dir{u"zrkq_diagnose"};
  explicit TInstall(const std::u16string& baseUrl = {}) {
    TNullIO io;
    EXPECT_EQ(admin::RunAdmin({u"settings-ini", u"--force", u"--out", Dir / u"Setting.ini", u"ZORA.VpnName=ZRCLVPN",
                               u"KQ.VpnName=KQCLVPN"},
                              io),
              0)
        << io.Err;
    if (!baseUrl.empty()) {
      EXPECT_EQ(admin::RunAdmin({u"client-settings", u"--url", baseUrl, u"--out", Dir / u"Settings_Client.xml"}, io), 0)
          << io.Err;
    }
  }
};

const admin::TCheck* Find(const admin::TDiagnosis& d, const std::string& id) {
  for (const admin::TCheck& c : d.Checks)
    if (c.Id == id) return &c;
  return nullptr;
}

TVerdict VerdictOf(const admin::TDiagnosis& d, const std::string& id) {
  const admin::TCheck* c = Find(d, id);
  EXPECT_NE(c, nullptr) << id;
  return c ? c->Verdict : TVerdict::Skipped;
}

TEST(AdminDiagnose, RasAndRouteVerdicts) {
  const TIpv4Route throughVpn = Route(u"192.0.2.0", 29, u"zrclvpn");  // the alias in another case
  const TIpv4Route lanWide = Route(u"192.0.2.0", 24, u"Ethernet");
  const TIpv4Route lanSame = Route(u"192.0.2.0", 29, u"Ethernet");
  const TIpv4Route defaultRoute = Route(u"0.0.0.0", 0, u"Ethernet");
  struct TCase {
    const char* Name;
    bool Connected;
    bool RasUnusable;
    bool TableReadable;
    std::vector<TIpv4Route> Routes;
    TVerdict Ras, Route, RouteKq;
  } cases[] = {
      {"connected, route through the VPN",
       true,
       false,
       true,
       {defaultRoute, lanWide, throughVpn},
       TVerdict::Pass,
       TVerdict::Pass,
       TVerdict::Skipped},
      {"connected, no route", true, false, true, {defaultRoute}, TVerdict::Pass, TVerdict::Fail, TVerdict::Skipped},
      {"connected, the network goes elsewhere",
       true,
       false,
       true,
       {lanSame},
       TVerdict::Pass,
       TVerdict::Fail,
       TVerdict::Warn},
      {"not connected, no route",
       false,
       false,
       true,
       {defaultRoute},
       TVerdict::Pass,
       TVerdict::Skipped,
       TVerdict::Skipped},
      {"not connected, a wider local route",
       false,
       false,
       true,
       {lanWide},
       TVerdict::Pass,
       TVerdict::Skipped,
       TVerdict::Skipped},
      {"not connected, the /29 elsewhere",
       false,
       false,
       true,
       {lanSame},
       TVerdict::Pass,
       TVerdict::Warn,
       TVerdict::Warn},
      {"RAS unusable, no route", false, true, true, {}, TVerdict::Fail, TVerdict::Warn, TVerdict::Warn},
      {"RAS unusable, route through the VPN",
       false,
       true,
       true,
       {throughVpn},
       TVerdict::Fail,
       TVerdict::Pass,
       TVerdict::Warn},
      {"route table unreadable", true, false, false, {}, TVerdict::Pass, TVerdict::Fail, TVerdict::Fail},
  };
  TInstall install;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TFakeRas ras;
    ras.AddConnection(u"Other VPN");
    if (c.Connected) ras.AddConnection(u"zrclVPN");  // RAS compares entry names without regard to case
    if (c.RasUnusable) ras.Unavailable = {"RasEnumConnectionsW", "RasDialW", "RasHangUpW", "RasGetConnectStatusW"};
    TFixedRoutes routes;
    routes.Table.Ok = c.TableReadable;
    routes.Table.Error = c.TableReadable ? 0 : 87;
    routes.Table.Routes = c.Routes;
    admin::TDiagnoseMachine machine;
    machine.WindowsChecks = true;
    machine.Ras = &ras;
    machine.Routes = &routes;
    machine.Version = {10, 0};
    const admin::TDiagnosis d = admin::Diagnose(install.Dir.Path(), machine);
    EXPECT_EQ(VerdictOf(d, "ras ZORA"), c.Ras) << Find(d, "ras ZORA")->Detail;
    EXPECT_EQ(VerdictOf(d, "route ZORA"), c.Route) << Find(d, "route ZORA")->Detail;
    if (!c.RasUnusable) {
      EXPECT_NE(Find(d, "ras ZORA")->Detail.find(c.Connected ? "is connected" : "not connected"), std::string::npos);
    }
    // The KQ line is never connected here: the cloud network through the ZORA line's
    // VPN is no fault of its own, the /29 through the local network is.
    EXPECT_EQ(VerdictOf(d, "route KQ"), c.RouteKq) << Find(d, "route KQ")->Detail;
    // A diagnosis only lists the connections: no dial, no hang-up, no status query.
    EXPECT_EQ(ras.Calls.size(), ras.Count("RasEnumConnectionsW"));
  }
}

// The product's binding of RAS (rasapi32.dll from the system folder) reaching the RAS
// double: the connected entry is found, and the double records no call but the listing.
TEST(AdminDiagnoseRasDouble, ListsTheConnectionsAndNothingElse) {
  if (test::RasMode() != "native") GTEST_SKIP() << "needs the rasapi32 double (CTest run doubles_ras_native)";
  TInstall install;
  const std::u16string state = install.Dir / u"ras.state";
  test::TEnvScope env(u"ZRKQ_RAS_STATE", state);
  rasdouble::TState s;
  s.Connections.push_back({0x5A01, "ZRCLVPN", "C:\\pbk\\x.pbk", true, 0});
  test::WriteFileBytes(state, rasdouble::Serialize(s));
  admin::TDiagnoseMachine machine = admin::TDiagnoseMachine::OfProcess();
  const admin::TDiagnosis d = admin::Diagnose(install.Dir.Path(), machine);
  EXPECT_EQ(VerdictOf(d, "ras ZORA"), TVerdict::Pass);
  const std::string zora = Find(d, "ras ZORA")->Detail, kq = Find(d, "ras KQ")->Detail;
  EXPECT_NE(zora.find("\"ZRCLVPN\" is connected"), std::string::npos) << zora;
  EXPECT_NE(kq.find("\"KQCLVPN\" is not connected"), std::string::npos) << kq;
  const auto calls = rasdouble::ParseCalls(test::ReadFileBytes(state + u".calls"));
  EXPECT_FALSE(calls.empty());
  for (const auto& c : calls) EXPECT_EQ(c.Function, "RasEnumConnectionsW");
  EXPECT_EQ(rasdouble::Serialize(rasdouble::Parse(test::ReadFileBytes(state))), rasdouble::Serialize(s));
}

// A plain http:// service address is accepted, but the one-time password and the VPN
// account would travel unencrypted: a warning. (Nothing listens at these addresses; the
// service check fails on its own.)
TEST(AdminDiagnose, PlainHttpServiceAddressWarns) {
  const struct {
    std::u16string Url;
    TVerdict Verdict;
  } cases[] = {{u"http://127.0.0.1:1/Service/", TVerdict::Warn},
               {u"HTTP://127.0.0.1:1/Service/", TVerdict::Warn},
               {u"https://127.0.0.1:1/Service/", TVerdict::Pass}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Url));
    TInstall install(c.Url);
    admin::TDiagnoseMachine machine;
    test::TFakeRas ras;
    machine.Ras = &ras;
    const admin::TDiagnosis d = admin::Diagnose(install.Dir.Path(), machine);
    EXPECT_EQ(VerdictOf(d, "Settings_Client.xml"), c.Verdict) << Find(d, "Settings_Client.xml")->Detail;
    EXPECT_EQ(Find(d, "Settings_Client.xml")->Detail.find("plain http://") != std::string::npos,
              c.Verdict == TVerdict::Warn);
  }
}

TEST(AdminDiagnose, OnTheHostTheWindowsChecksAreNotRun) {
  TInstall install;
  test::TFakeRas ras;
  admin::TDiagnoseMachine machine;
  machine.WindowsChecks = false;
  machine.Ras = &ras;
  const admin::TDiagnosis d = admin::Diagnose(install.Dir.Path(), machine);
  for (const char* id : {"ras ZORA", "ras KQ", "route ZORA", "route KQ"}) {
    EXPECT_EQ(VerdictOf(d, id), TVerdict::Skipped) << id;
    EXPECT_EQ(Find(d, id)->Detail, "not run on this platform");
  }
  EXPECT_TRUE(ras.Calls.empty());
}

// One-time passwords are keyed to the minute: 60 s apart warns, 120 s fails, either way.
// Setting.ini against the settings schema: every key the tool reads (the installer
// tests' file) passes each settings check; names the tool never reads and integers out
// of range are warnings, since the tool runs with them.
TEST(AdminDiagnose, SettingsAgainstTheSchema) {
  const std::vector<std::u16string> complete = {
      u"Info.AoCode=AO0001",    u"Info.ConnectionTimeOut=30", u"ZORA.CpnyCode=C01",   u"ZORA.VpnName=ZRCLVPN",
      u"ZORA.CDProductSys=ZR3", u"ZORA.IsCnsAccounting=1",    u"ZORA.CDProductCN=CN", u"ZORA.CDProductAC=AC",
      u"KQ.CpnyCode=C02",       u"KQ.VpnName=KQCLVPN",        u"KQ.CDProductSys=KQ3", u"KQ.CDProductKQ=KQ"};
  auto diagnose = [](const test::TempDir& dir, std::vector<std::u16string> assignments, bool force) {
    std::vector<std::u16string> args{u"settings-ini", u"--out", dir / u"Setting.ini"};
    if (force) args.emplace_back(u"--force");
    args.insert(args.end(), assignments.begin(), assignments.end());
    TNullIO io;
    EXPECT_EQ(admin::RunAdmin(args, io), 0) << io.Err;
    admin::TDiagnoseMachine machine;
    machine.WindowsChecks = false;
    return admin::Diagnose(dir.Path(), machine);
  };
  const auto isSettings = [](const std::string& id) {
    return id.starts_with("Setting.ini") || id.starts_with("Info.") || id.starts_with("ZORA.") || id.starts_with("KQ.");
  };
  {
    test::TempDir dir{u"zrkq_diagnose"};
    const admin::TDiagnosis d = diagnose(dir, complete, false);
    int checked = 0;
    for (const admin::TCheck& c : d.Checks)
      if (isSettings(c.Id)) {
        ++checked;
        EXPECT_EQ(c.Verdict, TVerdict::Pass) << c.Id << ": " << c.Detail;
      }
    EXPECT_GE(checked, 14);
  }
  {
    test::TempDir dir{u"zrkq_diagnose"};
    std::vector<std::u16string> typos = complete;
    typos[5] = u"ZORA.IsCnsAccounting=7";
    typos.emplace_back(u"ZORA.VpnNmae=x");
    typos.emplace_back(u"Inf.AoCode=1");
    const admin::TDiagnosis d = diagnose(dir, typos, true);
    EXPECT_EQ(VerdictOf(d, "Setting.ini names"), TVerdict::Warn);
    EXPECT_NE(Find(d, "Setting.ini names")->Detail.find("ZORA.VpnNmae, [Inf]"), std::string::npos)
        << Find(d, "Setting.ini names")->Detail;
    EXPECT_EQ(VerdictOf(d, "ZORA.IsCnsAccounting"), TVerdict::Warn) << Find(d, "ZORA.IsCnsAccounting")->Detail;
    EXPECT_EQ(VerdictOf(d, "ZORA.CDProductAC"), TVerdict::Pass) << "7 reads CDProductAC";
  }
}

TEST(AdminDiagnose, ClockOffsetAgainstTheServiceDate) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  std::u16string base = cloud.Endpoint();
  base.resize(base.size() - std::u16string(u"ZoraQvConnectWebService.asmx").size());
  TInstall install(base);
  const std::map<int, TVerdict> cases = {{0, TVerdict::Pass},   {30, TVerdict::Pass},  {-30, TVerdict::Pass},
                                         {90, TVerdict::Warn},  {-90, TVerdict::Warn}, {150, TVerdict::Fail},
                                         {-150, TVerdict::Fail}};
  for (const auto& [seconds, verdict] : cases) {
    SCOPED_TRACE(seconds);
    admin::TDiagnoseMachine machine;
    machine.WindowsChecks = false;
    machine.UtcNowMs = [s = seconds] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count() +
             s * 1000LL;
    };
    const admin::TDiagnosis d = admin::Diagnose(install.Dir.Path(), machine);
    EXPECT_EQ(VerdictOf(d, "service"), TVerdict::Pass) << Find(d, "service")->Detail;
    EXPECT_EQ(VerdictOf(d, "clock"), verdict) << Find(d, "clock")->Detail;
    const std::string& detail = Find(d, "clock")->Detail;
    if (seconds == 0) {
      // The Date header is whole seconds: an exchange across a second's boundary reads
      // as 1 s either way.
      EXPECT_TRUE(detail.find("clock is 0 s ") != std::string::npos ||
                  detail.find("clock is 1 s ") != std::string::npos)
          << detail;
    } else {
      EXPECT_NE(detail.find(seconds > 0 ? "ahead of" : "behind"), std::string::npos) << detail;
    }
  }
  // Logout only, once per diagnosis: no login, no VPN information.
  for (size_t i = 0; i < cloud.RequestCount(); ++i) {
    const auto action = cloud.Request(static_cast<int>(i)).Header("SOAPAction");
    ASSERT_TRUE(action.has_value());
    EXPECT_NE(action->find("Logout"), std::string::npos) << *action;
  }
}

// A whole install as the MSI lays it out (placeholders for the programs, the stage's
// phonebooks), with a settings file and client settings for an address nobody answers.
struct TFullInstall : TInstall {
  explicit TFullInstall(const std::u16string& baseUrl = u"https://127.0.0.1:1/Service/") : TInstall(baseUrl) {
    TNullIO io;
    EXPECT_EQ(admin::RunAdmin({u"settings-ini", u"--out", Dir / u"Setting.ini", u"Info.AoCode=AO0001",
                               u"Info.ConnectionTimeOut=30", u"ZORA.CpnyCode=C01", u"ZORA.VpnName=ZRCLVPN",
                               u"ZORA.CDProductSys=ZR3", u"ZORA.IsCnsAccounting=0", u"ZORA.CDProductAC=AC",
                               u"KQ.CpnyCode=C02", u"KQ.VpnName=KQCLVPN", u"KQ.CDProductSys=KQ3", u"KQ.CDProductKQ=KQ"},
                              io),
              0)
        << io.Err;
    const std::u16string stage = ExecutableFolder() + u"/../stage/";
    for (const char16_t* folder : {u"CON7", u"CONV", u"RouteLog", u"ZRCON64"}) ForceDirectories(Dir / folder);
    for (const char16_t* book : {u"CON7/ZRCON7", u"CON7/KQCON7", u"CONV/ZRCONV", u"CONV/KQCONV"}) {
      const std::string bytes = test::ReadFileBytes(stage + book);
      EXPECT_FALSE(bytes.empty()) << "the stage lacks " << Utf16ToUtf8(book);
      test::WriteFileBytes(Dir / book, bytes);
    }
    test::WriteFileBytes(Dir / u"ZRKQConfirmConnect.exe", "MZ placeholder");
    test::WriteFileBytes(Dir / u"ZRCON64/ZRCON64.exe", "MZ placeholder");
  }
};

// The verdict of a whole diagnosis, which is diagnose's exit code: the worst failure
// decides, warnings alone keep it healthy. Real install folders, offline.
TEST(AdminDiagnose, OutcomeOfAWholeDiagnosis) {
  using admin::TOutcome;
  const TIpv4Route lan = Route(u"192.0.2.0", 29, u"Ethernet");
  struct TCase {
    const char* Name;
    std::function<void(TFullInstall&)> Damage;
    bool Connected;  // the ZORA entry, with the cloud network through the LAN
    TOutcome Outcome;
    const char* FailedCheck;  // one check that explains it, or a warning for Healthy
  } cases[] = {
      {"healthy", [](TFullInstall&) {}, false, TOutcome::Healthy, nullptr},
      {"plain http:// warns only",
       [](TFullInstall& i) {
         TNullIO io;
         admin::RunAdmin(
             {u"client-settings", u"--url", u"http://127.0.0.1:1/S/", u"--out", i.Dir / u"Settings_Client.xml"}, io);
       },
       false, TOutcome::Healthy, "Settings_Client.xml"},
      {"connected, the route through the LAN", [](TFullInstall&) {}, true, TOutcome::RepairHelps, "route ZORA"},
      {"Setting.ini missing",
       [](TFullInstall& i) { std::filesystem::remove(std::filesystem::path(i.Dir / u"Setting.ini")); }, false,
       TOutcome::NeedsAdministrator, "Setting.ini"},
      {"a damaged VpnName",
       [](TFullInstall& i) {
         // Another key's encryption: the value does not decrypt.
         TNullIO io;
         admin::RunAdmin({u"settings-ini", u"--force", u"--out", i.Dir / u"other.ini", u"--key", u"another key",
                          u"ZORA.VpnName=ZRCLVPN"},
                         io);
         std::string text = test::ReadFileBytes(i.Dir / u"Setting.ini");
         const std::string other = test::ReadFileBytes(i.Dir / u"other.ini");
         const size_t from = text.find("VpnName=", text.find("[ZORA]")), end = text.find("\r\n", from);
         const size_t otherFrom = other.find("VpnName="), otherEnd = other.find("\r\n", otherFrom);
         text.replace(from, end - from, other.substr(otherFrom, otherEnd - otherFrom));
         test::WriteFileBytes(i.Dir / u"Setting.ini", text);
       },
       false, TOutcome::NeedsAdministrator, "ZORA.VpnName"},
      {"client settings damaged", [](TFullInstall& i) { test::WriteFileBytes(i.Dir / u"Settings_Client.xml", "<x/>"); },
       false, TOutcome::NeedsAdministrator, "Settings_Client.xml"},
      {"a phonebook cut short",
       [](TFullInstall& i) {
         const std::string book = test::ReadFileBytes(i.Dir / u"CONV/KQCONV");
         test::WriteFileBytes(i.Dir / u"CONV/KQCONV", book.substr(0, book.size() - 7));
       },
       false, TOutcome::NeedsAdministrator, "phonebook CONV/KQCONV"},
      // A damaged install is not mended by a repair: the administrator's verdict wins.
      {"connected, the route through the LAN, the helper missing",
       [](TFullInstall& i) { std::filesystem::remove(std::filesystem::path(i.Dir / u"ZRCON64/ZRCON64.exe")); }, true,
       TOutcome::NeedsAdministrator, "install"},
      {"an empty folder",
       [](TFullInstall& i) {
         std::filesystem::remove_all(std::filesystem::path(i.Dir.Path()));
         ForceDirectories(i.Dir.Path());
       },
       false, TOutcome::CheckNotRun, "install"},
      {"a file, not a folder",
       [](TFullInstall& i) {
         std::filesystem::remove_all(std::filesystem::path(i.Dir.Path()));
         test::WriteFileBytes(i.Dir.Path(), "x");
       },
       false, TOutcome::CheckNotRun, "install"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFullInstall install;
    c.Damage(install);
    test::TFakeRas ras;
    if (c.Connected) ras.AddConnection(u"ZRCLVPN");
    TFixedRoutes routes;
    routes.Table = {true, 0, {lan}};
    admin::TDiagnoseMachine machine;
    machine.WindowsChecks = true;
    machine.Ras = &ras;
    machine.Routes = &routes;
    machine.Version = {10, 0};
    machine.Offline = true;
    const admin::TDiagnosis d = admin::Diagnose(install.Dir.Path(), machine);
    EXPECT_EQ(d.Outcome(), c.Outcome) << admin::DiagnosisText(d);
    if (c.FailedCheck) {
      std::string id = c.FailedCheck;
      for (char& ch : id)
        if (ch == '/') ch = static_cast<char>(kPathDelim);
      EXPECT_EQ(VerdictOf(d, id), c.Outcome == TOutcome::Healthy ? TVerdict::Warn : TVerdict::Fail)
          << admin::DiagnosisText(d);
    }
    // The text and the JSON report carry the same verdict.
    const std::string code = std::to_string(static_cast<int>(c.Outcome));
    EXPECT_NE(admin::DiagnosisText(d).find("\nverdict " + code + ": "), std::string::npos);
    const nlohmann::json j = nlohmann::json::parse(admin::DiagnosisJson(d));
    EXPECT_EQ(j["exitCode"], static_cast<int>(c.Outcome));
    EXPECT_EQ(j["verdict"], admin::OutcomeName(c.Outcome));
  }
}

// --offline makes no request: the service and its clock are not checked, so a clock far
// off (which fails online) leaves the offline verdict healthy.
TEST(AdminDiagnose, OfflineMakesNoRequest) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  std::u16string base = cloud.Endpoint();
  base.resize(base.size() - std::u16string(u"ZoraQvConnectWebService.asmx").size());
  TFullInstall install(base);
  admin::TDiagnoseMachine machine;
  machine.UtcNowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           150'000;
  };
  const admin::TDiagnosis online = admin::Diagnose(install.Dir.Path(), machine);
  EXPECT_EQ(VerdictOf(online, "clock"), TVerdict::Fail);
  EXPECT_EQ(online.Outcome(), admin::TOutcome::NeedsAdministrator);
  const size_t requests = cloud.RequestCount();
  EXPECT_GT(requests, 0u);
  machine.Offline = true;
  const admin::TDiagnosis offline = admin::Diagnose(install.Dir.Path(), machine);
  EXPECT_EQ(cloud.RequestCount(), requests);
  EXPECT_EQ(VerdictOf(offline, "service"), TVerdict::Skipped);
  EXPECT_EQ(VerdictOf(offline, "clock"), TVerdict::Skipped);
  // plain http:// to the stand-in: a warning, shown, and still healthy.
  EXPECT_EQ(offline.Outcome(), admin::TOutcome::Healthy) << admin::DiagnosisText(offline);
  EXPECT_EQ(offline.Count(TVerdict::Warn), 1) << admin::DiagnosisText(offline);
}

// The command's exit code is its verdict; a command line it does not understand is 3,
// never 1 (which an engine reads as "run the repair").
TEST(AdminDiagnose, ExitCodesOfTheCommand) {
  TFullInstall healthy;
  TInstall settingsOnly;  // no programs, no phonebooks
  test::TempDir empty{u"zrkq_diagnose_empty"};
  const struct {
    std::vector<std::u16string> Args;
    int ExitCode;
  } cases[] = {
      {{u"diagnose", u"--install", healthy.Dir.Path(), u"--offline"}, 0},
      {{u"diagnose", u"--offline", u"--json", u"--install", healthy.Dir.Path()}, 0},
      {{u"diagnose", u"--install", settingsOnly.Dir.Path(), u"--offline"}, 2},
      {{u"diagnose", u"--install", empty.Path(), u"--offline", u"--json"}, 3},
      {{u"diagnose", u"--install", empty.Path() + u"-missing", u"--offline"}, 3},
      {{u"diagnose", u"--offline"}, 3},
      {{u"diagnose", u"--install"}, 3},
      {{u"diagnose", u"--install", healthy.Dir.Path(), u"--ofline"}, 3},
      {{u"diagnose", u"--install", healthy.Dir.Path(), u"extra"}, 3},
      {{u"diagnose", u"--help"}, 0},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.Args) name += Utf16ToUtf8(a) + " ";
    SCOPED_TRACE(name);
    TNullIO io;
    EXPECT_EQ(admin::RunAdmin(c.Args, io), c.ExitCode) << io.Out << io.Err;
    if (c.Args.back() == u"--json") {
      EXPECT_EQ(nlohmann::json::parse(io.Out)["exitCode"], c.ExitCode);
    }
  }
}

TEST(AdminDiagnose, RedactsEncryptedTextsOnly) {
  const std::string encrypted(60, 'A');
  EXPECT_EQ(admin::RedactEncryptedTexts("failed\\x0d\\x0a" + encrypted + "+/== end"),
            "failed\\x0d\\x0a[encrypted text of 64 characters removed] end");
  const std::string plain = "2026/12/17 07:00:00  error  【TFMZRKQMonitoringMain.ConnectVPN】FAILED ReturnCode = 691";
  EXPECT_EQ(admin::RedactEncryptedTexts(plain), plain);
  const std::string path = R"(C:\Users\Taro\AppData\Local\Temp\{527A491C-F5C5-43DC-99B7-251EB04769EE}\)";
  EXPECT_EQ(admin::RedactEncryptedTexts(path), path);
}

}  // namespace
