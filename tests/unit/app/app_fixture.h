// A progress form over a temporary program folder, a headless view and a manual clock,
// and readers for the application log it writes.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/monitoring_main.h"
#include "crypto/crypto.h"
#include "platform/file.h"
#include "unit/test_util.h"
#include "zrkq_config.h"

namespace zrkq::test {

inline std::string ReadBytes(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::u16string& path, std::string_view bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct TLogEntry {
  std::string Timestamp;
  std::string StartTag;
  std::string Body;
  std::string EndTag;
};

// Splits a log into entries, checking the layout byte by byte on the way: head line
// "[timestamp] ", start tag, body, end tag, empty line, each ended by CR LF.
inline std::vector<TLogEntry> ParseLog(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i; (i = log.find("\r\n", start)) != std::string::npos; start = i + 2)
    lines.push_back(log.substr(start, i - start));
  EXPECT_EQ(start, log.size()) << "the log ends with CR LF";
  EXPECT_EQ(lines.size() % 5, 0u) << "five lines per entry";
  std::vector<TLogEntry> entries;
  for (size_t i = 0; i + 4 < lines.size(); i += 5) {
    const std::string& head = lines[i];
    EXPECT_TRUE(head.size() == 22 && head.front() == '[' && head.substr(20) == "] ") << "head line '" << head << "'";
    EXPECT_EQ(lines[i + 4], "") << "entries end with an empty line";
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(lines[i + k].find_first_of("\r\n"), std::string::npos);
    entries.push_back({head.substr(1, 19), lines[i + 1], lines[i + 2], lines[i + 3]});
  }
  return entries;
}

inline std::u16string DecryptBody(const std::string& body) {
  std::u16string plain;
  EXPECT_TRUE(TCrypto::GetDecryptedString(AsciiToUtf16(body), config::kLogKey, plain)) << "body '" << body << "'";
  return plain;
}

// A route table of the test's making, for the route check after the repair. OnRead, when
// set, sees each reading as it is made (the state of the machine at that moment).
class TFixedRouteTable final : public TRouteTableSource {
 public:
  explicit TFixedRouteTable(TRouteTableReading reading) : Reading(std::move(reading)) {}
  TRouteTableReading Read() const override {
    ++Reads;
    if (OnRead) OnRead();
    return Reading;
  }
  TRouteTableReading Reading;
  std::function<void()> OnRead;
  mutable int Reads = 0;
};

// The deployment's cloud network (/29) through the interface, as the repair adds it.
inline TIpv4Route CloudRoute(std::u16string alias, std::uint8_t prefix = 29, std::uint32_t metric = 25) {
  TIpv4Route route;
  EXPECT_TRUE(ParseIpv4Address(config::kCloudNetworkAddress, route.Destination));
  route.PrefixLength = prefix;
  route.InterfaceAlias = std::move(alias);
  route.InterfaceIndex = 17;
  route.Metric = metric;
  return route;
}

// A table whose routes include the cloud network through both lines' interfaces and a
// default route: the check goes through for either line.
inline std::shared_ptr<TFixedRouteTable> TableWithTheCloudRoute() {
  TIpv4Route fallback;
  fallback.NextHop = {192, 168, 1, 1};
  fallback.InterfaceAlias = u"Ethernet";
  return std::make_shared<TFixedRouteTable>(
      TRouteTableReading{true, 0, {fallback, CloudRoute(u"ZRCLVPN"), CloudRoute(u"KQCLVPN")}});
}

struct TFormFixture : ::testing::Test {
  TempDir folder{u"zrkq_prog"};
  THeadlessMonitoringView view;
  TManualClock clock{{2024, 3, 5, 7, 8, 9, 0}};
  TFMZRKQMonitoringMain form{view, folder.Path(), clock};

  std::u16string InFolder(std::u16string_view name) const { return folder.Path() + kPathDelim + std::u16string(name); }
  std::string Log() const { return ReadBytes(form.GetLogFilePath()); }
};

}  // namespace zrkq::test
