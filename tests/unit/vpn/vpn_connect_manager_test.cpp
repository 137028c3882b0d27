// Phonebook preparation and the dial over an in-process RAS: the first line's
// expansion, the phonebook encodings, the names and paths, and DialVPN's direct path
// and its clean-up. The same tests run on the host and under wine64.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>

#include "unit/test_util.h"
#include "unit/vpn/dial_test_support.h"
#include "unit/vpn/fake_ras.h"
#include "unit/vpn/test_env.h"
#include "vpn/ras_connection.h"
#include "vpn/vpn_connect_manager.h"

namespace zrkq {
namespace {

using test::JoinPath;

// Only "%s" and "%%" are expanded; "%%" becomes a single percent and is never read as the start of
// a specifier.
TEST(PhonebookPattern, ExpandsPercentSAndPercentPercentOnly) {
  struct Case {
    std::u16string Pattern, Expected;
  };
  const Case ok[] = {
      {u"[%s]", u"[ZRCLVPN]"},
      {u"[ZRCLVPN]", u"[ZRCLVPN]"},  // no placeholder: unchanged
      {u"", u""},
      {u"[%s] 100%%", u"[ZRCLVPN] 100%"},
      {u"%%s", u"%s"},  // the escaped percent is not a placeholder
      {u"%%%s%%", u"%ZRCLVPN%"},
  };
  for (const Case& c : ok)
    EXPECT_EQ(ExpandPhonebookPattern(c.Pattern, u"ZRCLVPN"), c.Expected) << Utf16ToUtf8(c.Pattern);
  // The entry name is inserted, never read as a pattern itself.
  EXPECT_EQ(ExpandPhonebookPattern(u"[%s]", u"a%d%n%s"), u"[a%d%n%s]");
}

// Every other specifier, flag, width, precision, position or lone percent raises EConvertError
// with the pattern in the message.
TEST(PhonebookPattern, RefusesEverySpecifierButPercentS) {
  const std::u16string invalid[] = {u"[%d]", u"[%n]", u"[%s]%",  u"%",     u"[%-10s]", u"[%1$s]",
                                    u"[%x]", u"[%S]", u"[%.3s]", u"[%*s]", u"[% s]",   u"%p"};
  for (const auto& pattern : invalid) {
    auto e = test::Catch<EConvertError>([&] { ExpandPhonebookPattern(pattern, u"ZRCLVPN"); });
    ASSERT_TRUE(e) << Utf16ToUtf8(pattern);
    EXPECT_EQ(e->Message(), u"Format '" + pattern + u"' invalid or incompatible with argument");
  }
  // A second "%s" with only one entry name raises a different message naming the whole pattern.
  auto e = test::Catch<EConvertError>([] { ExpandPhonebookPattern(u"[%s-%s]", u"ZRCLVPN"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), u"No argument for format '[%s-%s]'");
}

// CR LF, a lone LF and a lone CR each end one line; a line end at the very end adds no empty line.
TEST(PhonebookText, LinesAreSplitAsATextReaderDoes) {
  struct Case {
    std::string Bytes;
    std::vector<std::u16string> Lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {u"a"}},
      {"a\r\n", {u"a"}},
      {"\r\n", {u""}},
      {"a\r\nb", {u"a", u"b"}},
      {"a\nb\rc\r\n", {u"a", u"b", u"c"}},
      {"a\r\n\r\nb\n\n", {u"a", u"", u"b", u""}},
      {"a\n\rb", {u"a", u"", u"b"}},  // LF CR is two line ends
  };
  for (const Case& c : cases) {
    const TPhonebookText t = ReadPhonebookText(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size());
    // Bytes without a byte order mark are read as the ANSI code page.
    EXPECT_EQ(t.Encoding, TPhonebookEncoding::Ansi);
    EXPECT_EQ(t.Lines, c.Lines) << testing::PrintToString(c.Bytes);
  }
}

// The encoding is found from the byte order mark and kept on write, and every line, the last
// included, is written back ending in CR LF.
TEST(PhonebookText, EncodingAndByteOrderMarkAreKept) {
  // "[%s]" LF "名=1" in each encoding; written back with CR LF in the same one.
  const std::u16string line2 = u"名=1";
  struct Case {
    TPhonebookEncoding Encoding;
    std::string In, Out;
  };
  // Writes the matching byte order mark, then each UTF-16 unit low byte first for LE and high byte
  // first for BE.
  auto utf16 = [](const std::u16string& s, bool le) {
    std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : s) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      out += le ? lo : hi;
      out += le ? hi : lo;
    }
    return out;
  };
  const std::string utf8 = Utf16ToUtf8(line2);
  const Case cases[] = {
      {TPhonebookEncoding::Utf8, "\xEF\xBB\xBF[%s]\n" + utf8, "\xEF\xBB\xBF[%s]\r\n" + utf8 + "\r\n"},
      {TPhonebookEncoding::Utf16LE, utf16(u"[%s]\n" + line2, true), utf16(u"[%s]\r\n" + line2 + u"\r\n", true)},
      {TPhonebookEncoding::Utf16BE, utf16(u"[%s]\n" + line2, false), utf16(u"[%s]\r\n" + line2 + u"\r\n", false)},
      {TPhonebookEncoding::Ansi, "[%s]\n" + Utf16ToAnsi(line2), "[%s]\r\n" + Utf16ToAnsi(line2) + "\r\n"},
  };
  for (const Case& c : cases) {
    const TPhonebookText t = ReadPhonebookText(reinterpret_cast<const uint8_t*>(c.In.data()), c.In.size());
    EXPECT_EQ(t.Encoding, c.Encoding);
    // The ANSI case checks its lines only under code page 932, where the non-ASCII character
    // survives the round trip.
    if (c.Encoding != TPhonebookEncoding::Ansi || test::AnsiIsCp932()) {
      EXPECT_EQ(t.Lines, (std::vector<std::u16string>{u"[%s]", line2}));
    }
    const TBytes out = WritePhonebookText(t);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.Out) << static_cast<int>(c.Encoding);
  }
}

