// zrkqadmin setting-encode, setting-decode and settings-ini, driven in-process; the
// values they make are read back through the tool's own ReadSetting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/monitoring_main.h"
#include "app/setting_value.h"
#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "tools/admin.h"
#include "tools/settings_file.h"
#include "unit/app/app_fixture.h"
#include "unit/test_util.h"
#include "unit/tools/admin_capture.h"
#include "zrkq_config.h"

using namespace zrkq;

namespace {

using TResult = test::TAdminRun;
using test::Admin;

std::u16string U16(const std::string& s) { return Utf8ToUtf16(s); }

// The value printed by setting-encode, without its line break.
std::u16string Encode(const std::u16string& payload) {
  // The "--" ends option parsing, so a payload such as "-starts-with-dash" is encoded as text and
  // not read as an option.
  const TResult r = Admin({u"setting-encode", u"--", payload});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(r.Out.ends_with("\n"));
  // The value must be exactly one line, ending in its only line feed and holding no CR, so that it
  // can be pasted after "Key=" in an INI file.
  EXPECT_EQ(r.Out.find('\r'), std::string::npos) << "one line, fit for an INI file";
  EXPECT_EQ(r.Out.find('\n'), r.Out.size() - 1);
  return U16(r.Out.substr(0, r.Out.size() - 1));
}

// Removes every CR and LF. This joins an encrypted value that GetEncryptedString broke over
// several lines into the single line that a settings value must be.
std::u16string OneLine(std::u16string text) {
  std::erase(text, u'\r');
  std::erase(text, u'\n');
  return text;
}

// Lists the entry names directly inside the folder, without going into subfolders. Callers compare
// only against empty or one-name lists, so the order of iteration does not matter.
std::vector<std::u16string> FilesIn(const std::u16string& folder) {
  std::vector<std::u16string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(folder)))
    names.push_back(e.path().filename().u16string());
  return names;
}

}  // namespace

TEST(SettingCommands, EncodeAndDecodeRoundTrip) {
  // The payloads cover plain ASCII, an empty text, full-width and Japanese characters with '=' and
  // a space, and a leading dash.
  for (const std::u16string payload : {u"ZRCLVPN", u"", u"ＺＯＲＡ３クラウド 接続=1", u"-starts-with-dash"}) {
    const std::u16string value = Encode(payload);
    // What the tool itself reads from such a value.
    std::u16string decoded;
    // DecodeSettingValue returns 0 on success. It is the reading path of the tool itself, so an
    // encoded value must pass it as well as setting-decode.
    EXPECT_EQ(DecodeSettingValue(value, config::kSettingsKey, decoded), 0);
    EXPECT_EQ(decoded, payload);
    const TResult r = Admin({u"setting-decode", value});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, Utf16ToUtf8(payload) + "\n");
  }
  // Standard input, and a value still broken into lines.
  std::u16string lines;
  // A 201-character payload makes the encrypted text long enough to be broken into lines, which
  // the next assertion checks.
  const std::u16string longPayload = u"x" + std::u16string(200, u'y');
  // A setting value encrypts the payload's hash text followed by the payload itself under the
  // settings key.
  ASSERT_TRUE(TCrypto::GetEncryptedString(HashTextOf(longPayload) + longPayload, config::kSettingsKey, lines));
  ASSERT_NE(lines.find(u'\n'), std::u16string::npos);
  // "-" reads the value from standard input. The line breaks inside it and the final CR LF must be
  // ignored.
  const TResult r = Admin({u"setting-decode", u"-"}, Utf16ToUtf8(lines) + "\r\n");
  // Built by appending: GCC 12's -Wrestrict misfires on "literal" + std::string here.
  std::string expected(1, 'x');
  expected.append(200, 'y').append("\n");
  EXPECT_EQ(r.Out, expected);
}

