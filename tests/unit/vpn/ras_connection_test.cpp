// The connection logic over an in-process RAS: enumeration growth, entry matching,
// DisconnectVPN's checks and result codes, and the dial request.
#include "vpn/ras_connection.h"

#include <gtest/gtest.h>

#include "unit/test_util.h"
#include "unit/vpn/fake_ras.h"

namespace zrkq {
namespace {

using test::TFakeRas;

// Every test starts its TManualClock here, so SleptMs and MessagePumps count only the waits of the
// call under test.
constexpr TLocalTime kStart{2024, 5, 1, 10, 0, 0, 0};
constexpr uint32_t kConnSize = sizeof(ras::RASCONNW);

// The 8-byte members of the packed RAS structures are not aligned: read them by value.
template <class T>
T Copy(T value) {
  // Copy takes its argument by value, so a packed member lands in an aligned local before
  // EXPECT_EQ binds a reference to it.
  return value;
}

class DisconnectVPNTest : public ::testing::Test {
 protected:
  TFakeRas Ras;
  TManualClock Clock{kStart};
  // The helper uses the fixture's Ras and Clock, so recorded calls and slept time add up across
  // several Disconnect calls in one test.
  int Disconnect(std::u16string_view entry) { return DisconnectVPN(Ras, Clock, entry); }
};

TEST_F(DisconnectVPNTest, NoConnectionIsMinusOneWithoutHangUp) {
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), kVpnNoConnection);
  EXPECT_EQ(Ras.Count("RasHangUpW"), 0u);
  // The first enumeration offers exactly one element: its dwSize and its byte count are both
  // sizeof(RASCONNW).
  ASSERT_EQ(Ras.Count("RasEnumConnectionsW"), 1u);
  EXPECT_EQ(Ras.Calls[0].Size, kConnSize);
  EXPECT_EQ(Ras.Calls[0].Cb, kConnSize);

  // A connection under another entry name is treated like no connection at all.
  Ras.AddConnection(u"KQCLVPN");
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), kVpnNoConnection);
  EXPECT_EQ(Ras.Count("RasHangUpW"), 0u);
}

// Three connections do not fit in the one-slot first call, so the fake answers 603 with the size
// it needs. The second call offers 3 * kConnSize and succeeds.
TEST_F(DisconnectVPNTest, SeveralConnectionsGrowTheBufferAfter603) {
  Ras.AddConnection(u"Office");
  const uint64_t wanted = Ras.AddConnection(u"ZRCLVPN");
  Ras.AddConnection(u"KQCLVPN");

  EXPECT_EQ(Disconnect(u"ZRCLVPN"), 0);

  const auto enums = Ras.Of("RasEnumConnectionsW");
  ASSERT_EQ(enums.size(), 2u);
  EXPECT_EQ(enums[0].Cb, kConnSize);
  EXPECT_EQ(enums[1].Cb, 3 * kConnSize);
  EXPECT_EQ(enums[1].Size, kConnSize);  // the first element keeps its size member
  const auto hangUps = Ras.Of("RasHangUpW");
  ASSERT_EQ(hangUps.size(), 1u);
  EXPECT_EQ(hangUps[0].Handle, wanted);
  ASSERT_EQ(Ras.Count("RasGetConnectStatusW"), 1u);
  // The fake accepts no other dwSize, so this value pins the status structure the disconnect
  // sends.
  EXPECT_EQ(Ras.Of("RasGetConnectStatusW")[0].Size, 564u);
  // The connection is gone at the first status check, so no wait is taken.
  EXPECT_EQ(Clock.SleptMs, 0u);
  // Only the matched entry left the model; two of the three remain.
  EXPECT_EQ(Ras.State.Connections.size(), 2u);
}

