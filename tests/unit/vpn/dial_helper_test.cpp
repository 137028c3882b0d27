// The dial helper's entry routine over an in-process RAS (host and win64), and the real
// ZRCON64.exe started by DialVPN and by the tests under wine64 with the RAS double or
// without any usable rasapi32 (the CTest runs doubles_ras_native / doubles_ras_missing).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "helper/vpn_connect_manager_x64.h"
#include "tools/admin.h"
#include "unit/test_process.h"
#include "unit/test_util.h"
#include "unit/vpn/dial_test_support.h"
#include "unit/vpn/fake_ras.h"
#include "unit/vpn/test_env.h"
#include "vpn/ras_connection.h"
#include "vpn/vpn_connect_manager.h"

#ifdef _WIN32
#include "doubles/ras_double_core.h"
#endif

namespace zrkq {
namespace {

using test::JoinPath;

constexpr TLocalTime kMade{2026, 12, 16, 10, 15, 59, 0};

// What zrkqadmin, run in this process, writes.
struct TAdminOutput : admin::TAdminIO {
  std::string Out, Err;
  void WriteOut(std::string_view b) override { Out += b; }
  void WriteErr(std::string_view b) override { Err += b; }
  std::string ReadAllInput() override { return {}; }
};
const std::u16string kDecryptFailed = u"下記文字列の復号化に失敗\r\n";

// A private shared error log folder and the values of one dial.
class DialHelperEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    Log.ProgramData = JoinPath(Folder.Path(), u"ProgramData");
    Log.ExecutablePath = JoinPath(Folder.Path(), u"ZRCON64.exe");
    Log.Clock = &Clock;
    test::MakeSharedErrorLogFolder(Log.ProgramData);
    ASSERT_EQ(TZRCON64Util::ErrorLogFolder(Log).substr(0, Log.ProgramData.size()), Log.ProgramData);
  }
  std::u16string Pack(const std::vector<std::u16string>& values, TLocalTime at = kMade) {
    TManualClock clock{at};
    std::u16string s;
    TZRCON64Util::EncryptParams(values, s, clock, TParamKeyPieces::Deployment());
    return s;
  }
  int Run(const std::vector<std::u16string>& args) {
    THelperContext c;
    c.Ras = &Ras;
    c.Clock = &Clock;
    c.ErrorLog = &Log;
    return RunHelper(args, c);
  }
  std::vector<std::u16string> Records() { return test::ErrorLogMessages(TZRCON64Util::ErrorLogFile(Log)); }

  const std::vector<std::u16string> Values{u"C:\\Users\\A B\\Temp\\{GUID}", u"ZRCLVPN", u"ws0001", u"S3cret",
                                           u"vpn01.example.jp"};
  test::TempDir Folder{u"zrkq_helper"};
  TManualClock Clock{AddMinutes(kMade, 1)};  // read in the minute after the making
  TErrorLogContext Log;
  test::TPhonebookReadingRas Ras;
};

TEST_F(DialHelperEntry, DialsTheFiveValuesInOrder) {
  EXPECT_EQ(Run({Pack(Values), u"ignored"}), 0);
  ASSERT_EQ(Ras.Count("RasDialW"), 1u);
  EXPECT_EQ(Ras.Phonebook, Values[0]);
  EXPECT_EQ(std::u16string(Ras.LastParams.szEntryName), u"ZRCLVPN");
  EXPECT_EQ(std::u16string(Ras.LastParams.szUserName), u"ws0001");
  EXPECT_EQ(std::u16string(Ras.LastParams.szPassword), u"S3cret");
  EXPECT_EQ(std::u16string(Ras.LastParams.szPhoneNumber), u"vpn01.example.jp");
  EXPECT_EQ(Ras.LastParams.dwSize, sizeof(ras::RASDIALPARAMSW));
  EXPECT_TRUE(Records().empty());
}