TEST(SettingCommands, DecodeFailuresExitWithOne) {
  const std::u16string payload = u"ZRCLVPN";
  // Turns lowercase a to f in the hash text to uppercase. The value then decrypts, but its hash
  // text no longer equals the one computed from the payload, so the hash comparison is
  // case-sensitive.
  std::u16string upper = HashTextOf(payload);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - 32);
  std::u16string upperValue, otherKey;
  ASSERT_TRUE(TCrypto::GetEncryptedString(upper + payload, config::kSettingsKey, upperValue));
  ASSERT_TRUE(TCrypto::GetEncryptedStringWithCheckData(HashTextOf(payload) + payload, u"other key", otherKey));
  struct {
    std::u16string Value;
    std::string Why;
  } cases[] = {
      {OneLine(upperValue), "hash text does not match"},
      {u"QUJD", "does not decrypt with the settings key"},
      {u" ", "empty value"},
      {u"@@not base64@@", "does not decrypt with the settings key"},
  };
  for (const auto& c : cases) {
    const TResult r = Admin({u"setting-decode", c.Value});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "");
    // Standard error must be this one line exactly: the command prefix, "check failed: " and the
    // reason.
    EXPECT_EQ(r.Err, "zrkqadmin: setting-decode: check failed: " + c.Why + "\n");
  }
  EXPECT_EQ(Admin({u"setting-decode", otherKey}).Code, 1);
}

TEST(SettingCommands, OtherKeyAndRefusedPayloads) {
  // --key encrypts under another key, and the key must not show in the output. The value then
  // fails under the default key, and the --key=VALUE form decodes it.
  const TResult made = Admin({u"setting-encode", u"--key", u"deployment-key-2", u"value"});
  ASSERT_EQ(made.Code, 0);
  EXPECT_EQ(made.Out.find("deployment-key-2"), std::string::npos);
  const std::u16string value = U16(made.Out.substr(0, made.Out.size() - 1));
  EXPECT_EQ(Admin({u"setting-decode", value}).Code, 1);
  const TResult r = Admin({u"setting-decode", u"--key=deployment-key-2", value});
  EXPECT_EQ(r.Out, "value\n");

  // The euro sign is not in the ANSI code page: its value could never pass the check.
  if (test::AnsiIsCp932()) {
    // On a CP932 system, encoding is refused with exit 1 and a message naming the ANSI code page,
    // before any value is written.
    const TResult refused = Admin({u"setting-encode", u"12\u20AC"});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_EQ(refused.Out, "");
    EXPECT_NE(refused.Err.find("ANSI code page"), std::string::npos) << refused.Err;
  }
}

// The member order matters: dir is declared first, so file and form can use dir.Path() in their
// initializers. The headless form reads FIniFile from that folder.
struct TSettingsIni : ::testing::Test {
  test::TempDir dir;
  std::u16string file = dir.Path() + kPathDelim + u"Setting.ini";
  THeadlessMonitoringView view;
  TFMZRKQMonitoringMain form{view, dir.Path()};
  TSettingsIni() { form.FIniFile = u"Setting.ini"; }
  // Wraps ReadSetting and checks its return code; the default 0 means success, and a failure names
  // section.key. The decoded value is returned.
  std::u16string Read(const std::u16string& section, const std::u16string& key, int expectedCode = 0) {
    std::u16string value;
    EXPECT_EQ(form.ReadSetting(section, key, value), expectedCode) << Utf16ToUtf8(section + u"." + key);
    return value;
  }
};

