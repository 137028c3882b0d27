/*
 * Implements two zrkqadmin commands, client-settings and service-check, which RunClientCommand
 * dispatches through the Commands table. client-settings --out checks a base address, builds a
 * fixed settings XML document around it, encrypts it under config::kClientSettingsKey and writes
 * it whole to a file or to standard output. client-settings --read checks that the same key
 * decrypts the file, then prints the decrypted document and the endpoint that the settings reader
 * derives from it. service-check takes an endpoint directly or from such a file, calls Logout
 * through the service proxy, and prints the address, HTTP status, result, server Date header and
 * clock offset. ParseImfFixdate and DaysFromCivil turn the Date header into seconds since 1970 to
 * compute that offset.
 */
#include "tools/admin_client.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "crypto/crypto.h"
#include "platform/file.h"
#include "platform/secure_zero.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "tools/admin_cli.h"
#include "tools/admin_messages.h"
#include "webservice/service_contract.h"
#include "webservice/setting_xml_document.h"
#include "webservice/soap_envelope.h"
#include "zrkq_config.h"

namespace zrkq::admin {
namespace {

// The name the tool appends to the base address of the document.
constexpr char16_t kServiceFileName[] = u"ZoraQvConnectWebService.asmx";

// One-time passwords are keyed to the minute: from this offset on, logins fail.
constexpr int64_t kClockWarningSeconds = 60;

// Printed as it stands by RunFromTable for --help or -h.
constexpr char kClientSettingsHelp[] =
    "Usage: zrkqadmin client-settings --url URL --out FILE\n"
    "       zrkqadmin client-settings --read FILE\n"
    "\n"
    "--out writes an encrypted Settings_Client.xml (the encrypted stream format under\n"
    "this build's client settings key) whose WebSetting URL is URL: the base address of\n"
    "the folder on the server that holds the web service. URL must be an absolute\n"
    "http:// or https:// address ending in '/'; the tool appends\n"
    "'ZoraQvConnectWebService.asmx' to it directly. The document is UTF-8 with an XML\n"
    "declaration, a root element Settings (AppName, AppType) and the groups\n"
    "DataSnapSetting, DBSetting, TicketSetting (empty) and WebSetting. The file is\n"
    "replaced as a whole or not at all; a FILE of '-' writes it to standard output.\n"
    "\n"
    "--read decrypts FILE and prints the document (UTF-8, whatever encoding it has\n"
    "inside), then a line 'endpoint: URL' with the address the tool would call. When\n"
    "the tool could not read the address, says why on standard error and exits with 1.\n";

constexpr char kServiceCheckHelp[] =
    "Usage: zrkqadmin service-check (--endpoint URL | --settings FILE)\n"
    "\n"
    "Calls Logout, which changes nothing, on the web service and prints one\n"
    "'name: value' line each:\n"
    "  endpoint              the address called (--endpoint as given, or the one the\n"
    "                        tool takes from the Settings_Client.xml FILE)\n"
    "  http-status           the HTTP status of the answer (empty when none came)\n"
    "  result                the string the service returned, the SOAP fault's text,\n"
    "                        or the transport's error\n"
    "  server-date           the Date header of the answer\n"
    "  clock-offset-seconds  this machine's clock minus the server's, in whole\n"
    "                        seconds (empty without a Date header)\n"
    "One-time passwords are keyed to the minute: when the clocks differ by 60 seconds\n"
    "or more, a warning line follows, since every login would fail.\n"
    "Exits with 0 when the call returned a SOAP result, 1 otherwise (a fault too).\n";

// ---------------------------------------------------------------- client-settings --out

bool StartsWithIgnoringCase(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string DocumentText(std::u16string_view url) {
  // The URL passes through EscapeXml before it goes into the quoted attribute. Every line ends in
  // CR LF.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<Settings AppName=\"ZRKQConfirmConnect\" AppType=\"Client\">\r\n"
         "  <DataSnapSetting />\r\n"
         "  <DBSetting />\r\n"
         "  <TicketSetting />\r\n"
         "  <WebSetting URL=\"" +
         EscapeXml(url) +
         "\" />\r\n"
         "</Settings>\r\n";
}

int WriteClientSettings(const std::u16string& url, const std::u16string& out, TAdminIO& io) {
  // The address is checked before anything is encrypted or written, so a bad URL leaves the output
  // untouched.
  if (const std::string why = CheckBaseAddress(url); !why.empty())
    throw CommandError{"the URL \"" + U8(url) + "\" cannot be used: " + why};
  const std::string text = DocumentText(url);
  TMemoryStream plain(TBytes(text.begin(), text.end()));
  const std::unique_ptr<TMemoryStream> encrypted = TCrypto::EncryptStream(plain, config::kClientSettingsKey);
  // An encrypted stream no longer than the salt header holds no ciphertext, and is taken as a
  // failed encryption.
  if (encrypted->Size() <= static_cast<int64_t>(TCrypto::kSaltHeaderSize))
    throw CommandError{"cannot encrypt the document for \"" + U8(out) + "\""};
  // For "-" this goes to standard output; otherwise the file is replaced whole.
  WriteOutput(out, encrypted->Bytes().data(), encrypted->Bytes().size(), io);
  return 0;
}

// ---------------------------------------------------------------- client-settings --read

// A settings file that the client settings key does not decrypt gets the wording that
// every command gives a wrong key; what the reader refuses beyond that, it says itself.
void CheckDecrypts(const std::u16string& settingsFile) {
  std::unique_ptr<TFileStream> in = OpenInput(settingsFile);
  std::unique_ptr<TMemoryStream> plain;
  try {
    plain = TCrypto::DecryptStream(*in, config::kClientSettingsKey);
  } catch (const EStreamError&) {
    // A read error while decrypting becomes a CannotRead that names the file.
    throw CannotRead(settingsFile, "a read error");
  }
  // The decrypted bytes are used here only for their size, and are wiped when plain goes.
  plain->SetWipeOnRelease(true);
  // An empty result is taken as a file the key does not decrypt.
  if (plain->Size() == 0) throw CannotDecryptFile(settingsFile);
}

std::u16string EndpointOf(const std::u16string& settingsFile) {
  TSettingXMLDocument doc;
  doc.LoadFromFile(settingsFile);
  // kServiceFileName is appended directly, which is why CheckBaseAddress requires the trailing
  // '/'.
  return doc.GetWebSettingValue(u"URL") + kServiceFileName;
}

int ReadClientSettings(const std::u16string& in, TAdminIO& io) {
  // The file is opened by name three times: here, in DecryptSettingXMLDocument and in EndpointOf.
  // That is why the caller refuses "-".
  CheckDecrypts(in);
  std::string text = DecryptSettingXMLDocument(in);
  // A final newline is added so the endpoint line starts on its own line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  io.WriteOut(text);
  SecureZero(text.data(), text.size());
  std::u16string endpoint;
  // The document is printed before the endpoint is read, so a file whose address the reader
  // refuses still shows its content, then fails with exit code 1.
  try {
    endpoint = EndpointOf(in);
  } catch (const Exception& e) {
    throw CommandError{"the tool cannot take the endpoint from \"" + U8(in) + "\": " + U8(e.Message())};
  }
  io.WriteOut("endpoint: " + U8(endpoint) + "\n");
  return 0;
}

// --read excludes --url and --out; otherwise both --url and --out are required. Every option takes
// a value and no positionals are accepted.
int ClientSettingsCommand(const TParsedArgs& p, TAdminIO& io) {
  const std::u16string* url = p.Value(u"--url");
  const std::u16string* out = p.Value(u"--out");
  const std::u16string* in = p.Value(u"--read");
  if (in) {
    if (url || out) Usage(p, "--read takes neither --url nor --out");
    RefuseStandardInput(p, *in);
    return ReadClientSettings(*in, io);
  }
  if (!url || !out) Usage(p, "give --url URL --out FILE, or --read FILE");
  return WriteClientSettings(*url, *out, io);
}

// ---------------------------------------------------------------- service-check

// A value on one line: line breaks of a multi-line fault text or result become spaces.
std::string OneLine(std::u16string_view text) {
  std::string out = U8(text);
  // Each CR and LF becomes a space, so "a\r\nb" becomes "a  b" (two spaces) and every value stays
  // on its own line.
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

int ServiceCheckCommand(const TParsedArgs& p, TAdminIO& io) {
  const std::u16string* endpointArg = p.Value(u"--endpoint");
  const std::u16string* settings = p.Value(u"--settings");
  // Exactly one of the two must be given; both, or neither, is a usage error.
  if ((endpointArg != nullptr) == (settings != nullptr)) Usage(p, "give either --endpoint URL or --settings FILE");
  std::u16string endpoint;
  if (endpointArg) {
    // An empty address would silently become the build's default service address.
    if (endpointArg->empty()) Usage(p, "the endpoint is empty");
    endpoint = *endpointArg;
  } else {
    RefuseStandardInput(p, *settings);
    // A wrong key is reported in the common wording before the settings reader gets the file.
    CheckDecrypts(*settings);
    try {
      endpoint = EndpointOf(*settings);
    } catch (const Exception& e) {
      throw CommandError{"the tool cannot take the endpoint from \"" + U8(*settings) + "\": " + U8(e.Message())};
    }
  }

  const std::shared_ptr<THttpSoapProxy> proxy = CreateServiceProxy(endpoint);
  bool returned = false;
  std::u16string result;
  // Every exception becomes the result text, so the report is printed even when the call fails;
  // only a normal return counts as success.
  try {
    result = std::u16string(proxy->Logout().View());
    returned = true;
  } catch (const ERemotableException& e) {
    result = u"SOAP fault: " + e.Message();
  } catch (const Exception& e) {
    result = e.Message();
  }
  // now is taken after the call returns, close to when the answer that carried the Date header
  // arrived.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  const std::u16string& date = proxy->LastServerDate();
  // An absent or malformed Date header gives nullopt, which leaves clock-offset-seconds empty.
  const std::optional<int64_t> server = ParseImfFixdate(date);
  // A plain pair rather than an optional: GCC 12 -O2 warns (maybe-uninitialized) about
  // the optional's value in the lines below.
  const bool hasOffset = server.has_value();
  // A positive offset means this machine is ahead: now 1000 and server 940 give 60, which reaches
  // kClockWarningSeconds.
  const int64_t offset = hasOffset ? now - *server : 0;
  std::string out;
  out += "endpoint: " + OneLine(proxy->URL()) + "\n";
  // A status of 0 is printed as an empty value.
  out += "http-status: " + (proxy->LastHttpStatus() ? std::to_string(proxy->LastHttpStatus()) : std::string()) + "\n";
  out += "result: " + OneLine(result) + "\n";
  out += "server-date: " + OneLine(date) + "\n";
  out += "clock-offset-seconds: " + (hasOffset ? std::to_string(offset) : std::string()) + "\n";
  // The warning uses the absolute value: an offset of -75 prints "75 seconds behind".
  if (hasOffset && std::llabs(offset) >= kClockWarningSeconds)
    out += "warning: this machine's clock is " + std::to_string(std::llabs(offset)) + " seconds " +
           (offset > 0 ? "ahead of" : "behind") +
           " the server's; one-time passwords are keyed to the minute, so logins will fail\n";
  io.WriteOut(out);
  // A SOAP fault or a transport error gives 1, even though the lines were printed.
  return returned ? 0 : 1;
}

const std::vector<TCommand>& Commands() {
  // Both commands take 0 positionals and only valued options, so PositionalNames is never shown.
  static const std::vector<TCommand> commands = {
      {"client-settings",
       {{u"--url", true}, {u"--out", true}, {u"--read", true}},
       0,
       0,
       "",
       kClientSettingsHelp,
       &ClientSettingsCommand},
      {"service-check",
       {{u"--endpoint", true}, {u"--settings", true}},
       0,
       0,
       "",
       kServiceCheckHelp,
       &ServiceCheckCommand},
  };
  return commands;
}

// Returns -1 on any non-digit. Every valid field is non-negative, so -1 fails the range checks;
// "08" gives 8.
int ParseDigits(std::u16string_view s, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < u'0' || s[i] > u'9') return -1;
    value = value * 10 + (s[i] - u'0');
  }
  return value;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are shifted to start in March, so the leap day falls last. For 1970-01-01: y is 1969,
  // era 4, yoe 369, doy (153*10+2)/5 = 306, and doe 134685+92-3+306 = 135080. The result is
  // 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// Returns an empty string when the address is usable, otherwise the first reason found, in the
// order checked.
std::string CheckBaseAddress(std::u16string_view url) {
  size_t schemeEnd;
  if (StartsWithIgnoringCase(url, u"http://")) schemeEnd = 7;
  else if (StartsWithIgnoringCase(url, u"https://"))
    schemeEnd = 8;
  else
    return "it is not an absolute http:// or https:// address";
  if (url.size() <= schemeEnd || url[schemeEnd] == u'/') return "it names no host";
  for (char16_t c : url)
    if (c <= u' ' || c == 0x7F) return "it holds spaces or control characters";
  if (url.back() != u'/') return "it does not end in '/' (the service's file name is appended directly)";
  return {};
}

std::optional<int64_t> ParseImfFixdate(std::u16string_view s) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (s.size() != 29 || s.substr(3, 2) != u", " || s[7] != u' ' || s[11] != u' ' || s[16] != u' ' || s[19] != u':' ||
      s[22] != u':' || s.substr(25) != u" GMT")
    return std::nullopt;
  static constexpr std::u16string_view kDays[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
  static constexpr std::u16string_view kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                    u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  bool dayOk = false;
  // The day name must be one of seven, but it is not compared with the date.
  for (std::u16string_view d : kDays) dayOk = dayOk || s.substr(0, 3) == d;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (s.substr(8, 3) == kMonths[m]) month = m + 1;
  // A non-digit gives -1 from ParseDigits, which the range checks below refuse.
  const int day = ParseDigits(s, 5, 2), year = ParseDigits(s, 12, 4);
  const int hour = ParseDigits(s, 17, 2), minute = ParseDigits(s, 20, 2), second = ParseDigits(s, 23, 2);
  // A second of 60 is allowed, for a leap second.
  if (!dayOk || month == 0 || day < 1 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60)
    return std::nullopt;
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February allows 29 in the table, then a non-leap year is refused: 1900 is not a leap year
  // (divisible by 100, not 400), and 2000 is.
  if (day > kMonthDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  // For "Sun, 06 Nov 1994 08:49:37 GMT": 9075 days * 86400 + 28800 + 2940 + 37 = 784111777.
  return DaysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
}

std::optional<int> RunClientCommand(const std::vector<std::u16string>& args, TAdminIO& io) {
  // nullopt when args[0] names neither command.
  return RunFromTable(Commands(), args, io);
}

}  // namespace zrkq::admin