TEST_F(DialHelperEntry, ValuesWithSpacesQuotesAndCommasArriveUnchanged) {
  const std::vector<std::u16string> values{u"C:\\Users\\Yamada Taro\\AppData\\Local\\Temp\\{X}", u"ZR,CL \"VPN\"",
                                           u"user,name", u"p\"a s,s", u"vpn01.example.jp"};
  EXPECT_EQ(Run({Pack(values)}), 0);
  EXPECT_EQ(Ras.Phonebook, values[0]);
  EXPECT_EQ(std::u16string(Ras.LastParams.szEntryName), values[1]);
  EXPECT_EQ(std::u16string(Ras.LastParams.szUserName), values[2]);
  EXPECT_EQ(std::u16string(Ras.LastParams.szPassword), values[3]);
  EXPECT_TRUE(Records().empty());
}

TEST_F(DialHelperEntry, RefusalIsTheExitCodeWithoutARecord) {
  Ras.State.DialResult = 691;
  EXPECT_EQ(Run({Pack(Values)}), 691);
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(Ras.Count("RasHangUpW"), 0u);

  // A refusal that left a connection handle: hung up before the helper ends.
  Ras.State.RefusedHandle = true;
  EXPECT_EQ(Run({Pack(Values)}), 691);
  const auto hangUps = Ras.Of("RasHangUpW");
  ASSERT_EQ(hangUps.size(), 1u);
  EXPECT_EQ(hangUps[0].Handle, Ras.State.NextHandle - 1);
  EXPECT_TRUE(Ras.State.Connections.empty());
  EXPECT_TRUE(Records().empty());
}

TEST_F(DialHelperEntry, FailuresBeforeTheDialAre9999WithOneRecord) {
  const std::u16string good = Pack(Values);
  std::u16string tampered = good;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == u'A' ? u'B' : u'A';
  const std::u16string expired = Pack(Values, AddMinutes(kMade, -1));  // two clock minutes before
  const std::u16string three = Pack({Values[0], Values[1], Values[2]});
  auto refused = [](const std::u16string& s) { return kDecryptFailed + TZRCON64Util::ParamStringFingerprint(s); };
  struct Case {
    const char* Name;
    std::vector<std::u16string> Args;
    std::u16string Message;
  };
  // The refused string is named by its length and the start of its SHA-256 (known
  // answers of FIPS 180-2 for the short ones), never quoted.
  const Case cases[] = {
      {"no argument", {}, kDecryptFailed + u"length=0 sha256=e3b0c44298fc1c14"},
      {"empty argument", {u""}, kDecryptFailed + u"length=0 sha256=e3b0c44298fc1c14"},
      {"not Base64", {u"abc"}, kDecryptFailed + u"length=3 sha256=ba7816bf8f01cfea"},
      {"56 characters",
       {u"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
       kDecryptFailed + u"length=56 sha256=248d6a61d20638b8"},
      {"truncated", {good.substr(0, 40)}, refused(good.substr(0, 40))},
      {"tampered", {tampered}, refused(tampered)},
      {"expired", {expired}, refused(expired)},
      {"three values", {three}, u"List index out of bounds (3)"},
      {"entry name of 257", {Pack({Values[0], std::u16string(257, u'E'), Values[2], Values[3], Values[4]})}, u""},
  };
  size_t records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Run(c.Args), 9999);
    const auto messages = Records();
    ASSERT_EQ(messages.size(), ++records);
    if (!c.Message.empty()) {
      EXPECT_EQ(messages.back(), c.Message);
    }
    EXPECT_EQ(messages.back().find(u"S3cret"), std::u16string::npos);
    if (!c.Args.empty() && !c.Args[0].empty()) {
      EXPECT_EQ(messages.back().find(c.Args[0]), std::u16string::npos);
    }
  }
  EXPECT_EQ(Ras.Count("RasDialW"), 0u);

  Ras.Unavailable.insert("RasDialW");
  EXPECT_EQ(Run({good}), 9999);
  const auto messages = Records();
  ASSERT_EQ(messages.size(), records + 1);
  EXPECT_EQ(messages.back(), kRasApiFailedMessage);
}

