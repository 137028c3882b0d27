/*
 * Checks an install folder and the workstation it sits on, and reports on them. TDiagnoser::Run
 * calls each check in a fixed order, each inside Guard, and every check appends TCheck records
 * (id, verdict, one-line detail, remedy) to FChecks. Later checks read state that earlier ones
 * leave behind. CheckSettings fills FEntryNames for the phonebook and RAS checks,
 * CheckClientSettings sets FEndpoint for CheckService, and CheckRas fills FConnected for
 * CheckRoute. TDiagnosis then turns the checks into counts, a pass flag and the worst outcome,
 * which DiagnosisText and DiagnosisJson print. RedactEncryptedTexts blanks long base64 runs in a
 * text.
 */
#include "tools/admin_diagnose.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "app/install_layout.h"
#include "app/setting_schema.h"
#include "app/setting_value.h"
#include "crypto/crypto.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "platform/secure_zero.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "tools/admin_cli.h"
#include "tools/admin_client.h"
#include "tools/admin_settings.h"
#include "tools/support_platform.h"
#include "vpn/phonebook_text.h"
#include "vpn/ras_binding.h"
#include "vpn/ras_connection.h"
#include "vpn/route_table.h"
#include "webservice/service_contract.h"
#include "webservice/setting_xml_document.h"
#include "zrkq_config.h"
#include "zrkq_version.h"