TEST_F(DisconnectVPNTest, EntryNameMatchesWithoutRegardToCase) {
  struct Case {
    std::u16string Connected, Asked;
    bool Match;
  };
  // Matching covers the whole name, ignoring case: a prefix or a longer name does not match, and
  // an empty name matches nothing.
  const Case cases[] = {
      {u"ZRCLVPN", u"zrclvpn", true},
      {u"ZrClVpn", u"ZRCLVPN", true},
      {u"ＺＲＣＬＶＰＮ", u"ｚｒｃｌｖｐｎ", true},  // full-width letters fold too
      {u"ZRCLVPN", u"ZRCLVPN2", false},
      {u"ZRCLVPN2", u"ZRCLVPN", false},
      {u"ZRCLVPN", u"ZRCL", false},
      {u"ZRCLVPN", u"", false},
  };
  for (const Case& c : cases) {
    TFakeRas ras;
    ras.AddConnection(c.Connected);
    TManualClock clock{kStart};
    EXPECT_EQ(DisconnectVPN(ras, clock, c.Asked), c.Match ? 0 : kVpnNoConnection)
        << Utf16ToUtf8(c.Connected) << " / " << Utf16ToUtf8(c.Asked);
  }
}

// Both entries match when case is ignored; only the first in enumeration order is hung up, and the
// other stays connected.
TEST_F(DisconnectVPNTest, OnlyTheFirstMatchIsHungUp) {
  const uint64_t first = Ras.AddConnection(u"zrclvpn");
  Ras.AddConnection(u"ZRCLVPN");
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), 0);
  ASSERT_EQ(Ras.Count("RasHangUpW"), 1u);
  EXPECT_EQ(Ras.Of("RasHangUpW")[0].Handle, first);
}

// GoneAfterChecks of -1 keeps the connection forever. The loop makes 11 status checks with a 500
// ms wait between each, which is 10 waits or 5000 ms, then gives up with kVpnStillConnected.
TEST_F(DisconnectVPNTest, ConnectionThatNeverGoesIsMinusTwoAfterElevenChecks) {
  Ras.AddConnection(u"ZRCLVPN");
  Ras.State.GoneAfterChecks = -1;
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), kVpnStillConnected);
  EXPECT_EQ(Ras.Count("RasGetConnectStatusW"), 11u);
  EXPECT_EQ(Clock.SleptMs, 5000u);   // ten waits of 500 ms, through the clock only
  EXPECT_EQ(Clock.MessagePumps, 0);  // and no window message handled during them
}

TEST_F(DisconnectVPNTest, ConnectionGoneAfterSomeChecks) {
  Ras.AddConnection(u"ZRCLVPN");
  // The fourth check sees the connection gone, so only three 500 ms waits are taken: 1500 ms.
  Ras.State.GoneAfterChecks = 3;  // three answers of 0, then 6
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), 0);
  EXPECT_EQ(Ras.Count("RasGetConnectStatusW"), 4u);
  EXPECT_EQ(Clock.SleptMs, 1500u);
  EXPECT_TRUE(Ras.State.Connections.empty());

  // The last chance: gone at the eleventh check.
  TFakeRas late;
  late.AddConnection(u"ZRCLVPN");
  // With 10, the connection goes at the eleventh check, the last one the loop makes, and that
  // still counts as success.
  late.State.GoneAfterChecks = 10;
  TManualClock clock{kStart};
  EXPECT_EQ(DisconnectVPN(late, clock, u"ZRCLVPN"), 0);
  EXPECT_EQ(late.Count("RasGetConnectStatusW"), 11u);
}

// A hang-up error is returned only if the connection then disappears. If it stays,
// kVpnStillConnected wins over 668.
TEST_F(DisconnectVPNTest, RefusedHangUpIsReturnedWhenTheConnectionGoesAnyway) {
  Ras.AddConnection(u"ZRCLVPN");
  Ras.State.HangUpResult = 668;
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), 668);

  TFakeRas stays;
  stays.AddConnection(u"ZRCLVPN");
  stays.State.HangUpResult = 668;
  stays.State.GoneAfterChecks = -1;
  EXPECT_EQ(DisconnectVPN(stays, Clock, u"ZRCLVPN"), kVpnStillConnected);
}