// The log's key and the parameter key pieces ship in both programs and a record carries
// its minute, so a record that quoted the refused string would give the password to any
// reader of the log (a string made three minutes before the helper read it, as a
// delayed or replayed start gives). No record holds anything that decrypts as a
// parameter string around its minute; a record in the old form would.
TEST_F(DialHelperEntry, RefusedStringsLeaveNothingInTheLogThatDecrypts) {
  std::u16string variant1;
  {
    TManualClock madeAt{AddMinutes(kMade, -2)};
    TZRCON64Util::EncryptParams(Values, variant1, madeAt, TParamKeyPieces::Deployment(), TParamTextVariant::Ansi);
  }
  std::u16string otherPieces;
  {
    TManualClock madeAt{kMade};
    TZRCON64Util::EncryptParams(Values, otherPieces, madeAt, TParamKeyPieces{u"0123456789abc", u"0123456789abc"});
  }
  const std::vector<std::u16string> refused{Pack(Values, AddMinutes(kMade, -2)), Pack(Values, AddMinutes(kMade, -1)),
                                            variant1, otherPieces};
  for (const std::u16string& s : refused) EXPECT_EQ(Run({s}), 9999);
  ASSERT_EQ(Records().size(), refused.size());
  const std::string bytes = test::ReadFileBytes(TZRCON64Util::ErrorLogFile(Log));
  for (const std::u16string& s : refused) {
    EXPECT_EQ(bytes.find(Utf16ToUtf8(s.substr(0, 24))), std::string::npos);
    for (const std::u16string& m : Records()) EXPECT_EQ(m.find(s.substr(0, 24)), std::u16string::npos);
  }
  EXPECT_EQ(test::DecryptableParamStrings(TZRCON64Util::ErrorLogFile(Log), Clock.Now()), std::vector<std::u16string>{});

  // The same search finds the string in a record of the old form.
  TErrorLogContext old = Log;
  old.ExecutablePath = JoinPath(Folder.Path(), u"OLD.exe");
  TZRCON64Util::WriteErrorLog(kDecryptFailed + refused[0], true, old);
  EXPECT_EQ(test::DecryptableParamStrings(TZRCON64Util::ErrorLogFile(old), Clock.Now()),
            std::vector<std::u16string>{refused[0]});
}

// Whatever a failure's message quotes of the parameter string or the password stays out
// of the record.
TEST(DialHelperLogText, QuotesOfTheStringAndThePasswordAreReplaced) {
  const std::u16string arg = u"U2FsdGVkX1+abcdefghijklmnopqrstuvwxyz0123456789==";
  const std::u16string fp = TZRCON64Util::ParamStringFingerprint(arg);
  struct Case {
    std::u16string Message, Argument, Password, Expected;
  } cases[] = {
      {u"failed: " + arg + u" / " + arg, arg, u"pw", u"failed: " + fp + u" / " + fp},
      {u"value p@ss too long", arg, u"p@ss", u"value (password) too long"},
      {u"List index out of bounds (3)", arg, u"", u"List index out of bounds (3)"},
      {u"nothing quoted", u"", u"", u"nothing quoted"},
  };
  for (const Case& c : cases) EXPECT_EQ(HelperLogText(c.Message, c.Argument, c.Password), c.Expected);
}

#ifdef _WIN32