namespace zrkq::admin {

namespace {

// Appended to the URL read from Settings_Client.xml to form the endpoint, so that URL has to end
// in "/" for the two to join.
constexpr char16_t kServiceFileName[] = u"ZoraQvConnectWebService.asmx";

// One row per product line; IsZora is the key of FEntryNames and FConnected, so each line's checks
// find what the earlier checks learned about the same line.
struct TLine {
  bool IsZora;
  const char16_t* Section;    // of Setting.ini
  const char16_t* Interface;  // of the route repair
};
// The order of the rows is the order of the report's per-line checks; ThroughAVpn reads both rows'
// interfaces directly by index.
constexpr TLine kLines[] = {{true, kSettingsZoraSection, RouteInterfaceName(true)},
                            {false, kSettingsKqSection, RouteInterfaceName(false)}};

// Flattens a detail for the report: control characters become spaces, and anything longer than 300
// bytes is cut. If text[300] is the second byte of a two-byte character, cut steps back to 299, so
// 299 bytes plus "..." are kept and no character is split.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  constexpr size_t kMax = 300;
  if (text.size() > kMax) {
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    text = text.substr(0, cut) + "...";
  }
  return text;
}
std::string OneLine(const std::u16string& text) { return OneLine(U8(text)); }

// The message of an error, on one line.
std::string Why(const std::exception& e) {
  // The project's Exception carries its own message; any other std::exception falls back to
  // what().
  if (const auto* z = dynamic_cast<const Exception*>(&e)) return OneLine(z->Message());
  return OneLine(std::string(e.what()));
}

// The integer conversion of the tool's run; nothing when the run would stop at the text.
std::optional<int64_t> ToolInteger(const std::u16string& text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------- the checks

class TDiagnoser {
 public:
  // FMachine is a reference, so the machine passed in must outlive the diagnoser, as it does
  // inside Diagnose.
  TDiagnoser(std::u16string install, const TDiagnoseMachine& machine)
      : FInstall(std::move(install)), FMachine(machine) {}

  // The order is a precondition: settings before the phonebook and RAS checks (entry names),
  // Settings_Client.xml before the service (endpoint), RAS before the route (connection state).
  // Because FChecks is moved out at the end, Run is for a single call.
  TDiagnosis Run() {
    TDiagnosis d;
    d.Install = FInstall;
    d.Platform = PlatformName();
    d.Timestamp = U8(FormatTimestamp(SystemClock().Now()));
    Guard("install", [&] { CheckInstallFolder(); });
    Guard("Setting.ini", [&] { CheckSettings(); });
    Guard("Settings_Client.xml", [&] { CheckClientSettings(); });
    Guard("service", [&] { CheckService(); });
    for (const TLine& line : kLines) {
      // Both phonebook generations are checked for each line; CheckPhonebook marks the one this
      // Windows uses, so a broken unused file still shows up.
      Guard("phonebook", [&] { CheckPhonebook(line, {6, 1}); });
      Guard("phonebook", [&] { CheckPhonebook(line, {6, 0}); });
    }
    for (const TLine& line : kLines) Guard("ras " + U8(line.Section), [&] { CheckRas(line); });
    for (const TLine& line : kLines) Guard("route " + U8(line.Section), [&] { CheckRoute(line); });
    d.Checks = std::move(FChecks);
    return d;
  }

 private:
  // A check that breaks down (out of memory, say) is reported as such, and the others
  // still run.
  template <class F>
  void Guard(const std::string& id, F&& check) {
    // Only std::exception is caught. The failure is recorded under the given id with the
    // CheckNotRun remedy, so Outcome ranks it as a check that did not run, not as a fault of the
    // workstation.
    try {
      check();
    } catch (const std::exception& e) {
      Add(id, TVerdict::Fail, "the check could not be made: " + Why(e), TRemedy::CheckNotRun);
    }
  }

  // Every detail goes through OneLine. Unless a caller says otherwise, a failure is the
  // administrator's to fix.
  void Add(std::string id, TVerdict verdict, std::string detail, TRemedy remedy = TRemedy::Administrator) {
    FChecks.push_back({std::move(id), verdict, OneLine(std::move(detail)), remedy});
  }

  void CheckInstallFolder() {
    if (!DirectoryExists(FInstall)) {
      // With no folder at all there is nothing to inspect; the remedy makes the outcome "not run"
      // instead of "needs an administrator".
      Add("install", TVerdict::Fail, "not a folder: there is no install to check", TRemedy::CheckNotRun);
      return;
    }
    // A folder without the tool and without both of its settings files is no install
    // (a mistyped path, say): nothing below says anything about the workstation.
    if (!FileExists(JoinPath(FInstall, kToolName)) && !FileExists(JoinPath(FInstall, kSettingsFileName)) &&
        !FileExists(JoinPath(FInstall, TSettingXMLDocument::kFileName))) {
      Add("install", TVerdict::Fail,
          "no install folder: neither " + U8(kToolName) + " nor Setting.ini nor Settings_Client.xml is there",
          TRemedy::CheckNotRun);
      return;
    }
    // Every missing piece goes into one Fail, so a single line shows all that is absent. Folders
    // get a trailing delimiter so that they read as folders.
    std::vector<std::string> missing;
    if (!FileExists(JoinPath(FInstall, kToolName))) missing.push_back(U8(kToolName));
    if (!FileExists(JoinPath(JoinPath(FInstall, kHelperFolder), kHelperName)))
      missing.push_back(U8(JoinPath(kHelperFolder, kHelperName)));
    for (const char16_t* folder : {u"CON7", u"CONV", u"RouteLog"})
      if (!DirectoryExists(JoinPath(FInstall, folder)))
        missing.push_back(U8(folder) + U8(std::u16string(1, kPathDelim)));
    if (missing.empty()) {
      Add("install", TVerdict::Pass, "the tool, its helper, the phonebook folders and RouteLog are there");
      return;
    }
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    Add("install", TVerdict::Fail, "missing: " + list);
  }

  // ---- Setting.ini

  struct TValue {
    // Ok is false when the value is missing, does not decode, or, for an integer, does not
    // convert. Value is empty whenever Ok is false.
    bool Ok = false;
    std::u16string Value;
  };

  // Reads and checks one value. essential: the run ends at a failed check (the entry
  // name and the one-time password codes) or a value that is no integer; otherwise the
  // tool logs the failed check and goes on, which is a warning here.
  TValue CheckValue(const char16_t* section, const char16_t* key, bool essential, bool credential,
                    bool integer = false) {
    const std::string id = U8(section) + "." + U8(key);
    const std::u16string stored = ReadProfileString(FSettingsPath, section, key, u"");
    // The decoded value is copied into v and then wiped from decoded, so only the copy that
    // callers get remains.
    TDecodedSetting decoded = DecodeStoredSetting(stored, config::kSettingsKey);
    TValue v{decoded.Ok, decoded.Ok ? decoded.Value : std::u16string()};
    SecureZero(decoded.Value);
    if (!v.Ok) {
      // An empty stored string is reported as "missing", not as the decoder's failure text.
      const std::string why = stored.empty() ? "missing" : decoded.Failure;
      // A failure is Fail for essential or integer values, since the tool's run stops there; for
      // other values it is Warn.
      Add(id, essential || integer ? TVerdict::Fail : TVerdict::Warn,
          why + (essential || integer ? ": the tool's run ends here" : ": the tool logs it and goes on"));
      return v;
    }
    // Credentials are never printed: the detail is only "empty" or "set".
    if (credential) {
      Add(id, v.Value.empty() ? TVerdict::Fail : TVerdict::Pass, v.Value.empty() ? "empty" : "set");
    } else if (integer) {
      const std::optional<int64_t> n = ToolInteger(v.Value);
      const TSettingKey* schema = FindSettingKey(section, key);
      // The range is checked only when the text is an integer and the schema knows the key. Its
      // problem text follows the number, for example "5 " plus the schema's wording.
      const std::optional<std::string> range = n && schema ? SettingValueProblem(*schema, v.Value) : std::nullopt;
      if (!n) Add(id, TVerdict::Fail, "\"" + U8(v.Value) + "\" is no integer: the tool's run ends here");
      else if (range)
        Add(id, TVerdict::Warn, std::to_string(*n) + " " + *range + ": a mistake that the tool runs with");
      else
        Add(id, TVerdict::Pass, std::to_string(*n));
      // A non-integer clears Ok, so that callers such as the IsCnsAccounting branch never act on
      // it.
      if (!n) v.Ok = false;
    } else if (essential && v.Value.empty()) {
      Add(id, TVerdict::Fail, "empty");
    } else {
      Add(id, TVerdict::Pass, "\"" + U8(v.Value) + "\"");
    }
    return v;
  }

  void CheckSettings() {
    // FSettingsPath is set here and read by CheckSettingNames and CheckValue, so it has to come
    // first. A missing file does not stop the value checks below.
    FSettingsPath = JoinPath(FInstall, kSettingsFileName);
    if (FileExists(FSettingsPath)) Add("Setting.ini", TVerdict::Pass, "present");
    else
      Add("Setting.ini", TVerdict::Fail, DirectoryExists(FSettingsPath) ? "a folder, not a file" : "missing");
    CheckSettingNames();
    TValue ao = CheckValue(u"Info", u"AoCode", true, true);
    // The decoded AoCode is wiped as soon as its check is recorded.
    SecureZero(ao.Value);
    CheckValue(u"Info", u"ConnectionTimeOut", false, false, true);
    for (const TLine& line : kLines) {
      const char16_t* s = line.Section;
      CheckValue(s, u"CpnyCode", false, false);
      const TValue entry = CheckValue(s, u"VpnName", true, false);
      if (entry.Ok) {
        // Entry names are stored only when VpnName decodes; otherwise the phonebook check falls
        // back to the interface name, and CheckRas skips the line.
        FEntryNames[line.IsZora] = entry.Value;
        CheckEntryName(line, entry.Value);
      }
      CheckValue(s, u"CDProductSys", true, false);
      if (line.IsZora) {
        const TValue cns = CheckValue(s, u"IsCnsAccounting", false, false, true);
        // A decoded IsCnsAccounting is known to be an integer. The value 1 selects CDProductCN,
        // and any other integer (0, say) selects CDProductAC, mirroring which key the tool reads.
        if (cns.Ok) CheckValue(s, ToolInteger(cns.Value) == 1 ? u"CDProductCN" : u"CDProductAC", false, false);
        else
          Add(U8(s) + ".CDProductCN/CDProductAC", TVerdict::Skipped,
              "which one the tool reads depends on IsCnsAccounting");
      } else {
        CheckValue(s, u"CDProductKQ", false, false);
      }
    }
  }

  // Sections and keys that the tool never reads: a typo leaves the intended key missing.
  void CheckSettingNames() {
    // Without the file the Setting.ini check has already failed; this check adds no line of its
    // own.
    if (!FileExists(FSettingsPath)) return;
    std::vector<std::string> unknown;
    for (const TProfileSection& section : ReadProfileSections(FSettingsPath)) {
      // An unknown section is listed once as "[name]" and its keys are not listed.
      if (!IsSettingsSection(section.Name)) {
        unknown.push_back("[" + U8(section.Name) + "]");
        continue;
      }
      for (const auto& [key, stored] : section.Values)
        if (FindSettingKey(section.Name, key) == nullptr) unknown.push_back(U8(section.Name) + "." + U8(key));
    }
    std::string list;
    for (const std::string& name : unknown) list += (list.empty() ? "" : ", ") + name;
    Add("Setting.ini names", unknown.empty() ? TVerdict::Pass : TVerdict::Warn,
        unknown.empty() ? "only sections and keys that the tool reads" : "not read by the tool: " + list);
  }

  // The route repair names the interface by the product line, not by VpnName: a RAS
  // connection's interface is called after its entry, so the two must agree.
  void CheckEntryName(const TLine& line, const std::u16string& name) {
    const std::string id = U8(line.Section) + ".VpnName/interface";
    // The limit comes from ras::kMaxEntryName; the message states it as 256 characters.
    if (name.size() > static_cast<size_t>(ras::kMaxEntryName))
      Add(id, TVerdict::Fail, "longer than the 256 characters RAS takes");
    else if (!SameTextAscii(name, line.Interface))
      Add(id, TVerdict::Warn,
          "the entry \"" + U8(name) + "\" differs from the interface \"" + U8(line.Interface) +
              "\" that the route repair adds the route to");
    else
      Add(id, TVerdict::Pass, "the entry is the route repair's interface \"" + U8(line.Interface) + "\"");
  }

  // ---- Settings_Client.xml and the service

  void CheckClientSettings() {
    const std::u16string path = JoinPath(FInstall, TSettingXMLDocument::kFileName);
    const std::string id = "Settings_Client.xml";
    if (!FileExists(path)) {
      Add(id, TVerdict::Fail, "missing: the tool stops before any service call");
      return;
    }
    std::u16string url;
    try {
      TSettingXMLDocument doc;
      doc.LoadFromFile(path);
      // A file that cannot be loaded, or a URL that cannot be read, leaves FEndpoint unset, so
      // CheckService reports itself skipped.
      url = doc.GetWebSettingValue(u"URL");
    } catch (const std::exception& e) {
      Add(id, TVerdict::Fail, Why(e) + " (the tool then calls the build's default service address)");
      return;
    }
    // The endpoint is formed even when the URL fails CheckBaseAddress, so the service is still
    // tried and the Warn says where.
    FEndpoint = url + kServiceFileName;
    const std::string why = CheckBaseAddress(url);
    if (why.empty() && SameTextAscii(std::u16string_view(url).substr(0, 7), u"http://"))
      // Accepted (a deployment may rely on it), but the one-time password and the VPN
      // account then cross the network in the clear, to anyone on the way.
      Add(id, TVerdict::Warn,
          "endpoint " + U8(*FEndpoint) +
              " is plain http://: the one-time password and the VPN account travel unencrypted; use https://");
    else if (why.empty())
      Add(id, TVerdict::Pass, "endpoint " + U8(*FEndpoint));
    else
      Add(id, TVerdict::Warn, "the URL \"" + U8(url) + "\" " + why + "; endpoint " + U8(*FEndpoint));
  }

  // UtcNowMs lets a caller supply the clock; without it, the system clock's milliseconds since
  // 1970 are used.
  int64_t NowMs() const {
    if (FMachine.UtcNowMs) return FMachine.UtcNowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // Logout holds no session to end here (nothing logged in), so it changes nothing; its
  // answer shows that the endpoint is the service, and its Date header the server's clock.
  // The contract has no operation that tells the time: the HTTP Date header is the
  // service's time.
  void CheckService() {
    if (FMachine.Offline) {
      Add("service", TVerdict::Skipped, "--offline: no network request");
      Add("clock", TVerdict::Skipped, "--offline: the service's time comes with its answer");
      return;
    }
    if (!FEndpoint) {
      Add("service", TVerdict::Skipped, "no endpoint: see Settings_Client.xml");
      Add("clock", TVerdict::Skipped, "the service's time comes with its answer");
      return;
    }
    const std::shared_ptr<THttpSoapProxy> proxy = CreateServiceProxy(*FEndpoint);
    // sent and received bracket the call, so their middle is the best estimate of when the server
    // stamped its Date header.
    const int64_t sent = NowMs();
    std::u16string result;
    TVerdict verdict = TVerdict::Pass;
    std::string detail;
    try {
      result = std::u16string(proxy->Logout().View());
      // Parsing without exceptions yields a discarded value for bad JSON, which is not an object
      // and so gives Warn.
      nlohmann::json parsed = nlohmann::json::parse(U8(result), nullptr, false);
      if (!parsed.is_object()) {
        verdict = TVerdict::Warn;
        detail = "answered, but not with a JSON object: \"" + OneLine(result) + "\"";
      } else {
        detail = "Logout answered " + OneLine(result);
      }
    } catch (const ERemotableException& e) {
      verdict = TVerdict::Fail;
      detail = "SOAP fault: " + OneLine(e.Message());
    } catch (const std::exception& e) {
      verdict = TVerdict::Fail;
      detail = Why(e);
    }
    const int64_t received = NowMs();
    // The HTTP status is added whenever it is nonzero, on failures too.
    if (proxy->LastHttpStatus()) detail += " (HTTP " + std::to_string(proxy->LastHttpStatus()) + ")";
    Add("service", verdict, detail);

    const std::u16string& date = proxy->LastServerDate();
    const std::optional<int64_t> server = ParseImfFixdate(date);
    if (!server) {
      // A zero status means no HTTP answer came, so there is no time to compare (Skipped). An
      // answer without a readable Date is Warn.
      if (!proxy->LastHttpStatus()) Add("clock", TVerdict::Skipped, "no answer from the service to take its time from");
      else
        Add("clock", TVerdict::Warn,
            date.empty() ? "the service's answer carried no Date header"
                         : "unreadable Date header \"" + OneLine(date) + "\"");
      return;
    }
    // The Date header is whole seconds: compare it with the middle of the exchange.
    const int64_t offset = ((sent + received) / 2) / 1000 - *server;
    const int64_t distance = std::llabs(offset);
    // At or beyond kClockFailSeconds the clock fails, and at or beyond kClockWarnSeconds it warns;
    // the distance ignores direction.
    const TVerdict clock = distance >= kClockFailSeconds   ? TVerdict::Fail
                           : distance >= kClockWarnSeconds ? TVerdict::Warn
                                                           : TVerdict::Pass;
    std::string text = "this machine's clock is " + std::to_string(distance) + " s " +
                       (offset >= 0 ? "ahead of" : "behind") + " the service's (" + U8(date) + ")";
    if (clock != TVerdict::Pass) text += "; the one-time password is keyed to the minute, so logins fail";
    Add("clock", clock, text);
  }

  // ---- phonebooks

  void CheckPhonebook(const TLine& line, OsVersion generation) {
    const std::u16string relative = PhonebookRelativePath(line.IsZora, generation);
    // A generation is "in use" when it and this machine's version fall on the same side of
    // IsAboveWin7.
    const bool inUse = IsAboveWin7(generation) == IsAboveWin7(FMachine.Version);
    const std::string id = "phonebook " + U8(relative);
    const std::string use = inUse ? " (the one used on this Windows)" : "";
    const std::u16string path = JoinPath(FInstall, relative);
    if (!FileExists(path)) {
      Add(id, TVerdict::Fail, "missing" + use);
      return;
    }
    TMemoryStream plain;
    // The decrypted phonebook is sensitive, so the buffer is wiped when it is released.
    plain.SetWipeOnRelease(true);
    bool decrypted = false;
    try {
      TFileStream in(path, TFileMode::fmOpenRead);
      const TPassPhrase pass(config::kPhonebookKey);
      // A false return means the key does not fit. Exceptions (file unreadable, for one) are
      // reported with their message instead.
      decrypted = TCrypto::DecryptStreamCore(in, plain, false, pass.Data);
    } catch (const std::exception& e) {
      Add(id, TVerdict::Fail, Why(e) + use);
      return;
    }
    if (!decrypted) {
      Add(id, TVerdict::Fail, "does not decrypt with the phonebook key" + use);
      return;
    }
    TPhonebookText text = ReadPhonebookText(plain.Memory(), static_cast<size_t>(plain.Size()));
    if (text.Lines.empty()) {
      Add(id, TVerdict::Fail, "decrypts to an empty text" + use);
      return;
    }
    const std::u16string& pattern = text.Lines.front();
    const std::u16string* entry = EntryName(line);
    try {
      const std::u16string header = ExpandPhonebookPattern(pattern, entry ? *entry : line.Interface);
      // Pass needs both an expanded header in square brackets and a %s in the pattern; each
      // missing part is named in the Warn.
      const bool section = header.size() >= 2 && header.front() == u'[' && header.back() == u']';
      const bool placeholder = pattern.find(u"%s") != std::u16string::npos;
      Add(id, section && placeholder ? TVerdict::Pass : TVerdict::Warn,
          "decrypts, " + std::to_string(text.Lines.size()) + " lines, line 1 \"" + U8(pattern) + "\"" +
              (placeholder ? "" : " has no %s for the entry name") + (section ? "" : " is no section header") + use);
    } catch (const std::exception& e) {
      Add(id, TVerdict::Fail, "line 1: " + Why(e) + use);
    }
    // The decrypted lines are wiped once the result is recorded.
    for (auto& l : text.Lines) SecureZero(l);
  }

  // ---- RAS and the route

  const std::u16string* EntryName(const TLine& line) const {
    const auto it = FEntryNames.find(line.IsZora);
    return it == FEntryNames.end() ? nullptr : &it->second;
  }

  void CheckRas(const TLine& line) {
    const std::string id = "ras " + U8(line.Section);
    if (!FMachine.WindowsChecks) {
      Add(id, TVerdict::Skipped, "not run on this platform");
      return;
    }
    const std::u16string* entry = EntryName(line);
    if (!entry) {
      Add(id, TVerdict::Skipped, "no entry name: see " + U8(line.Section) + ".VpnName");
      return;
    }
    // A supplied RAS API, when there is one, replaces the system's.
    ras::TRasApi& api = FMachine.Ras ? *FMachine.Ras : ras::SystemRasApi();
    // The enumeration alone: no dial, no hang-up, no status query of a handle.
    const TRasConnections all = EnumerateConnections(api);
    if (all.Result == ras::kRasUnavailable) {
      Add(id, TVerdict::Fail, "rasapi32.dll cannot be used (9999): the tool cannot hang up or dial");
      return;
    }
    if (all.Result != ras::kRasSuccess) {
      Add(id, TVerdict::Fail, "listing the connections failed with RAS error " + std::to_string(all.Result));
      return;
    }
    bool connected = false;
    // The entry counts as connected when any active connection's entry name matches it by
    // ras::SameEntryName.
    for (const ras::RASCONNW& c : all.Connections) connected = connected || ras::SameEntryName(EntryNameOf(c), *entry);
    // Set only after a successful enumeration; CheckRoute treats a missing value as "not known",
    // unlike false.
    FConnected[line.IsZora] = connected;
    Add(id, TVerdict::Pass,
        "\"" + U8(*entry) + "\" is " + (connected ? "connected" : "not connected") + " (" +
            std::to_string(all.Connections.size()) + " active connection" + (all.Connections.size() == 1 ? "" : "s") +
            ")");
  }

  // Renders a route as address/prefix via "alias" for the details.
  static std::string RouteText(const TIpv4Route& r) {
    return U8(FormatIpv4Address(r.Destination)) + "/" + std::to_string(r.PrefixLength) + " via \"" +
           U8(r.InterfaceAlias) + "\"";
  }

  // The most specific routes for the network all go through one of the lines' VPNs.
  static bool ThroughAVpn(const TCloudRouteFinding& f) {
    // Only the leading matches that share the first match's prefix length are examined. The first
    // one that goes through neither line's interface gives false, and an empty Matches gives true.
    for (const TIpv4Route& r : f.Matches) {
      if (r.PrefixLength != f.Matches.front().PrefixLength) break;
      if (!SameTextAscii(r.InterfaceAlias, kLines[0].Interface) &&
          !SameTextAscii(r.InterfaceAlias, kLines[1].Interface))
        return false;
    }
    return true;
  }

  void CheckRoute(const TLine& line) {
    const std::string id = "route " + U8(line.Section);
    if (!FMachine.WindowsChecks) {
      Add(id, TVerdict::Skipped, "not run on this platform");
      return;
    }
    TIpv4Address network{};
    if (!ParseIpv4Address(config::kCloudNetworkAddress, network)) {
      Add(id, TVerdict::Fail, "the build's cloud network address is no IPv4 address");
      return;
    }
    // The route table is read once and cached in FTable for both lines. A system source made here
    // lives only for the Read.
    if (!FTable) {
      std::unique_ptr<TRouteTableSource> system;
      const TRouteTableSource* source = FMachine.Routes;
      if (!source) source = (system = MakeSystemRouteTable()).get();
      FTable = source->Read();
    }
    const TCloudRouteFinding f = FindCloudRoute(*FTable, network, kCloudNetworkPrefixLength, line.Interface);
    const std::string net = U8(config::kCloudNetworkAddress) + "/29";
    const auto connected = FConnected.find(line.IsZora);
    // up: known to be connected. known: CheckRas managed to list the connections for this line.
    const bool up = connected != FConnected.end() && connected->second;
    const bool known = connected != FConnected.end();
    std::string found;
    for (const TIpv4Route& r : f.Matches) found += (found.empty() ? "" : ", ") + RouteText(r);
    switch (f.State) {
      case TCloudRouteState::Unreadable:
        // An unreadable table says nothing about the workstation, so the remedy is CheckNotRun.
        Add(id, TVerdict::Fail, "the route table cannot be read (error " + std::to_string(f.Error) + ")",
            TRemedy::CheckNotRun);
        return;
      case TCloudRouteState::Through:
        Add(id, TVerdict::Pass, net + " goes through \"" + U8(line.Interface) + "\": " + found);
        return;
      case TCloudRouteState::OtherInterface:
        // A connected VPN with the route elsewhere is something the tool's repair can fix, which
        // makes this the only Fail here.
        if (up)
          Add(id, TVerdict::Fail, net + " goes elsewhere although the VPN is connected: " + found, TRemedy::Repair);
        else if (known && (f.Matches.front().PrefixLength < kCloudNetworkPrefixLength || ThroughAVpn(f)))
          // A wider route (the local network's, say) is what the traffic takes while the
          // VPN is down; the VPN's own /29 route is more specific and wins once it is up.
          // The other product line's VPN carrying the network is that line's business.
          Add(id, TVerdict::Skipped,
              "the VPN is not connected, and its route is in the table only while it is; now " + found);
        else
          Add(id, TVerdict::Warn,
              net + " goes elsewhere: " + found +
                  (known ? ", a route as specific as the VPN's" : ", and whether the VPN is connected is not known"));
        return;
      case TCloudRouteState::Missing:
        // The same three-way choice as above: connected is Fail with Repair, known down is
        // Skipped, and unknown state is Warn.
        if (up) Add(id, TVerdict::Fail, "no route to " + net + " although the VPN is connected", TRemedy::Repair);
        else if (known)
          Add(id, TVerdict::Skipped,
              "no route to " + net + "; the VPN is not connected, and its route is in the table only while it is");
        else
          Add(id, TVerdict::Warn, "no route to " + net + ", and whether the VPN is connected is not known");
        return;
    }
  }

  // FEndpoint is set only by CheckClientSettings; FTable is filled by the first CheckRoute.
  std::u16string FInstall;
  const TDiagnoseMachine& FMachine;
  std::u16string FSettingsPath;
  std::optional<std::u16string> FEndpoint;
  std::map<bool, std::u16string> FEntryNames;  // by product line (IsZora)
  std::map<bool, bool> FConnected;
  std::optional<TRouteTableReading> FTable;
  std::vector<TCheck> FChecks;
};

}  // namespace

const char* VerdictName(TVerdict v) {
  switch (v) {
    case TVerdict::Pass: return "pass";
    case TVerdict::Warn: return "warn";
    case TVerdict::Fail: return "fail";
    case TVerdict::Skipped: return "skipped";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

int TDiagnosis::Count(TVerdict v) const {
  return static_cast<int>(std::count_if(Checks.begin(), Checks.end(), [v](const TCheck& c) { return c.Verdict == v; }));
}

// Skipped checks do not affect passing: only Warn and Fail do.
bool TDiagnosis::Passed() const { return Count(TVerdict::Warn) == 0 && Count(TVerdict::Fail) == 0; }

// Only Fail checks count, each mapped from its remedy to an outcome, and std::max keeps the
// highest in TOutcome's declared order. That value is also the exit code that OutcomeText and
// DiagnosisJson print, so the order of TOutcome decides which remedy wins when several fail.
TOutcome TDiagnosis::Outcome() const {
  TOutcome worst = TOutcome::Healthy;
  for (const TCheck& c : Checks) {
    if (c.Verdict != TVerdict::Fail) continue;
    const TOutcome o = c.Remedy == TRemedy::Repair        ? TOutcome::RepairHelps
                       : c.Remedy == TRemedy::CheckNotRun ? TOutcome::CheckNotRun
                                                          : TOutcome::NeedsAdministrator;
    worst = std::max(worst, o);
  }
  return worst;
}

const char* OutcomeName(TOutcome o) {
  switch (o) {
    case TOutcome::Healthy: return "healthy";
    case TOutcome::RepairHelps: return "repair";
    case TOutcome::NeedsAdministrator: return "administrator";
    case TOutcome::CheckNotRun: return "not-run";
  }
  return "?";
}

namespace {

const char* RemedyName(TRemedy r) {
  switch (r) {
    case TRemedy::Repair: return "repair";
    case TRemedy::CheckNotRun: return "not-run";
    case TRemedy::Administrator: return "administrator";
  }
  return "?";
}

// The last line of the text report: the verdict with its exit code.
std::string OutcomeText(const TDiagnosis& d) {
  // The code printed is the outcome's integer value, the same number as exitCode in the JSON.
  const TOutcome o = d.Outcome();
  const std::string code = std::to_string(static_cast<int>(o));
  switch (o) {
    case TOutcome::Healthy:
      // Warnings alone keep the outcome healthy; they only add a note.
      return "verdict " + code + ": healthy" + (d.Count(TVerdict::Warn) ? ", with warnings (see above)" : "");
    case TOutcome::RepairHelps:
      return "verdict " + code +
             ": the tool's repair is expected to help (ZRKQConfirmConnect.exe /line:zora|qv /quiet)";
    case TOutcome::NeedsAdministrator: return "verdict " + code + ": the workstation needs an administrator";
    case TOutcome::CheckNotRun: return "verdict " + code + ": the check could not run";
  }
  return "verdict " + code;
}

}  // namespace

// The clock, RAS API and route source are left unset, and Offline keeps its default, so a
// diagnosis from this machine uses the system's own.
TDiagnoseMachine TDiagnoseMachine::OfProcess() {
  TDiagnoseMachine m;
  m.WindowsChecks = RunsWindowsChecks();
  m.Version = GetOsVersion();
  return m;
}

TDiagnosis Diagnose(const std::u16string& install, const TDiagnoseMachine& machine) {
  // The profile reader of Windows looks for a name without a folder in the Windows
  // folder: the install folder is made absolute first.
  std::error_code ec;
  // When absolute() fails, the path is used as given.
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(install), ec);
  std::u16string folder = ec ? install : absolute.u16string();
  while (folder.size() > 1 && IsPathDelimiter(folder.back()) && folder[folder.size() - 2] != u':') folder.pop_back();
  return TDiagnoser(folder, machine).Run();
}

std::string DiagnosisText(const TDiagnosis& d) {
  std::string out = "Diagnosis of " + U8(d.Install) + "\n" + "zrkqadmin " + config::kVersion + " (" + d.Platform +
                    "), " + d.Timestamp + "\n\n";
  // The verdict is padded to 9 characters and the id to the longest id plus 2, so every detail
  // starts in the same column.
  size_t width = 0;
  for (const TCheck& c : d.Checks) width = std::max(width, c.Id.size());
  for (const TCheck& c : d.Checks) {
    std::string verdict = VerdictName(c.Verdict);
    verdict.resize(9, ' ');
    std::string id = c.Id;
    id.resize(width + 2, ' ');
    out += verdict + id + c.Detail + "\n";
  }
  out += "\n" + std::to_string(d.Count(TVerdict::Fail)) + " failed, " + std::to_string(d.Count(TVerdict::Warn)) +
         " warned, " + std::to_string(d.Count(TVerdict::Pass)) + " passed, " +
         std::to_string(d.Count(TVerdict::Skipped)) + " skipped: " + (d.Passed() ? "PASSED" : "NOT PASSED") + "\n" +
         OutcomeText(d) + "\n";
  return out;
}

std::string DiagnosisJson(const TDiagnosis& d) {
  // ordered_json keeps the keys in the order they are set here.
  nlohmann::ordered_json j;
  j["install"] = U8(d.Install);
  j["platform"] = d.Platform;
  j["zrkqadmin"] = config::kVersion;
  j["time"] = d.Timestamp;
  j["passed"] = d.Passed();
  j["verdict"] = OutcomeName(d.Outcome());
  j["exitCode"] = static_cast<int>(d.Outcome());
  j["counts"] = {{"pass", d.Count(TVerdict::Pass)},
                 {"warn", d.Count(TVerdict::Warn)},
                 {"fail", d.Count(TVerdict::Fail)},
                 {"skipped", d.Count(TVerdict::Skipped)}};
  j["checks"] = nlohmann::ordered_json::array();
  for (const TCheck& c : d.Checks) {
    nlohmann::ordered_json check = {{"check", c.Id}, {"verdict", VerdictName(c.Verdict)}, {"detail", c.Detail}};
    // A remedy appears only on failed checks, matching the only checks Outcome reads.
    if (c.Verdict == TVerdict::Fail) check["remedy"] = RemedyName(c.Remedy);
    j["checks"].push_back(std::move(check));
  }
  // Invalid UTF-8 (from a damaged file's text) is replaced rather than refused.
  return j.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";  // ASCII: \uXXXX
}

// Each run of 40 or more base64 characters is replaced by a note of its length: a 44-character run
// becomes "[encrypted text of 44 characters removed]", while shorter runs such as words and
// numbers pass through.
std::string RedactEncryptedTexts(const std::string& text) {
  constexpr size_t kMinRun = 40;
  auto base64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!base64(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && base64(text[end])) ++end;
    size_t start = i;
    // log-decode shows a line break as "\x0d\x0a": the escape is not part of the run.
    if (start >= 1 && text[start - 1] == '\\' && end - start > 3 && text[start] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[start + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[start + 2]))) {
      out.append(text, start, 3);
      start += 3;
    }
    if (end - start >= kMinRun) out += "[encrypted text of " + std::to_string(end - start) + " characters removed]";
    else
      out.append(text, start, end - start);
    // Scanning resumes after the whole run, so each run is judged once.
    i = end;
  }
  return out;
}

}  // namespace zrkq::admin