TEST_F(DisconnectVPNTest, EnumerationErrorIsReturnedUnchanged) {
  Ras.AddConnection(u"ZRCLVPN");
  Ras.State.EnumResult = 610;
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), 610);
  EXPECT_EQ(Ras.Count("RasHangUpW"), 0u);
}

// The buffer growth is bounded: even with 603 forever, there are at most 33 enumerations before
// that 603 is returned.
TEST_F(DisconnectVPNTest, RasAnswering603ForeverEndsWith603) {
  Ras.AddConnection(u"ZRCLVPN");
  Ras.State.Enum603Forever = true;
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), 603);
  EXPECT_LE(Ras.Count("RasEnumConnectionsW"), 33u);
  EXPECT_EQ(Ras.Count("RasHangUpW"), 0u);
}

// A 9999 from enumeration or hang-up is raised as ERasUnavailable with a fixed message, instead of
// being returned as a code.
TEST_F(DisconnectVPNTest, UnusableLibraryRaisesForEnumerationAndHangUpOnly) {
  Ras.AddConnection(u"ZRCLVPN");
  for (const char* function : {"RasEnumConnectionsW", "RasHangUpW"}) {
    TFakeRas ras;
    ras.AddConnection(u"ZRCLVPN");
    ras.Unavailable = {function};
    const auto e = test::Catch<ERasUnavailable>([&] { DisconnectVPN(ras, Clock, u"ZRCLVPN"); });
    ASSERT_TRUE(e) << function;
    EXPECT_EQ(e->Message(), u"RasApi32.dllの呼び出しに失敗しました。");
  }
  // A 9999 from the status query only makes the connection look present.
  Ras.Unavailable = {"RasGetConnectStatusW"};
  // Because of this, all 11 checks are made and the result is still-connected, not an exception.
  EXPECT_EQ(Disconnect(u"ZRCLVPN"), kVpnStillConnected);
  EXPECT_EQ(Ras.Count("RasGetConnectStatusW"), 11u);
}

// The search uses the same case-insensitive match as DisconnectVPN. The handle out-parameter may
// be left off.
TEST(RasEnumeration, FindActiveConnectionGivesTheHandle) {
  TFakeRas ras;
  ras.AddConnection(u"Office");
  const uint64_t h = ras.AddConnection(u"KQCLVPN");
  ras::HRasConn found = nullptr;
  EXPECT_EQ(FindActiveConnection(ras, u"kqclvpn", &found), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(found), h);
  EXPECT_EQ(FindActiveConnection(ras, u"ZRCLVPN"), kVpnNoConnection);
  ras.Unavailable = {"RasEnumConnectionsW"};
  EXPECT_TRUE(test::Catch<ERasUnavailable>([&] { FindActiveConnection(ras, u"KQCLVPN"); }));
}

TEST(RasEnumeration, RasReportingMoreThanTheBufferHoldsIsClamped) {
  // A RAS that claims more connections than fit in the bytes it filled.
  class TOverclaiming : public TFakeRas {
    // After a successful fill, this fake adds 5 to the reported count. EnumerateConnections must
    // trust the bytes it was given, not the count, and keep one connection.
    uint32_t RasEnumConnectionsW(ras::RASCONNW* buffer, uint32_t* cb, uint32_t* count) override {
      const uint32_t r = TFakeRas::RasEnumConnectionsW(buffer, cb, count);
      if (r == 0) *count += 5;
      return r;
    }
  } ras;
  ras.AddConnection(u"ZRCLVPN");
  const TRasConnections list = EnumerateConnections(ras);
  EXPECT_EQ(list.Result, 0u);
  EXPECT_EQ(list.Connections.size(), 1u);
}