// The written file is read by the tool's own settings reading, in both builds.
TEST_F(TSettingsIni, WritesACompleteFileThatTheToolReads) {
  // A file is already there, and --force lets settings-ini replace it.
  test::WriteBytes(file, "old content");
  // Section names match without regard to case: "zora" joins [ZORA]. A value is split at its first
  // '=', so "a=b.c" stays whole, and an empty value is accepted.
  const TResult r = Admin({u"settings-ini", u"--force", u"--out", file, u"Info.AoCode=AO-0001",
                           u"Info.ConnectionTimeOut=30", u"ZORA.VpnName=ZRCLVPN", u"KQ.VpnName=KQCLVPN",
                           u"zora.IsCnsAccounting=1", u"ZORA.CDProductCN=a=b.c", u"Info.Empty="});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  // Only Setting.ini may remain, so the temporary file used for writing must not be left behind.
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::u16string>{u"Setting.ini"}) << "no temporary file left";

  const std::string bytes = test::ReadBytes(file);
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on CR LF. start ends just past the last CR LF, so a final line without CR LF would
  // leave start short of the end.
  for (size_t i; (i = bytes.find("\r\n", start)) != std::string::npos; start = i + 2)
    lines.push_back(bytes.substr(start, i - start));
  ASSERT_EQ(start, bytes.size()) << "every line ends with CR LF";
  // There are 12 lines: three section headers, their keys, and a blank line between sections.
  // Sections keep the order of first mention (Info, ZORA, KQ) and keys keep the argument order.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "[Info]");
  // Only the key prefixes are checked, because the values are written encoded, not in the clear.
  EXPECT_TRUE(lines[1].starts_with("AoCode="));
  EXPECT_TRUE(lines[2].starts_with("ConnectionTimeOut="));
  EXPECT_TRUE(lines[3].starts_with("Empty="));
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "[ZORA]");
  EXPECT_TRUE(lines[6].starts_with("VpnName="));
  EXPECT_TRUE(lines[7].starts_with("IsCnsAccounting="));
  EXPECT_TRUE(lines[8].starts_with("CDProductCN="));
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "[KQ]");
  EXPECT_TRUE(lines[11].starts_with("VpnName="));
  // Every byte is below 0x80, so the encoded values and the names are ASCII.
  for (unsigned char c : bytes) EXPECT_LT(c, 0x80) << "ASCII only";

  // ReadSetting decodes each value back to exactly what was given, including the empty one.
  EXPECT_EQ(Read(u"Info", u"AoCode"), u"AO-0001");
  EXPECT_EQ(Read(u"Info", u"ConnectionTimeOut"), u"30");
  EXPECT_EQ(Read(u"Info", u"Empty"), u"");
  EXPECT_EQ(Read(u"ZORA", u"VpnName"), u"ZRCLVPN");
  EXPECT_EQ(Read(u"ZORA", u"IsCnsAccounting"), u"1");
  EXPECT_EQ(Read(u"ZORA", u"CDProductCN"), u"a=b.c");
  EXPECT_EQ(Read(u"KQ", u"VpnName"), u"KQCLVPN");
}

TEST_F(TSettingsIni, RefusedCommandLinesWriteNothing) {
  // Refused: no pairs, no dot, no '=', an empty section or key, a space or ';' before the key, a
  // ']' in the section, one key twice differing only in case, --out with --read, neither mode,
  // --read with pairs, and bad setting-encode and setting-decode lines.
  const std::vector<std::vector<std::u16string>> refused = {
      {u"settings-ini", u"--out", file},
      {u"settings-ini", u"--out", file, u"NoDot=1"},
      {u"settings-ini", u"--out", file, u"Info.AoCode"},
      {u"settings-ini", u"--out", file, u".AoCode=1"},
      {u"settings-ini", u"--out", file, u"Info.=1"},
      {u"settings-ini", u"--out", file, u"Info. AoCode=1"},
      {u"settings-ini", u"--out", file, u"In]fo.AoCode=1"},
      {u"settings-ini", u"--out", file, u"Info.;AoCode=1"},
      {u"settings-ini", u"--out", file, u"Info.AoCode=1", u"INFO.aocode=2"},
      {u"settings-ini", u"--out", file, u"--read", file},
      {u"settings-ini", u"Info.AoCode=1"},
      {u"settings-ini", u"--read", file, u"Info.AoCode=1"},
      {u"setting-encode"},
      {u"setting-decode", u"a", u"b"},
  };
  for (const auto& args : refused) {
    const TResult r = Admin(args);
    EXPECT_EQ(r.Code, 1) << Utf16ToUtf8(args.back());
    EXPECT_TRUE(r.Err.starts_with("zrkqadmin: ") && r.Err.find("--help") != std::string::npos) << r.Err;
  }
  // A refused line must create nothing, not even an empty file.
  EXPECT_TRUE(FilesIn(dir.Path()).empty());

  // A target that cannot be replaced: the temporary file goes again.
  std::filesystem::create_directory(std::filesystem::path(file));
  EXPECT_EQ(Admin({u"settings-ini", u"--force", u"--out", file, u"Info.AoCode=1"}).Code, 1);
  const std::u16string missing = dir.Path() + kPathDelim + u"no" + kPathDelim + u"Setting.ini";
  EXPECT_EQ(Admin({u"settings-ini", u"--force", u"--out", missing, u"Info.AoCode=1"}).Code, 1);
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::u16string>{u"Setting.ini"});
}