// The real helper under wine64: copied with the stage's encrypted phonebooks into a
// program folder of the test's own, with the shared error log in a private PROGRAMDATA.
class THelperProgramFolder {
 public:
  THelperProgramFolder() {
    const std::u16string stage = JoinPath(JoinPath(ExecutableFolder(), u".."), u"stage");
    for (const auto& [folder, name] : {std::pair<std::u16string, std::u16string>{u"ZRCON64", u"ZRCON64.exe"},
                                       {u"CON7", u"ZRCON7"},
                                       {u"CON7", u"KQCON7"}}) {
      const std::string bytes = test::ReadFileBytes(JoinPath(JoinPath(stage, folder), name));
      if (bytes.empty()) ADD_FAILURE() << "the stage lacks " << Utf16ToUtf8(folder + u"\\" + name);
      Folders.PutProgramFile(folder, name, bytes);
    }
    ProgramData = JoinPath(Folders.Root(), u"ProgramData");
    FProgramData = std::make_unique<test::TEnvScope>(u"PROGRAMDATA", ProgramData);
    Log.ProgramData = ProgramData;
    Log.ExecutablePath = HelperPath();
    test::MakeSharedErrorLogFolder(ProgramData);
    EXPECT_EQ(LogFile().substr(0, ProgramData.size()), ProgramData);
  }
  std::u16string HelperPath() const { return JoinPath(JoinPath(Folders.ProgramFolder, u"ZRCON64"), u"ZRCON64.exe"); }
  std::u16string LogFile() const { return TZRCON64Util::ErrorLogFile(Log); }
  TDialContext Context() {
    TDialContext c;
    c.ProgramFolder = Folders.ProgramFolder;
    c.Version = {10, 0};
    c.Is64bitOS = true;
    c.OnHelperStartError = [this](TssExternalCmd& cmd) { HelperStartErrors.push_back(cmd.ErrCode()); };
    return c;
  }
  int RunHelperProcess(const std::vector<std::u16string>& args) {
    test::TChildProcess helper(HelperPath(), args);
    return helper.Wait(60000);
  }
  // log-decode of zrkqadmin: the statuses and messages of the log's entries.
  std::vector<std::pair<std::string, std::u16string>> Decoded() {
    TAdminOutput io;
    EXPECT_EQ(admin::RunAdmin({u"log-decode", u"--json", LogFile()}, io), 0) << io.Err;
    std::vector<std::pair<std::string, std::u16string>> out;
    size_t start = 0;
    while (start < io.Out.size()) {
      const size_t end = io.Out.find('\n', start);
      const auto j = nlohmann::json::parse(io.Out.substr(start, end - start));
      out.emplace_back(j["status"].get<std::string>(), Utf8ToUtf16(j["message"].get<std::string>()));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }

  test::TDialFolders Folders;
  std::u16string ProgramData;
  TErrorLogContext Log;
  std::vector<uint32_t> HelperStartErrors;

 private:
  std::unique_ptr<test::TEnvScope> FProgramData;
};

// DialVPN through the real helper and the RAS double (the doubles_ras_native run).
class DialHelperRasDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::RasMode() != "native") GTEST_SKIP() << "needs the rasapi32 double (CTest run doubles_ras_native)";
    Program = std::make_unique<THelperProgramFolder>();
    StatePath = JoinPath(Program->Folders.Root(), u"ras.state");
    FState = std::make_unique<test::TEnvScope>(u"ZRKQ_RAS_STATE", StatePath);
  }
  std::vector<rasdouble::TCall> Dials() {
    std::vector<rasdouble::TCall> out;
    for (auto& c : rasdouble::ParseCalls(test::ReadFileBytes(StatePath + u".calls")))
      if (c.Function == "RasDialW") out.push_back(c);
    return out;
  }
  std::u16string WorkingFolder(bool isZora = true) const {
    return DialWorkingFolder(Program->Folders.ProgramFolder, isZora);
  }

  std::unique_ptr<THelperProgramFolder> Program;
  std::u16string StatePath;

 private:
  std::unique_ptr<test::TEnvScope> FState;
};

