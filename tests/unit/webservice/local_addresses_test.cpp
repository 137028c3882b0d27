// The local IPv4 address list that goes with the request for VPN credentials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "webservice/local_addresses.h"

namespace zrkq {
namespace {

// Covers the empty list giving an empty string and a single address with no separator.
TEST(LocalAddresses, JoinedWithSemicolonsOnlyBetween) {
  const struct {
    std::vector<std::u16string> In;
    std::u16string Out;
  } cases[] = {
      {{}, u""},
      {{u"192.168.1.2"}, u"192.168.1.2"},
      {{u"192.168.1.2", u"10.0.0.3"}, u"192.168.1.2;10.0.0.3"},
      {{u"10.0.0.1", u"10.0.0.2", u"172.16.0.9"}, u"10.0.0.1;10.0.0.2;172.16.0.9"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinAddressList(c.In), c.Out) << Utf16ToUtf8(c.Out);
}

// The extremes 0 and 255 check that no part is padded to three digits and that no byte is read as
// signed.
TEST(LocalAddresses, DottedQuadHasNoPaddingOrSign) {
  const struct {
    unsigned char Bytes[4];
    std::u16string Text;
  } cases[] = {
      {{0, 0, 0, 0}, u"0.0.0.0"},
      {{255, 255, 255, 255}, u"255.255.255.255"},
      {{10, 0, 12, 3}, u"10.0.12.3"},
      {{192, 168, 100, 200}, u"192.168.100.200"},
  };
  for (const auto& c : cases) EXPECT_EQ(DottedQuad(c.Bytes), c.Text);
}

// Four decimal numbers 0-255 without leading zeros, separated by dots.
bool IsDottedQuad(const std::u16string& s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int value = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') value = value * 10 + (s[i++] - u'0');
    const size_t digits = i - start;
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && s[start] == u'0')) return false;
    if (++parts == 4) return i == s.size();
    if (i >= s.size() || s[i++] != u'.') return false;
  }
}

// Depends on the machine's adapters; an empty list passes the loop and still has to match the
// second enumeration.
TEST(LocalAddresses, OnlyIPv4AddressesOfNonLoopbackAdapters) {
  const std::vector<std::u16string> list = LocalIPv4Addresses();
  for (const std::u16string& a : list) {
    EXPECT_TRUE(IsDottedQuad(a)) << Utf16ToUtf8(a);
    EXPECT_FALSE(a.starts_with(u"127.")) << "a loopback address: " << Utf16ToUtf8(a);
  }
  // The enumeration is stable from one call to the next.
  EXPECT_EQ(LocalIPv4Addresses(), list);
}

}  // namespace
}  // namespace zrkq