TEST_F(TSettingsIni, ReadListsValuesAndMarksFailedChecks) {
  std::u16string bad;
  // Encrypted text with no hash in front: it decrypts, but fails the hash check.
  ASSERT_TRUE(TCrypto::GetEncryptedString(u"no hash in front of this text", config::kSettingsKey, bad));
  const std::string ini =
      "[Info]\r\nAoCode=" + Utf16ToUtf8(Encode(u"AO-0001")) + "\r\nConnectionTimeOut=" + Utf16ToUtf8(OneLine(bad)) +
      "\r\n[ZORA]\r\nVpnName=" + Utf16ToUtf8(Encode(u"ZRCLVPN")) + "\r\nCpnyCode=garbage\r\nCDProductSys=\r\n";
  test::WriteBytes(file, ini);
  const TResult r = Admin({u"settings-ini", u"--read", file});
  // The exit code is 1 because some values fail their check, yet every value is still listed.
  EXPECT_EQ(r.Code, 1);
  // Keys are padded to the longest key in their section: AoCode to the 17 characters of
  // ConnectionTimeOut in [Info], and to the 12 of CDProductSys in [ZORA]. A "!" marks a failed
  // value, shown with whatever text it decrypted to and then its reason.
  EXPECT_EQ(r.Out,
            "[Info]\n"
            "  AoCode            = AO-0001\n"
            "! ConnectionTimeOut = no hash in front of this text    <- check failed: hash text does not match\n"
            "[ZORA]\n"
            "  VpnName      = ZRCLVPN\n"
            "! CpnyCode     =     <- check failed: does not decrypt with the settings key\n"
            "! CDProductSys =     <- check failed: empty value\n");
  // The summary counts 3 of the 5 values: the decrypted text without a hash, the garbage, and the
  // empty value.
  EXPECT_EQ(r.Err, "zrkqadmin: settings-ini: 3 of 5 values failed their check\n");

  test::WriteBytes(file, "[Info]\r\nAoCode=" + Utf16ToUtf8(Encode(u"AO-0001")) + "\r\n");
  const TResult good = Admin({u"settings-ini", u"--read", file});
  EXPECT_EQ(good.Code, 0);
  // With one key, the padding is only that key's own length, and the exit code is 0.
  EXPECT_EQ(good.Out, "[Info]\n  AoCode = AO-0001\n");

  const TResult missing = Admin({u"settings-ini", u"--read", dir.Path() + kPathDelim + u"none.ini"});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_TRUE(missing.Err.starts_with("zrkqadmin: settings-ini: cannot read \"")) << missing.Err;
}