TEST_F(DialHelperRasDouble, ConnectsThroughTheHelper) {
  EXPECT_EQ(DialVPN(u"ZRCLVPN", u"ws0001", u"S3cret pass", u"vpn01.example.jp", true, Program->Context()), 0);
  const auto dials = Dials();
  ASSERT_EQ(dials.size(), 1u);
  const rasdouble::TCall& d = dials[0];
  // The helper is x86_64 whichever build of the tool starts it (the i686 one in WoW64).
  EXPECT_EQ(d["build"], "x86_64");
  EXPECT_EQ(d["params.dwSize"], "2108");
  EXPECT_EQ(d["ext.dwSize"], "44");
  EXPECT_EQ(d["szEntryName"], "ZRCLVPN");
  EXPECT_EQ(d["szUserName"], "ws0001");
  EXPECT_EQ(d["szPassword.length"], "11");
  EXPECT_EQ(d["szPhoneNumber"], "vpn01.example.jp");
  EXPECT_EQ(d["phonebook.exists"], "1");
  const std::u16string phonebook = Utf8ToUtf16(d["phonebook"]);
  EXPECT_EQ(phonebook.substr(0, WorkingFolder().size()), WorkingFolder());
  EXPECT_EQ(phonebook.size(), WorkingFolder().size() + 38);
  // The stage's phonebook (zrkqadmin's encryption of the template), line 1 expanded.
  const std::string copy = test::ReadFileBytes(Utf8ToUtf16(d["phonebook.copy"]));
  EXPECT_EQ(copy.substr(0, 11), "[ZRCLVPN]\r\n");
  EXPECT_NE(copy.find("\r\nDevice=WAN Miniport (IKEv2)\r\n"), std::string::npos);
  EXPECT_EQ(d["result"], "0");
  EXPECT_TRUE(test::FilesIn(WorkingFolder()).empty());
  EXPECT_EQ(test::FilesIn(TZRCON64Util::ErrorLogFolder(Program->Log)), std::vector<std::u16string>{});
  // The connection outlived the helper: this process finds it and hangs it up.
  TManualClock clock{kMade};
  EXPECT_EQ(DisconnectVPN(ras::SystemRasApi(), clock, u"ZRCLVPN"), 0);
}

TEST_F(DialHelperRasDouble, RefusalIsReturned) {
  rasdouble::TState s;
  s.DialResult = 691;
  s.RefusedHandle = true;  // RAS made a connection on the way: the helper hangs it up
  test::WriteFileBytes(StatePath, rasdouble::Serialize(s));
  EXPECT_EQ(DialVPN(u"KQCLVPN", u"ws0001", u"wrong", u"vpn01.example.jp", false, Program->Context()), 691);
  ASSERT_EQ(Dials().size(), 1u);
  EXPECT_EQ(Dials()[0]["phonebook.exists"], "1");
  const auto calls = rasdouble::ParseCalls(test::ReadFileBytes(StatePath + u".calls"));
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1].Function, "RasHangUpW");
  EXPECT_EQ(calls[1]["handle"], Dials()[0]["handle"]);
  EXPECT_EQ(calls[2].Function, "RasGetConnectStatusW");
  EXPECT_TRUE(rasdouble::Parse(test::ReadFileBytes(StatePath)).Connections.empty());
  EXPECT_TRUE(test::FilesIn(WorkingFolder(false)).empty());
  EXPECT_TRUE(test::FilesIn(TZRCON64Util::ErrorLogFolder(Program->Log)).empty());
}