// The name array is filled without a terminating zero, so the name must end at the array's end
// (257 characters) and not run into szDeviceType.
TEST(RasEnumeration, EntryNameStopsAtItsZeroOrItsArray) {
  ras::RASCONNW c{};
  std::fill(std::begin(c.szEntryName), std::end(c.szEntryName), u'A');
  c.szDeviceType[0] = u'B';  // what follows the array is not part of the name
  EXPECT_EQ(EntryNameOf(c).size(), 257u);
  c.szEntryName[7] = 0;
  EXPECT_EQ(EntryNameOf(c), u"AAAAAAA");
}

TEST(RasDialRequest, FillsTheStructuresOfThisBuild) {
  TRasDialRequest request(u"ZRCLVPN", u"vpn01.example.jp", u"ws0001", u"p@ss word");
  const ras::RASDIALEXTENSIONS& e = request.Extensions();
  const ras::RASDIALPARAMSW& p = request.Params();
  // The structure sizes differ with pointer width, so each expected size is given for both 64-bit
  // and 32-bit builds.
  const bool x64 = sizeof(void*) == 8;
  EXPECT_EQ(e.dwSize, x64 ? 44u : 28u);
  EXPECT_EQ(e.dwfOptions, 0u);
  EXPECT_EQ(Copy(e.hwndParent), nullptr);
  EXPECT_EQ(Copy(e.reserved), 0u);
  EXPECT_EQ(Copy(e.reserved1), 0u);
  EXPECT_EQ(e.RasEapInfo.dwSizeofEapInfo, x64 ? 12u : 8u);
  EXPECT_EQ(Copy(e.RasEapInfo.pbEapInfo), nullptr);
  EXPECT_EQ(p.dwSize, x64 ? 2108u : 2104u);
  EXPECT_EQ(std::u16string(p.szEntryName), u"ZRCLVPN");
  EXPECT_EQ(std::u16string(p.szPhoneNumber), u"vpn01.example.jp");
  EXPECT_EQ(std::u16string(p.szCallbackNumber), u"");
  EXPECT_EQ(std::u16string(p.szUserName), u"ws0001");
  EXPECT_EQ(std::u16string(p.szPassword), u"p@ss word");
  EXPECT_EQ(std::u16string(p.szDomain), u"");
  EXPECT_EQ(p.dwSubEntry, 0u);
  EXPECT_EQ(Copy(p.dwCallbackId), 0u);

  TFakeRas ras;
  const std::u16string phonebook =
      u"C:\\Temp\\{527A491C-F5C5-43DC-99B7-251EB04769EE}\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  // The phonebook path reaches RasDialW unchanged.
  EXPECT_EQ(request.Dial(ras, phonebook), 0u);
  EXPECT_EQ(std::u16string(ras.LastPhonebook), phonebook);
  EXPECT_EQ(ras.LastNotifierType, 0u);
  // The dial is synchronous: notifier type 0 and a null notifier, both overwriting the fake's
  // defaults.
  EXPECT_EQ(ras.LastNotifier, nullptr);
  EXPECT_EQ(ras.LastExtensions.dwSize, e.dwSize);
  EXPECT_EQ(std::u16string(ras.LastParams.szPassword), u"p@ss word");
  ASSERT_EQ(ras.State.Connections.size(), 1u);  // the connection outlives the request
  EXPECT_EQ(ras.State.Connections[0].Entry, "ZRCLVPN");

  // The refused dial returns no handle, so nothing is hung up and 691 comes back as the result.
  ras.State.DialResult = 691;
  EXPECT_EQ(request.Dial(ras, phonebook), 691u);
  EXPECT_EQ(ras.Count("RasHangUpW"), 0u);  // no handle came back: nothing to hang up
  ras.Unavailable = {"RasDialW"};
  // Unlike DisconnectVPN, an unusable RasDialW is returned as 9999, not raised.
  EXPECT_EQ(request.Dial(ras, phonebook), 9999u);
}