// --out writes only what the tool can run with; --force writes it anyway. Each mistake
// is named, and nothing is written when one is refused.
TEST_F(TSettingsIni, OutRefusesWhatTheToolCannotRunWith) {
  // The smallest file that passes for the ZORA line. IsCnsAccounting 0 makes CDProductAC the
  // product key needed.
  const std::vector<std::u16string> good = {u"Info.AoCode=AO-0001",    u"Info.ConnectionTimeOut=30",
                                            u"ZORA.VpnName=ZRCLVPN",   u"ZORA.CDProductSys=ZR3",
                                            u"ZORA.IsCnsAccounting=0", u"ZORA.CDProductAC=AC"};
  // Builds settings-ini --out file with the good pairs, optionally without the first (AoCode), and
  // then the changes. Dropping AoCode lets a case give "Info.AoCode=" without being refused as a
  // duplicate key.
  auto with = [&](std::vector<std::u16string> changes, bool dropFirst = false) {
    std::vector<std::u16string> args{u"settings-ini", u"--out", file};
    args.insert(args.end(), good.begin() + (dropFirst ? 1 : 0), good.end());
    args.insert(args.end(), changes.begin(), changes.end());
    return args;
  };
  // A KQ section with VpnName and CDProductSys is accepted, and its CpnyCode may be empty. The
  // lowercase "kq.cpnycode" shows that keys match without regard to case. --check then passes the
  // written file.
  const TResult ok = Admin(with({u"KQ.VpnName=KQCLVPN", u"KQ.CDProductSys=KQ3", u"kq.cpnycode="}));
  ASSERT_EQ(ok.Code, 0) << ok.Err;
  EXPECT_EQ(Admin({u"settings-ini", u"--check", file}).Code, 0);
  // Removed, so that every refused case below can require an empty folder.
  std::filesystem::remove(std::filesystem::path(file));

  struct TCase {
    std::vector<std::u16string> Args;
    std::vector<std::string> Named;  // each in the error output
  };
  // ConnectionTimeOut must be an integer from 0 to 2147483647, the largest 32-bit int. A file
  // naming neither ZORA nor KQ is refused as having no product line.
  const std::vector<TCase> cases = {
      {with({u"Inf.AoCode=1"}), {"Inf.AoCode: unknown section [Inf]"}},
      {with({u"ZORA.VpnNmae=x"}), {"ZORA.VpnNmae: unknown key"}},
      {with({}, true), {"Info.AoCode: missing"}},
      {with({u"Info.AoCode="}, true), {"Info.AoCode: is empty"}},
      {{u"settings-ini", u"--out", file, u"Info.AoCode=1", u"Info.ConnectionTimeOut=abc", u"ZORA.IsCnsAccounting=7"},
       {"Info.ConnectionTimeOut: is no integer", "ZORA.IsCnsAccounting: is outside 0 to 1", "ZORA.VpnName: missing",
        "ZORA.CDProductSys: missing"}},
      {{u"settings-ini", u"--out", file, u"Info.AoCode=1", u"Info.ConnectionTimeOut=-1"},
       {"Info.ConnectionTimeOut: is outside 0 to 2147483647", "no product line"}},
      // A KQ section needs its own keys.
      {with({u"KQ.CpnyCode=C"}), {"KQ.VpnName: missing", "KQ.CDProductSys: missing"}},
  };
  for (const TCase& c : cases) {
    const TResult r = Admin(c.Args);
    EXPECT_EQ(r.Code, 1) << r.Err;
    // Every named mistake must appear, so one run reports all of them rather than stopping at the
    // first.
    for (const std::string& named : c.Named) EXPECT_NE(r.Err.find(named), std::string::npos) << named << "\n" << r.Err;
    // Every refusal says "not written", and the folder must stay empty.
    EXPECT_NE(r.Err.find("not written"), std::string::npos) << r.Err;
    EXPECT_TRUE(FilesIn(dir.Path()).empty()) << r.Err;
  }
  // IsCnsAccounting 1 reads CDProductCN, not CDProductAC.
  const TResult cn = Admin({u"settings-ini", u"--out", file, u"Info.AoCode=1", u"Info.ConnectionTimeOut=1",
                            u"ZORA.VpnName=V", u"ZORA.CDProductSys=S", u"ZORA.IsCnsAccounting=1"});
  // The keys required follow the value of IsCnsAccounting: with 1, CDProductCN is demanded and
  // CDProductAC is not mentioned.
  EXPECT_NE(cn.Err.find("ZORA.CDProductCN: missing"), std::string::npos) << cn.Err;
  EXPECT_EQ(cn.Err.find("CDProductAC"), std::string::npos) << cn.Err;

  // --force writes the same file, naming the mistakes as warnings; the tool reads it.
  const TResult forced = Admin({u"settings-ini", u"--force", u"--out", file, u"ZORA.IsCnsAccounting=7"});
  EXPECT_EQ(forced.Code, 0);
  EXPECT_NE(forced.Err.find("warning: ZORA.IsCnsAccounting: is outside 0 to 1"), std::string::npos) << forced.Err;
  EXPECT_EQ(Read(u"ZORA", u"IsCnsAccounting"), u"7");
  EXPECT_EQ(Admin({u"settings-ini", u"--force", u"--read", file}).Code, 1) << "--force goes with --out only";
}