TEST_F(DialHelperRasDouble, MissingHelperRaises) {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(Program->HelperPath()), ec);
  auto e = test::Catch<ERasUnavailable>(
      [&] { DialVPN(u"ZRCLVPN", u"ws0001", u"S3cret", u"vpn01.example.jp", true, Program->Context()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(Program->HelperStartErrors.size(), 1u);
  EXPECT_TRUE(Dials().empty());
  EXPECT_TRUE(test::FilesIn(WorkingFolder()).empty());
}

TEST_F(DialHelperRasDouble, HelperProgramExitCodesAndRecords) {
  // Values with spaces, quotes and commas reach RAS unchanged.
  const std::vector<std::u16string> values{JoinPath(Program->Folders.Root(), u"a b,c.pbk"), u"ZR \"CL\",VPN",
                                           u"ws,0001", u"p\"a s,s", u"vpn01.example.jp"};
  test::WriteFileBytes(values[0], "[ZR \"CL\",VPN]\r\nMEDIA=rastapi\r\n");
  std::u16string packed;
  TZRCON64Util::EncryptParams(values, packed);
  EXPECT_EQ(Program->RunHelperProcess({packed}), 0);
  ASSERT_EQ(Dials().size(), 1u);
  EXPECT_EQ(Dials()[0]["phonebook"], Utf16ToUtf8(values[0]));
  EXPECT_EQ(Dials()[0]["szEntryName"], Utf16ToUtf8(values[1]));
  EXPECT_EQ(Dials()[0]["szUserName"], "ws,0001");
  EXPECT_EQ(Dials()[0]["szPassword.length"], "7");
  EXPECT_FALSE(FileExists(Program->LogFile()));

  // A refusal: its number, no record.
  rasdouble::TState s;
  s.DialResult = 720;
  test::WriteFileBytes(StatePath, rasdouble::Serialize(s));
  TZRCON64Util::EncryptParams(values, packed);
  EXPECT_EQ(Program->RunHelperProcess({packed}), 720);
  EXPECT_FALSE(FileExists(Program->LogFile()));

  // No argument, and a string made two clock minutes ago: 9999 and one record each.
  EXPECT_EQ(Program->RunHelperProcess({}), 9999);
  TManualClock past{AddMinutes(SystemClock().Now(), -2)};
  std::u16string expired;
  TZRCON64Util::EncryptParams(values, expired, past, TParamKeyPieces::Deployment());
  EXPECT_EQ(Program->RunHelperProcess({expired}), 9999);
  const auto decoded = Program->Decoded();
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].first, "ok");
  EXPECT_EQ(decoded[0].second, kDecryptFailed + u"length=0 sha256=e3b0c44298fc1c14");
  EXPECT_EQ(decoded[1],
            std::make_pair(std::string("ok"), kDecryptFailed + TZRCON64Util::ParamStringFingerprint(expired)));
  EXPECT_EQ(test::DecryptableParamStrings(Program->LogFile(), SystemClock().Now()), std::vector<std::u16string>{});
  EXPECT_EQ(Dials().size(), 2u);
}

// DialVPN to the real helper with a program folder and credentials of three kinds:
// ASCII; a user folder 山田 that code page 932 holds; "Zoë" and "€", which it lacks. The
// helper dials each value whole. The string it was given (its command line, as the double
// saw it) is in text variant 1 where the code page holds every value, so that a helper
// of an earlier build, which reads variant 1 only, reads it too; in variant 2 otherwise.
TEST_F(DialHelperRasDouble, ParameterVariantPerValues) {
  ASSERT_TRUE(test::AnsiIsCp932()) << test::AnsiCodePageName();
  const struct {
    const char* Name;
    std::u16string User, UserName, Password;
    TParamTextVariant Variant;
  } cases[] = {
      {"ASCII", u"taro", u"ws0001", u"S3cret", TParamTextVariant::Ansi},
      {"山田 under 932", u"山田", u"山田", u"パスワード", TParamTextVariant::Ansi},
      {"Zoë and €", u"Zoë", u"zoë", u"pa€€word", TParamTextVariant::Utf8},
  };
  size_t dialled = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDialContext context = Program->Context();
    context.ProgramFolder = JoinPath(JoinPath(JoinPath(Program->Folders.Root(), u"Users"), c.User), u"Programs");
    for (const auto& [folder, name] :
         {std::pair<std::u16string, std::u16string>{u"ZRCON64", u"ZRCON64.exe"}, {u"CON7", u"ZRCON7"}}) {
      ForceDirectories(JoinPath(context.ProgramFolder, folder));
      test::WriteFileBytes(JoinPath(JoinPath(context.ProgramFolder, folder), name),
                           test::ReadFileBytes(JoinPath(JoinPath(Program->Folders.ProgramFolder, folder), name)));
    }
    EXPECT_EQ(DialVPN(u"ZRCLVPN", c.UserName, c.Password, u"vpn01.example.jp", true, context), 0);
    const auto dials = Dials();
    ASSERT_EQ(dials.size(), ++dialled);
    const rasdouble::TCall& d = dials.back();
    const std::u16string folder = DialWorkingFolder(context.ProgramFolder, true);
    EXPECT_EQ(Utf8ToUtf16(d["phonebook"]).substr(0, folder.size()), folder);
    EXPECT_EQ(d["phonebook.exists"], "1");
    EXPECT_EQ(d["szUserName"], Utf16ToUtf8(c.UserName));
    EXPECT_EQ(d["szPassword.length"], std::to_string(c.Password.size()));
    EXPECT_FALSE(FileExists(Program->LogFile()));
    // The helper's one argument, read in each variant alone (the string was made in
    // this minute or the one before).
    const std::u16string commandLine = Utf8ToUtf16(d["commandLine"]);
    const std::u16string argument = commandLine.substr(commandLine.find_last_of(u' ') + 1);
    for (const TParamTextVariant only : {TParamTextVariant::Ansi, TParamTextVariant::Utf8}) {
      std::vector<std::u16string> values;
      bool read = true;
      try {
        TZRCON64Util::DecryptParams(argument, values, SystemClock(), TParamKeyPieces::Deployment(), only);
      } catch (const Exception&) {
        read = false;
      }
      // Variant 1 of ASCII is variant 2 as well; the others read in theirs alone.
      const bool expected = only == c.Variant || c.User == u"taro";
      EXPECT_EQ(read, expected) << "read as variant " << static_cast<int>(only);
      if (read) {
        ASSERT_EQ(values.size(), 5u);
        EXPECT_EQ(values[2], c.UserName);
        EXPECT_EQ(values[3], c.Password);
      }
    }
  }
}