TEST(DialNames, GuidTextIsAVersion4GuidInUpperCase) {
  const uint8_t bytes[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                             0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
  // The sixteen bytes are printed in their given order as upper-case hex, grouped 8-4-4-4-12
  // within braces.
  EXPECT_EQ(GuidText(bytes), u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  // Version nibble 4 and variant 8, 9, A or B, in upper case only.
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::u16string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::u16string g = NewGuidText();
    EXPECT_TRUE(std::regex_match(Utf16ToUtf8(g), form)) << Utf16ToUtf8(g);
    seen.insert(g);
  }
  // Twenty calls give twenty different texts.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(DialNames, PhonebookAndFoldersByLineAndWindowsVersion) {
  const std::u16string d(1, kPathDelim);
  struct Case {
    bool IsZora;
    OsVersion Version;
    std::u16string Path;
  };
  // Version 6.0 and anything older takes CONV; 6.1 and later take CON7; the line picks the ZR or
  // KQ file name.
  const Case cases[] = {
      {true, {6, 0}, u"CONV" + d + u"ZRCONV"},  {true, {6, 1}, u"CON7" + d + u"ZRCON7"},
      {true, {10, 0}, u"CON7" + d + u"ZRCON7"}, {false, {6, 0}, u"CONV" + d + u"KQCONV"},
      {false, {6, 3}, u"CON7" + d + u"KQCON7"}, {false, {5, 1}, u"CONV" + d + u"KQCONV"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PhonebookRelativePath(c.IsZora, c.Version), c.Path) << c.Version.Major << "." << c.Version.Minor;
  EXPECT_FALSE(IsAboveWin10({6, 3}));
  EXPECT_TRUE(IsAboveWin10({10, 0}));

  // The working folder depends on the line, and a trailing delimiter in the program folder is not
  // doubled.
  EXPECT_EQ(DialWorkingFolder(u"T", true), u"T" + d + u"{527A491C-F5C5-43DC-99B7-251EB04769EE}" + d);
  EXPECT_EQ(DialWorkingFolder(u"T" + d, false), u"T" + d + u"{527A491C-F5C5-43DC-99B7-251EB04789EE}" + d);
  TDialContext c;
  c.ProgramFolder = u"P";
  EXPECT_EQ(GetDialHelperPath(c), u"P" + d + u"ZRCON64" + d + u"ZRCON64.exe");
}

class DialVpnDirect : public ::testing::Test {
 protected:
  // Defaults to Windows 7 32-bit, a version and architecture that dial directly rather than
  // through the helper.
  TDialContext Context(OsVersion version = {6, 1}, bool is64 = false) {
    TDialContext c;
    c.ProgramFolder = Folders.ProgramFolder;
    c.Version = version;
    c.Is64bitOS = is64;
    c.Ras = &Ras;
    // Records each failed helper start so the tests can check that none, or exactly one, happened.
    c.OnHelperStartError = [this](TssExternalCmd& cmd) { HelperStartErrors.push_back(cmd.ErrCode()); };
    return c;
  }
  // Stores the phonebook encrypted, as the program folder holds it.
  void PutPhonebook(const std::string& plain, std::u16string_view folder = u"CON7",
                    std::u16string_view name = u"ZRCON7") {
    Folders.PutProgramFile(folder, name, test::EncryptPhonebook(plain));
  }
  std::u16string WorkingFolder(bool isZora = true) const { return DialWorkingFolder(Folders.ProgramFolder, isZora); }
  int Dial(const std::u16string& entry = u"ZRCLVPN", bool isZora = true, const TDialContext* context = nullptr) {
    const TDialContext c = context != nullptr ? *context : Context();
    return DialVPN(entry, u"ws0001", u"S3cret pass", u"vpn01.example.jp", isZora, c);
  }

  test::TDialFolders Folders;
  test::TPhonebookReadingRas Ras;
  std::vector<uint32_t> HelperStartErrors;
};

TEST_F(DialVpnDirect, DialsTheExpandedCopyAndRemovesIt) {
  PutPhonebook(test::kPhonebookTemplate);
  // A copy left behind by an interrupted run, in a folder with the tool's protection (on
  // the host mode 0700; under wine every folder of the process's user passes).
  ForceDirectories(WorkingFolder());
  // A leftover copy sits in a folder restricted to its owner, so the dial accepts the folder and
  // must deal with the old file.
  std::filesystem::permissions(std::filesystem::path(WorkingFolder()), std::filesystem::perms::owner_all);
  test::WriteFileBytes(WorkingFolder() + u"{00000000-0000-4000-8000-000000000000}", "[ZRCLVPN]\r\nold\r\n");

  EXPECT_EQ(Dial(), 0);
  ASSERT_EQ(Ras.Count("RasDialW"), 1u);
  // The dialled copy's name, after the working folder, is a fresh GUID.
  const std::string name = Utf16ToUtf8(Ras.Phonebook.substr(WorkingFolder().size()));
  EXPECT_TRUE(
      std::regex_match(name, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}")))
      << name;
  EXPECT_EQ(Ras.Phonebook.substr(0, WorkingFolder().size()), WorkingFolder());
  ASSERT_TRUE(Ras.PhonebookBytes);
  std::string expected = test::kPhonebookTemplate;
  // The template's first four bytes are replaced by the bracketed entry name; the rest is dialled
  // byte for byte.
  expected.replace(0, 4, "[ZRCLVPN]");
  EXPECT_EQ(*Ras.PhonebookBytes, expected);
  // The request of this build, with the four values.
  EXPECT_EQ(Ras.LastParams.dwSize, sizeof(ras::RASDIALPARAMSW));
  EXPECT_EQ(Ras.LastExtensions.dwSize, sizeof(ras::RASDIALEXTENSIONS));
  EXPECT_EQ(std::u16string(Ras.LastParams.szEntryName), u"ZRCLVPN");
  EXPECT_EQ(std::u16string(Ras.LastParams.szUserName), u"ws0001");
  EXPECT_EQ(std::u16string(Ras.LastParams.szPassword), u"S3cret pass");
  EXPECT_EQ(std::u16string(Ras.LastParams.szPhoneNumber), u"vpn01.example.jp");
  // No notifier is passed, so the dial returns its result directly.
  EXPECT_EQ(Ras.LastNotifierType, 0u);
  EXPECT_EQ(Ras.LastNotifier, nullptr);
  // Both the dialled copy and the leftover one are gone afterwards.
  EXPECT_TRUE(test::FilesIn(WorkingFolder()).empty());
  EXPECT_TRUE(HelperStartErrors.empty());
}

TEST_F(DialVpnDirect, PhonebookOfTheLineAndGeneration) {
  // Vista: the CONV phonebook; the other line's working folder.
  PutPhonebook("[%s]\r\nPhoneNumber=vista\r\n", u"CONV", u"KQCONV");
  PutPhonebook("[%s]\r\nPhoneNumber=seven\r\n", u"CON7", u"KQCON7");
  TDialContext vista = Context({6, 0});
  // Vista reads the CONV phonebook, and the KQ line uses its own working folder.
  EXPECT_EQ(Dial(u"KQCLVPN", false, &vista), 0);
  ASSERT_TRUE(Ras.PhonebookBytes);
  EXPECT_EQ(*Ras.PhonebookBytes, "[KQCLVPN]\r\nPhoneNumber=vista\r\n");
  EXPECT_EQ(Ras.Phonebook.substr(0, WorkingFolder(false).size()), WorkingFolder(false));
  // 64-bit Windows 8.1 and 32-bit Windows 10 dial directly too.
  for (const TDialContext& c : {Context({6, 3}, true), Context({10, 0}, false)}) {
    EXPECT_EQ(Dial(u"KQCLVPN", false, &c), 0);
    ASSERT_TRUE(Ras.PhonebookBytes);
    EXPECT_EQ(*Ras.PhonebookBytes, "[KQCLVPN]\r\nPhoneNumber=seven\r\n");
  }
  // All three versions dialled through RAS directly, and no helper was started.
  EXPECT_EQ(Ras.Count("RasDialW"), 3u);
  EXPECT_TRUE(HelperStartErrors.empty());
}

TEST_F(DialVpnDirect, ShippedPhonebooksOfTheStageDecrypt) {
  // The build's stage holds the templates of data/phonebooks encrypted by zrkqadmin.
  const std::u16string stage = JoinPath(JoinPath(ExecutableFolder(), u".."), u"stage");
  struct Case {
    bool IsZora;
    OsVersion Version;
    const char16_t *Folder, *Name, *Device;
  };
  const Case cases[] = {
      {true, {10, 0}, u"CON7", u"ZRCON7", u"WAN Miniport (IKEv2)"},
      {false, {6, 1}, u"CON7", u"KQCON7", u"WAN Miniport (IKEv2)"},
      {true, {6, 0}, u"CONV", u"ZRCONV", u"WAN Miniport (SSTP)"},
      {false, {6, 0}, u"CONV", u"KQCONV", u"WAN Miniport (SSTP)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    const std::string encrypted = test::ReadFileBytes(JoinPath(JoinPath(stage, c.Folder), c.Name));
    ASSERT_FALSE(encrypted.empty());
    Folders.PutProgramFile(c.Folder, c.Name, encrypted);
    const TDialContext context = Context(c.Version);
    EXPECT_EQ(Dial(u"ENTRY", c.IsZora, &context), 0);
    ASSERT_TRUE(Ras.PhonebookBytes);
    // The header is replaced by the bracketed entry name followed by CR LF, nine bytes for
    // "ENTRY".
    EXPECT_EQ(Ras.PhonebookBytes->substr(0, 9), "[ENTRY]\r\n");
    // CON7 phonebooks name the IKEv2 miniport and CONV ones the SSTP one.
    EXPECT_NE(Ras.PhonebookBytes->find("\r\nDevice=" + Utf16ToUtf8(c.Device) + "\r\n"), std::string::npos);
    // No percent sign survives expansion in any shipped phonebook.
    EXPECT_EQ(Ras.PhonebookBytes->find("%"), std::string::npos);
  }
}

TEST_F(DialVpnDirect, RefusalIsTheResultAndUnusableRasTheException) {
  PutPhonebook(test::kPhonebookTemplate);
  Ras.State.DialResult = 691;
  // The refusal number is DialVPN's result, not an exception.
  EXPECT_EQ(Dial(), 691);
  // The phonebook was read, so a copy existed and was removed afterwards.
  EXPECT_TRUE(Ras.PhonebookBytes);
  EXPECT_TRUE(test::FilesIn(WorkingFolder()).empty());
  // A refusal that returned a handle: the direct dial hangs it up.
  Ras.State.RefusedHandle = true;
  EXPECT_EQ(Dial(), 691);
  ASSERT_EQ(Ras.Count("RasHangUpW"), 1u);
  // NextHandle − 1 is the handle most recently handed out, the one the refused dial returned.
  EXPECT_EQ(Ras.Of("RasHangUpW")[0].Handle, Ras.State.NextHandle - 1);
  EXPECT_TRUE(Ras.State.Connections.empty());
  Ras.State.RefusedHandle = false;

  // A binding that cannot be reached raises ERasUnavailable, and the copy is removed on that path
  // too.
  Ras.Unavailable.insert("RasDialW");
  auto e = test::Catch<ERasUnavailable>([&] { Dial(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), kRasApiFailedMessage);
  EXPECT_TRUE(test::FilesIn(WorkingFolder()).empty());
}

TEST_F(DialVpnDirect, EntryNameOf256IsDialledAnd257Refused) {
  PutPhonebook(test::kPhonebookTemplate);
  const std::u16string longest(256, u'E');
  EXPECT_EQ(Dial(longest), 0);
  ASSERT_TRUE(Ras.PhonebookBytes);
  // The header is 1 + 256 + 1 + 2 = 260 bytes: both brackets, the name and CR LF.
  EXPECT_EQ(Ras.PhonebookBytes->substr(0, 260), "[" + std::string(256, 'E') + "]\r\n");
  EXPECT_EQ(std::u16string(Ras.LastParams.szEntryName), longest);

  // One more character raises before RasDialW is reached and before any copy is left.
  auto e = test::Catch<Exception>([&] { Dial(longest + u"E"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(Ras.Count("RasDialW"), 1u);
  EXPECT_TRUE(test::FilesIn(WorkingFolder()).empty());
}

TEST_F(DialVpnDirect, BadPhonebooksRaiseAndLeaveNoDecryptedCopy) {
  struct Case {
    const char* Name;
    std::optional<std::string> File;  // nullopt: no phonebook file at all
    std::u16string Message;
  };
  const auto invalid = [](const char* pattern) {
    return u"Format '" + Utf8ToUtf16(pattern) + u"' invalid or incompatible with argument";
  };
  const Case cases[] = {
      {"missing", std::nullopt, kPhonebookMissingMessage},
      {"another key", test::EncryptedUnderAnotherKey(test::kPhonebookTemplate, config::kPhonebookKey),
       u"List index out of bounds (0)"},
      {"empty", test::EncryptPhonebook(""), u"List index out of bounds (0)"},
      {"no ciphertext", std::string(), u"List index out of bounds (0)"},
      {"%d", test::EncryptPhonebook("[%d]\r\nPhoneNumber=x\r\n"), invalid("[%d]")},
      {"%n", test::EncryptPhonebook("[%n]\r\n"), invalid("[%n]")},
      {"trailing %", test::EncryptPhonebook("[%s]%\r\n"), invalid("[%s]%")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ec;
    // Removes the previous case's file; the error code absorbs a file that is already absent.
    std::filesystem::remove(std::filesystem::path(JoinPath(JoinPath(Folders.ProgramFolder, u"CON7"), u"ZRCON7")), ec);
    if (c.File) Folders.PutProgramFile(u"CON7", u"ZRCON7", *c.File);
    auto e = test::Catch<Exception>([&] { Dial(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), c.Message);
    EXPECT_TRUE(test::FilesIn(WorkingFolder()).empty());
  }
  // None of these cases reached RasDialW.
  EXPECT_EQ(Ras.Count("RasDialW"), 0u);
}

TEST_F(DialVpnDirect, Utf16PhonebookKeepsItsByteOrderMark) {
  auto utf16le = [](const std::u16string& s) {
    std::string out = "\xFF\xFE";
    // Appends each unit as its low byte then its high byte, after the LE byte order mark.
    for (char16_t c : s) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out;
  };
  PutPhonebook(utf16le(u"[%s]\r\nComment=接続\r\n"));
  // The full-width name is inserted in UTF-16 and the mark is written back.
  EXPECT_EQ(Dial(u"ＺＯＲＡ接続"), 0);
  ASSERT_TRUE(Ras.PhonebookBytes);
  EXPECT_EQ(*Ras.PhonebookBytes, utf16le(u"[ＺＯＲＡ接続]\r\nComment=接続\r\n"));
}

TEST_F(DialVpnDirect, HelperThatCannotStartRaisesAndCleansUp) {
  // 64-bit Windows 10 takes the helper path; there is no ZRCON64.exe in this program
  // folder, so the runner reports a failed start.
  PutPhonebook(test::kPhonebookTemplate);
  // 64-bit Windows 10 takes the helper path rather than dialling directly.
  const TDialContext c = Context({10, 0}, true);
  auto e = test::Catch<ERasUnavailable>([&] { Dial(u"ZRCLVPN", true, &c); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), kRasApiFailedMessage);
  ASSERT_EQ(HelperStartErrors.size(), 1u);
  // The runner's error code for the failed start is passed to OnHelperStartError, and it is not
  // zero.
  EXPECT_NE(HelperStartErrors[0], 0u);
  // The helper's failure is reported as the RAS message, RAS is never dialled, and the copy is
  // removed.
  EXPECT_EQ(Ras.Count("RasDialW"), 0u);
  EXPECT_TRUE(test::FilesIn(WorkingFolder()).empty());
}

}  // namespace
}  // namespace zrkq

namespace zrkq {
namespace {

// The dial reads its phonebook and starts its helper only from folders no one but an
// administrator can change: otherwise EUntrustedFolder names the folder and the reason,
// before a working folder is made or RAS or the helper is reached.
TEST(DialFolderTrust, PhonebookAndHelperFoldersOthersCanChangeAreRefused) {
  struct Case {
    const char* Name;
    OsVersion Version;
    bool Is64bit;
    std::u16string Refused;  // the folder the judgement refuses
  };
  test::TDialFolders folders;
  folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  const std::u16string helperFolder = JoinPath(folders.ProgramFolder, u"ZRCON64");
  const std::u16string phonebookFolder = JoinPath(folders.ProgramFolder, u"CON7");
  const Case cases[] = {
      {"helper folder, Windows 10 64-bit", {10, 0}, true, helperFolder},
      {"phonebook folder, Windows 10 64-bit", {10, 0}, true, phonebookFolder},
      {"phonebook folder, direct dial", {6, 1}, false, phonebookFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TFakeRas ras;
    std::vector<std::u16string> judged;
    TDialContext context;
    context.ProgramFolder = folders.ProgramFolder;
    context.Version = c.Version;
    context.Is64bitOS = c.Is64bit;
    context.Ras = &ras;
    // Records every folder judged and refuses only the case's folder, so each case shows that this
    // folder alone stops the dial.
    context.FolderTrust = [&](const std::u16string& folder) {
      judged.push_back(folder);
      return folder == c.Refused ? TFolderTrust::WritableByOthers : TFolderTrust::Trusted;
    };
    std::u16string message;
    try {
      DialVPN(u"ZRCLVPN", u"ws0001", u"S3cret", u"vpn01.example.jp", true, context);
    } catch (const EUntrustedFolder& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, UntrustedFolderText(c.Refused, TFolderTrust::WritableByOthers));
    // The refused folder was among those judged, so the refusal came from the judgement itself.
    EXPECT_NE(std::find(judged.begin(), judged.end(), c.Refused), judged.end());
    // The working folder was never created, so no decrypted copy could exist.
    EXPECT_FALSE(DirectoryExists(DialWorkingFolder(folders.ProgramFolder, true)));
    EXPECT_TRUE(ras.Calls.empty());
  }
}

}  // namespace
}  // namespace zrkq
