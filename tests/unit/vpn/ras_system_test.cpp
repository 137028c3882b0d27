// The product RAS binding against the real kinds of rasapi32: none at all (the host, and
// wine with the DLL disabled), wine's built-in one, and the x86_64 double installed in the
// test prefix's system32. Each Windows case runs in its own CTest run (tests/doubles),
// because wine fixes a process's DLL load order at its start; elsewhere they skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "doubles/ras_double_core.h"
#include "unit/test_process.h"
#include "unit/test_util.h"
#include "unit/vpn/test_env.h"
#include "vpn/ras_connection.h"

namespace zrkq {
namespace {

// Starting time of every manual clock in this file; the tests read only the milliseconds slept
// from it, so no real waiting happens.
constexpr TLocalTime kStart{2024, 5, 1, 10, 0, 0, 0};

// Skips the test unless this process was started with the named rasapi32 kind; it expands to a
// bare if statement, so it has to stand alone as the first statement of a test body.
#define ZRKQ_REQUIRE_RAS(mode)   \
  if (test::RasMode() != (mode)) \
  GTEST_SKIP() << "needs rasapi32 '" << (mode) << "' (CTest runs doubles_ras_*), this run: '" << test::RasMode() << "'"

// With no rasapi32 loaded, each of the four bindings answers 9999 instead of a RAS result, for the
// listing, the hang-up, the status query and the dial alike.
TEST(RasMissing, EveryBindingAnswers9999) {
  ZRKQ_REQUIRE_RAS("missing");
  ras::TRasApi& api = ras::SystemRasApi();
  ras::RASCONNW connection{};
  connection.dwSize = sizeof connection;
  uint32_t cb = sizeof connection;
  uint32_t count = 0;
  EXPECT_EQ(api.RasEnumConnectionsW(&connection, &cb, &count), 9999u);
  EXPECT_EQ(api.RasHangUpW(reinterpret_cast<ras::HRasConn>(uintptr_t{0x5A00})), 9999u);
  ras::RASCONNSTATUSW status{};
  status.dwSize = sizeof status;
  EXPECT_EQ(api.RasGetConnectStatusW(reinterpret_cast<ras::HRasConn>(uintptr_t{0x5A00}), &status), 9999u);
  TRasDialRequest request(u"ZRCLVPN", u"vpn01.example.jp", u"ws0001", u"secret");
  EXPECT_EQ(request.Dial(api, u"phonebook.pbk"), 9999u);
}

TEST(RasMissing, DisconnectRaisesTheLibraryMessage) {
  ZRKQ_REQUIRE_RAS("missing");
  TManualClock clock{kStart};
  // test::Catch gives a null result when the call returns normally, so the assertion below also
  // fails if DisconnectVPN returns instead of raising.
  auto e = test::Catch<ERasUnavailable>([&] { DisconnectVPN(ras::SystemRasApi(), clock, u"ZRCLVPN"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), u"RasApi32.dllの呼び出しに失敗しました。");
  // No sleep was taken, which shows the library is found missing before the disconnect starts
  // waiting for anything.
  EXPECT_EQ(clock.SleptMs, 0u);
  // The product form too (it raises before any wait).
  e = test::Catch<ERasUnavailable>([&] { DisconnectVPN(u"ZRCLVPN"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), u"RasApi32.dllの呼び出しに失敗しました。");
}

#ifdef _WIN32
// Wine's own rasapi32 and the double exist only for the Windows build.

TEST(RasWineBuiltin, AnswersWithoutAnyConnection) {
  ZRKQ_REQUIRE_RAS("builtin");
  TManualClock clock{kStart};
  // Wine's built-in library has no connections, so both the disconnect and the lookup report
  // kVpnNoConnection rather than failing.
  EXPECT_EQ(DisconnectVPN(ras::SystemRasApi(), clock, u"ZRCLVPN"), kVpnNoConnection);
  EXPECT_EQ(FindActiveConnection(ras::SystemRasApi(), u"ZRCLVPN"), kVpnNoConnection);
  test::TempFile phonebook;
  // The smallest phonebook holding the entry, so the dial reaches wine's RasDialW and fails there.
  test::WriteFileBytes(phonebook.Path(), "[ZRCLVPN]\r\nMEDIA=rastapi\r\n");
  TRasDialRequest request(u"ZRCLVPN", u"vpn01.example.jp", u"ws0001", u"secret");
  const uint32_t r = request.Dial(ras::SystemRasApi(), phonebook.Path());
  EXPECT_NE(r, 0u);     // wine cannot dial
  EXPECT_NE(r, 9999u);  // but the library and the function are there
}

// The double keeps its state in a file named by ZRKQ_RAS_STATE and records every call.
class RasDoubleTest : public ::testing::Test {
 protected:
  // FDir is made before FEnv, and being declared in that order FEnv is destroyed first, so
  // ZRKQ_RAS_STATE is restored before the folder holding the state goes away.
  void SetUp() override {
    if (test::RasMode() != "native") GTEST_SKIP() << "needs the rasapi32 double (CTest run doubles_ras_native)";
    FDir = std::make_unique<test::TempDir>(u"zrkq_ras");
    StatePath = *FDir / u"ras.state";
    FEnv = std::make_unique<test::TEnvScope>(u"ZRKQ_RAS_STATE", StatePath);
  }

  // The double reads this file on its next call, so a state written here governs every call that
  // follows.
  void WriteState(const rasdouble::TState& s) { test::WriteFileBytes(StatePath, rasdouble::Serialize(s)); }
  rasdouble::TState ReadState() { return rasdouble::Parse(test::ReadFileBytes(StatePath)); }
  // Reads the call log the double appends beside the state file; an empty name returns every call
  // in recorded order.
  std::vector<rasdouble::TCall> Calls(const std::string& function = "") {
    std::vector<rasdouble::TCall> out;
    for (auto& c : rasdouble::ParseCalls(test::ReadFileBytes(StatePath + u".calls")))
      if (function.empty() || c.Function == function) out.push_back(c);
    return out;
  }
  // Writes the phonebook under a GUID-form name inside the test's folder and returns its path for
  // the dial.
  std::u16string Phonebook(const std::string& content) {
    const std::u16string path = *FDir / u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    test::WriteFileBytes(path, content);
    return path;
  }
  // Every connection built here shares one phonebook path and the same two trailing fields; only
  // the handle and the entry name vary.
  static rasdouble::TState WithConnections(std::initializer_list<std::pair<uint64_t, std::string>> list) {
    rasdouble::TState s;
    for (const auto& [h, entry] : list) s.Connections.push_back({h, entry, "C:\\pbk\\x.pbk", true, 0});
    return s;
  }

  // Public so the tests can read the ".calls" log next to it.
  std::u16string StatePath;
  TManualClock Clock{kStart};

 private:
  std::unique_ptr<test::TempDir> FDir;
  std::unique_ptr<test::TEnvScope> FEnv;
};

// The structure sizes Windows checks, per architecture: the i686 build runs in WoW64
// and gets the i686 build of the double, from syswow64.
struct TRasSizes {
  // Compared with the "build" field the double records, so a call reaching the wrong
  // architecture's double fails.
  const char* Build;
  // Expected dwSize values for the dial extensions, EAP info, dial parameters and connection
  // structures, as the double records them.
  int Extensions, EapInfo, DialParams, Conn;
};
#ifdef _WIN64
constexpr TRasSizes kSizes{"x86_64", 44, 12, 2108, 1344};
#else
constexpr TRasSizes kSizes{"i686", 28, 8, 2104, 1340};
#endif
// The double records every field as text, so expected numbers are turned into strings before
// comparing.
std::string Num(int n) { return std::to_string(n); }

const std::string kPhonebook =
    "[ZRCLVPN]\r\nMEDIA=rastapi\r\nPort=VPN2-0\r\nDevice=WAN Miniport (IKEv2)\r\nPhoneNumber=vpn.example.jp\r\n";

// The dial runs in a separate program, so the connection found afterwards exists only in the
// double's shared state file.
TEST_F(RasDoubleTest, ConnectionDialledByAnotherProcessIsFoundAndHungUp) {
  const std::u16string phonebook = Phonebook(kPhonebook);
  test::TChildProcess dialler(test::TestProgramPath(u"zrkq_test_rasdial"),
                              {phonebook, u"ZRCLVPN", u"vpn01.example.jp", u"ws0001", u"S3cret pass"});
  // A zero exit code from the dialler is the only sign here that its RasDialW returned 0; the
  // record below says more.
  ASSERT_EQ(dialler.Wait(60000), 0);

  const auto dials = Calls("RasDialW");
  ASSERT_EQ(dials.size(), 1u);
  const rasdouble::TCall& d = dials[0];
  EXPECT_EQ(d["build"], kSizes.Build);
  EXPECT_EQ(d["ext.dwSize"], Num(kSizes.Extensions));
  EXPECT_EQ(d["ext.dwfOptions"], "0");
  EXPECT_EQ(d["ext.hwndParent"], "0");
  EXPECT_EQ(d["ext.reserved"], "0");
  EXPECT_EQ(d["ext.reserved1"], "0");
  EXPECT_EQ(d["ext.RasEapInfo.dwSizeofEapInfo"], Num(kSizes.EapInfo));
  EXPECT_EQ(d["ext.RasEapInfo.pbEapInfo"], "0");
  EXPECT_EQ(d["params.dwSize"], Num(kSizes.DialParams));
  EXPECT_EQ(d["phonebook"], Utf16ToUtf8(phonebook));
  EXPECT_EQ(d["szEntryName"], "ZRCLVPN");
  EXPECT_EQ(d["szPhoneNumber"], "vpn01.example.jp");
  EXPECT_EQ(d["szCallbackNumber"], "");
  EXPECT_EQ(d["szUserName"], "ws0001");
  // The double records only whether a password was set and its length: "S3cret pass" is 6 + 1 + 4
  // = 11 characters.
  EXPECT_EQ(d["szPassword.set"], "1");
  EXPECT_EQ(d["szPassword.length"], "11");
  EXPECT_EQ(d["szDomain"], "");
  EXPECT_EQ(d["dwSubEntry"], "0");
  EXPECT_EQ(d["dwCallbackId"], "0");
  EXPECT_EQ(d["notifierType"], "0");
  EXPECT_EQ(d["notifier"], "0");
  EXPECT_EQ(d["result"], "0");
  // The double keeps a copy of the phonebook as it was at dial time, and its bytes are exactly
  // kPhonebook.
  EXPECT_EQ(test::ReadFileBytes(Utf8ToUtf16(d["phonebook.copy"])), kPhonebook);
  // The password text never reaches the call log.
  EXPECT_EQ(test::ReadFileBytes(StatePath + u".calls").find("S3cret"), std::string::npos);

  // This process finds the connection by its name in another letter case.
  EXPECT_EQ(DisconnectVPN(ras::SystemRasApi(), Clock, u"zrclvpn"), 0);
  const auto enums = Calls("RasEnumConnectionsW");
  ASSERT_EQ(enums.size(), 1u);
  EXPECT_EQ(enums[0]["build"], kSizes.Build);
  // One connection structure is offered on the first listing, and with a single connection that is
  // enough, so there is no second listing.
  EXPECT_EQ(enums[0]["dwSize"], Num(kSizes.Conn));
  EXPECT_EQ(enums[0]["cb"], Num(kSizes.Conn));
  const auto hangUps = Calls("RasHangUpW");
  ASSERT_EQ(hangUps.size(), 1u);
  EXPECT_EQ(hangUps[0]["handle"], d["handle"]);
  const auto checks = Calls("RasGetConnectStatusW");
  ASSERT_EQ(checks.size(), 1u);
  // The status query is made once after the hang-up, and its result 6 is taken as the connection
  // being gone.
  EXPECT_EQ(checks[0]["dwSize"], "564");
  EXPECT_EQ(checks[0]["result"], "6");
  // The hang-up removed the connection from the shared state, so a second disconnect finds
  // nothing.
  EXPECT_TRUE(ReadState().Connections.empty());
  EXPECT_EQ(DisconnectVPN(ras::SystemRasApi(), Clock, u"ZRCLVPN"), kVpnNoConnection);
}

TEST_F(RasDoubleTest, RefusedDialsReturnTheRasNumber) {
  const std::u16string phonebook = Phonebook(kPhonebook);
  rasdouble::TState s;
  // A refused dial without a handle leaves no connection and needs no hang-up.
  s.DialResult = 691;  // ERROR_AUTHENTICATION_FAILURE
  WriteState(s);
  TRasDialRequest request(u"ZRCLVPN", u"vpn01.example.jp", u"ws0001", u"wrong");
  // The RAS number of the refusal is returned unchanged.
  EXPECT_EQ(request.Dial(ras::SystemRasApi(), phonebook), 691u);
  EXPECT_TRUE(ReadState().Connections.empty());
  EXPECT_TRUE(Calls("RasHangUpW").empty());
  // A refusal that still returned a handle: the direct dial hangs it up.
  s.RefusedHandle = true;
  WriteState(s);
  EXPECT_EQ(request.Dial(ras::SystemRasApi(), phonebook, Clock), 691u);
  const auto hangUps = Calls("RasHangUpW");
  ASSERT_EQ(hangUps.size(), 1u);
  // The handle hung up is the one the refused RasDialW returned.
  EXPECT_EQ(hangUps[0]["handle"], Calls("RasDialW").back()["handle"]);
  EXPECT_NE(hangUps[0]["handle"], "0");
  EXPECT_TRUE(ReadState().Connections.empty());

  // An empty state clears the refusal setting, so the dials below reach their own outcomes.
  WriteState(rasdouble::TState{});
  TRasDialRequest other(u"KQCLVPN", u"vpn01.example.jp", u"ws0001", u"secret");
  EXPECT_EQ(other.Dial(ras::SystemRasApi(), phonebook), 623u);  // no such entry in it
  // A phonebook path that does not exist answers 621.
  EXPECT_EQ(request.Dial(ras::SystemRasApi(), phonebook + u".missing"), 621u);
  // The same request succeeds once the state is clean and adds exactly one connection.
  EXPECT_EQ(request.Dial(ras::SystemRasApi(), phonebook), 0u);
  EXPECT_EQ(ReadState().Connections.size(), 1u);
}

TEST_F(RasDoubleTest, SeveralConnectionsGrowTheBufferAfter603) {
  WriteState(WithConnections({{0x100, "Office"}, {0x101, "KQCLVPN"}, {0x102, "ZRCLVPN"}}));
  // The name in mixed case still matches "KQCLVPN", the second connection.
  EXPECT_EQ(DisconnectVPN(ras::SystemRasApi(), Clock, u"KqClVpn"), 0);
  const auto enums = Calls("RasEnumConnectionsW");
  ASSERT_EQ(enums.size(), 2u);
  EXPECT_EQ(enums[0]["cb"], Num(kSizes.Conn));
  EXPECT_EQ(enums[0]["result"], "603");
  EXPECT_EQ(enums[0]["cb.out"], Num(3 * kSizes.Conn));
  EXPECT_EQ(enums[1]["cb"], Num(3 * kSizes.Conn));
  EXPECT_EQ(enums[1]["dwSize"], Num(kSizes.Conn));
  EXPECT_EQ(enums[1]["result"], "0");
  EXPECT_EQ(enums[1]["count"], "3");
  const auto hangUps = Calls("RasHangUpW");
  ASSERT_EQ(hangUps.size(), 1u);
  // 0x101 is 257 in decimal, the form in which the double records handles.
  EXPECT_EQ(hangUps[0]["handle"], std::to_string(0x101));
  const rasdouble::TState after = ReadState();
  ASSERT_EQ(after.Connections.size(), 2u);
  // Only the matching connection is removed; the other two keep their order.
  EXPECT_EQ(after.Connections[1].Entry, "ZRCLVPN");
}

TEST_F(RasDoubleTest, HangUpThatNeverCompletesIsMinusTwoWithoutRealWaiting) {
  rasdouble::TState s = WithConnections({{0x200, "ZRCLVPN"}});
  // A negative count keeps the connection alive through every status check.
  s.GoneAfterChecks = -1;
  WriteState(s);
  EXPECT_EQ(DisconnectVPN(ras::SystemRasApi(), Clock, u"ZRCLVPN"), kVpnStillConnected);
  // The manual clock's figures fit a 500 ms wait between consecutive checks: 11 checks, 10 waits,
  // 5000 ms, and none of it real time.
  EXPECT_EQ(Calls("RasGetConnectStatusW").size(), 11u);
  EXPECT_EQ(Clock.SleptMs, 5000u);
}

TEST_F(RasDoubleTest, StatusSixAfterSomeChecks) {
  rasdouble::TState s = WithConnections({{0x300, "ZRCLVPN"}});
  // The first two status queries answer 0 and the third answers 6, when the disconnect returns 0.
  s.GoneAfterChecks = 2;
  WriteState(s);
  EXPECT_EQ(DisconnectVPN(ras::SystemRasApi(), Clock, u"ZRCLVPN"), 0);
  const auto checks = Calls("RasGetConnectStatusW");
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0]["result"], "0");
  EXPECT_EQ(checks[2]["result"], "6");
  // Three checks with two waits between them give 1000 ms, matching the 500 ms per wait seen
  // above.
  EXPECT_EQ(Clock.SleptMs, 1000u);
}

#endif

}  // namespace
}  // namespace zrkq