// Strings of an earlier build's tool (text variant 1, made here by zrkqadmin) still dial
// when their values fit the code page; values it lacks are the refusal they always were.
TEST_F(DialHelperRasDouble, EarlierBuildsStrings) {
  const std::u16string phonebook = JoinPath(Program->Folders.Root(), u"book.pbk");
  test::WriteFileBytes(phonebook, "\xEF\xBB\xBF[ＺＯＲＡ３クラウド]\r\nMEDIA=rastapi\r\n");
  auto packVariant1 = [&](const std::vector<std::u16string>& values) {
    TAdminOutput io;
    std::vector<std::u16string> args{u"params-pack", u"--variant", u"1", u"--"};
    args.insert(args.end(), values.begin(), values.end());
    EXPECT_EQ(admin::RunAdmin(args, io), 0) << io.Err;
    return Utf8ToUtf16(io.Out.substr(0, io.Out.find('\n')));
  };
  EXPECT_EQ(Program->RunHelperProcess(
                {packVariant1({phonebook, u"ＺＯＲＡ３クラウド", u"ユーザー", u"パスワード①", u"vpn01.example.jp"})}),
            0);
  ASSERT_EQ(Dials().size(), 1u);
  EXPECT_EQ(Dials()[0]["szEntryName"], "ＺＯＲＡ３クラウド");
  EXPECT_EQ(Dials()[0]["szUserName"], "ユーザー");
  const std::u16string lossy = packVariant1({phonebook, u"ZRCLVPN", u"zoë", u"pa€€word", u"vpn01.example.jp"});
  EXPECT_EQ(Program->RunHelperProcess({lossy}), 9999);
  EXPECT_EQ(Dials().size(), 1u);
  const auto decoded = Program->Decoded();
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0],
            std::make_pair(std::string("ok"), kDecryptFailed + TZRCON64Util::ParamStringFingerprint(lossy)));
}

// The real helper without any usable rasapi32 (the doubles_ras_missing run): the helper
// ends with 9999 and its record, and DialVPN raises.
TEST(DialHelperRasMissing, HelperFailureRaisesWithASharedLogRecord) {
  if (test::RasMode() != "missing") GTEST_SKIP() << "needs the run without rasapi32 (CTest doubles_ras_missing)";
  THelperProgramFolder program;
  auto e = test::Catch<ERasUnavailable>(
      [&] { DialVPN(u"ZRCLVPN", u"ws0001", u"S3cret", u"vpn01.example.jp", true, program.Context()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), kRasApiFailedMessage);
  EXPECT_TRUE(program.HelperStartErrors.empty());
  EXPECT_TRUE(test::FilesIn(DialWorkingFolder(program.Folders.ProgramFolder, true)).empty());
  const auto decoded = program.Decoded();
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0], std::make_pair(std::string("ok"), std::u16string(kRasApiFailedMessage)));
}

#endif

}  // namespace
}  // namespace zrkq