// When a refused dial still hands back a handle, the handle is hung up and awaited as in
// DisconnectVPN, and the dial's own error stays the result.
TEST(RasDialRequest, RefusedDialThatReturnedAHandleHasItHungUp) {
  TRasDialRequest request(u"ZRCLVPN", u"vpn01.example.jp", u"ws0001", u"wrong");
  // gone at once, after two more checks, and never (the wait ends after 11 checks).
  for (const int goneAfter : {0, 2, -1}) {
    SCOPED_TRACE(goneAfter);
    TFakeRas ras;
    ras.State.DialResult = 691;
    ras.State.RefusedHandle = true;
    ras.State.GoneAfterChecks = goneAfter;
    TManualClock clock{kStart};
    EXPECT_EQ(request.Dial(ras, u"C:\\Temp\\x.pbk", clock), 691u);  // the refusal stays the result
    const auto hangUps = ras.Of("RasHangUpW");
    ASSERT_EQ(hangUps.size(), 1u);
    EXPECT_EQ(hangUps[0].Handle, ras.State.NextHandle - 1);
    const size_t checks = ras.Count("RasGetConnectStatusW");
    // The number of checks is goneAfter + 1, or the limit of 11 when the connection never goes.
    EXPECT_EQ(checks, goneAfter < 0 ? 11u : static_cast<size_t>(goneAfter) + 1);
    EXPECT_EQ(ras.State.Connections.empty(), goneAfter >= 0);
  }
  // A hang-up that RAS cannot do does not change the answer either.
  TFakeRas ras;
  // A 9999 from this hang-up is not raised here; the dial's 720 is still returned.
  ras.State.DialResult = 720;
  ras.State.RefusedHandle = true;
  ras.Unavailable = {"RasHangUpW"};
  EXPECT_EQ(request.Dial(ras, u"x.pbk"), 720u);
}

TEST(RasDialRequest, ValuesLongerThanTheirArraysAreRefusedWithoutTheValue) {
  struct Case {
    // Limits are 256 characters for entry, user and password, and 128 for the phone number; one
    // more character makes the constructor throw.
    int Field;  // 0 entry, 1 server, 2 user, 3 password
    size_t Length;
    bool Fits;
    const char16_t* Name;
  };
  const Case cases[] = {{0, 256, true, u"EntryName"},    {0, 257, false, u"EntryName"}, {1, 128, true, u"PhoneNumber"},
                        {1, 129, false, u"PhoneNumber"}, {2, 256, true, u"UserName"},   {2, 257, false, u"UserName"},
                        {3, 256, true, u"Password"},     {3, 257, false, u"Password"}};
  for (const Case& c : cases) {
    std::u16string v[4] = {u"ZRCLVPN", u"vpn.example.jp", u"user", u"secret"};
    v[c.Field] = std::u16string(c.Length, u'Q');
    const auto e = test::Catch<Exception>([&] { TRasDialRequest request(v[0], v[1], v[2], v[3]); });
    EXPECT_EQ(!e.has_value(), c.Fits) << Utf16ToUtf8(c.Name) << " " << c.Length;
    if (e) {
      // The exception names the field but never contains the value itself, so no password can
      // reach a message.
      EXPECT_NE(e->Message().find(c.Name), std::u16string::npos);
      EXPECT_EQ(e->Message().find(u"QQQQ"), std::u16string::npos);
    }
  }
  // The longest values stand in full, zero-terminated.
  TRasDialRequest full(std::u16string(256, u'E'), std::u16string(128, u'S'), std::u16string(256, u'U'),
                       std::u16string(256, u'P'));
  EXPECT_EQ(std::u16string(full.Params().szEntryName).size(), 256u);
  EXPECT_EQ(std::u16string(full.Params().szPhoneNumber).size(), 128u);
  EXPECT_EQ(std::u16string(full.Params().szPassword).size(), 256u);
}

}  // namespace
}  // namespace zrkq