// --check names failed checks and schema mistakes, and shows no value; --read and
// --check refuse files that are no settings file.
TEST_F(TSettingsIni, CheckAndReadRefuseWhatIsNoSettingsFile) {
  // The plain value of a setting must never appear in --check's output.
  const std::string secret = "AO-SECRET-0001";
  // The problems are: VpnName does not decrypt, ConnectionTimeOut decrypts to "abc" which is no
  // integer, and VpnNmae is an unknown key. That makes 3 problems in all.
  const std::string ini =
      "[Info]\r\nAoCode=" + Utf16ToUtf8(Encode(U16(secret))) + "\r\nConnectionTimeOut=" + Utf16ToUtf8(Encode(u"abc")) +
      "\r\n[ZORA]\r\nVpnName=garbage\r\nCDProductSys=" + Utf16ToUtf8(Encode(u"ZR3")) +
      "\r\nIsCnsAccounting=" + Utf16ToUtf8(Encode(u"0")) + "\r\nCDProductAC=" + Utf16ToUtf8(Encode(u"AC")) +
      "\r\nVpnNmae=" + Utf16ToUtf8(Encode(u"x")) + "\r\n";
  test::WriteBytes(file, ini);
  const TResult r = Admin({u"settings-ini", u"--check", file});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out, "");
  for (const char* named : {"ZORA.VpnName: check failed: does not decrypt", "Info.ConnectionTimeOut: is no integer",
                            "ZORA.VpnNmae: unknown key", "3 problems"})
    EXPECT_NE(r.Err.find(named), std::string::npos) << named << "\n" << r.Err;
  // A value that fails its check still counts as present, so it is not also reported as missing.
  EXPECT_EQ(r.Err.find("ZORA.VpnName: missing"), std::string::npos) << "a failed value is there" << r.Err;
  EXPECT_EQ(r.Err.find(secret), std::string::npos);
  EXPECT_EQ(r.Err.find("abc"), std::string::npos);

  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Why;
  };
  // The binary case gives its length, 18, explicitly, because the literal holds a NUL byte that
  // would otherwise end it. The oversized case is a header plus kMaxSettingsFileSize semicolons,
  // which puts the file past the limit.
  const TCase cases[] = {
      {"empty", "", "it is empty"},
      {"no section", "AoCode=1\r\nfoo\r\n", "no [section] line"},
      {"binary", std::string("[Info]\r\nAoCode=\0\x01\x02", 18), "NUL bytes"},
      {"over the size", std::string("[Info]\r\n").append(admin::kMaxSettingsFileSize, ';'),
       "more than a settings file"},
  };
  for (const TCase& c : cases) {
    test::WriteBytes(file, c.Bytes);
    // --read and --check refuse each such file in the same way, with nothing on standard output.
    for (const char16_t* mode : {u"--read", u"--check"}) {
      const TResult bad = Admin({u"settings-ini", mode, file});
      EXPECT_EQ(bad.Code, 1) << c.Name;
      EXPECT_EQ(bad.Out, "") << c.Name;
      EXPECT_NE(bad.Err.find("is not a settings file: "), std::string::npos) << c.Name << ": " << bad.Err;
      EXPECT_NE(bad.Err.find(c.Why), std::string::npos) << c.Name << ": " << bad.Err;
    }
  }
}

TEST(SettingCommands, Help) {
  // Each command's --help exits 0 and begins with its own usage line.
  for (const char16_t* command : {u"setting-encode", u"setting-decode", u"settings-ini"}) {
    const TResult r = Admin({command, u"--help"});
    EXPECT_EQ(r.Code, 0);
    EXPECT_TRUE(r.Out.starts_with("Usage: zrkqadmin " + Utf16ToUtf8(command))) << r.Out;
  }
  // The help of setting-encode mentions CR LF.
  EXPECT_NE(Admin({u"setting-encode", u"--help"}).Out.find("CR LF"), std::string::npos);
  // The general help lists all three setting commands.
  const TResult all = Admin({u"--help"});
  for (const char* command : {"setting-encode", "setting-decode", "settings-ini"})
    EXPECT_NE(all.Out.find(command), std::string::npos) << command;
}
