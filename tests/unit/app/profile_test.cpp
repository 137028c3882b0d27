// The profile reader against one table of INI files: on Windows (wine) it is
// GetPrivateProfileStringW, on the host our own reader, and both must give these results.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "unit/test_util.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace zrkq;

namespace {

// Wine reads UTF-8 (and UTF-16BE) INI files by their byte order mark; Windows does not.
bool RunningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::string Utf16LeWithBom(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

struct TQuery {
  std::u16string Section;
  std::u16string Key;
  std::u16string Expected;
  std::optional<std::u16string> ExpectedUnderWine = std::nullopt;
};

struct TCase {
  const char* Name;
  std::string Content;
  std::vector<TQuery> Queries;
};

const std::u16string kLong1500(1500, u'a');
const std::u16string kLong70000 = [] {
  std::u16string s;
  for (int i = 0; i < 70000; ++i) s += static_cast<char16_t>(u'A' + i % 26);
  return s;
}();

std::vector<TCase> Cases() {
  return {
      {"plain CR LF",
       "[Info]\r\nAoCode=abc123\r\nConnectionTimeOut=30\r\n",
       {{u"Info", u"AoCode", u"abc123"}, {u"Info", u"ConnectionTimeOut", u"30"}}},
      {"LF line ends and no final line end",
       "[Info]\nAoCode=lf\nLast=end",
       {{u"Info", u"AoCode", u"lf"}, {u"Info", u"Last", u"end"}}},
      {"odd spacing",
       "  [Info]  \r\n\t AoCode \t=\t  abc def  \r\n\r\n   \r\nEmpty =   \r\nEq=a=b\r\nC=x ; y\r\n",
       {{u"Info", u"AoCode", u"abc def"},
        {u" Info\t", u"  AoCode ", u"abc def"},
        {u"Info", u"Empty", u""},
        {u"Info", u"Eq", u"a=b"},
        {u"Info", u"C", u"x ; y"}}},
      {"names in another letter case",
       "[info]\r\naocode=lower\r\n[ZORA]\r\nVPNNAME=upper\r\n",
       {{u"Info", u"AoCode", u"lower"}, {u"INFO", u"AOCODE", u"lower"}, {u"zora", u"VpnName", u"upper"}}},
      {"duplicate sections and keys: the first wins",
       "[ZORA]\r\nVpnName=first\r\nVpnName=second\r\n[KQ]\r\nVpnName=kq\r\n[zora]\r\nVpnName=third\r\nOnlyLater=x\r\n",
       {{u"ZORA", u"VpnName", u"first"}, {u"KQ", u"VpnName", u"kq"}, {u"ZORA", u"OnlyLater", u"DEF"}}},
      {"quotes",
       "[Q]\r\nD=\"double quoted\"\r\nS='single'\r\nOpen=\"open\r\nEmpty=\"\"\r\nOne=\"\r\nMixed=\"a'\r\n",
       {{u"Q", u"D", u"double quoted"},
        {u"Q", u"S", u"single"},
        {u"Q", u"Open", u"\"open"},
        {u"Q", u"Empty", u""},
        {u"Q", u"One", u"\""},
        {u"Q", u"Mixed", u"\"a'"}}},
      {"comments and lines without '='",
       ";comment\r\n[Info]\r\n;AoCode=commented\r\nAoCode=real\r\nNoEquals\r\n",
       {{u"Info", u"AoCode", u"real"}, {u"Info", u"NoEquals", u"DEF"}}},
      {"very long values",
       "[L]\r\nA=" + Utf16ToUtf8(kLong1500) + "\r\nB=" + Utf16ToUtf8(kLong70000) + "\r\nC=after\r\n",
       {{u"L", u"A", kLong1500}, {u"L", u"B", kLong70000}, {u"L", u"C", u"after"}}},
      {"UTF-16LE byte order mark",
       Utf16LeWithBom(u"[Info]\r\nAoCode=utf16\r\n[KQ]\r\nVpnName=kq\r\n"),
       {{u"Info", u"AoCode", u"utf16"}, {u"KQ", u"VpnName", u"kq"}}},
      // Windows takes the UTF-8 mark for ANSI characters in front of the first header,
      // which is then no header; a section on a later line is unaffected.
      {"UTF-8 byte order mark before the first section",
       "\xEF\xBB\xBF[Info]\r\nAoCode=x\r\n[KQ]\r\nVpnName=kq\r\n",
       {{u"Info", u"AoCode", u"DEF", u"x"}, {u"KQ", u"VpnName", u"kq"}}},
      {"UTF-8 byte order mark before an empty line",
       "\xEF\xBB\xBF\r\n[Info]\r\nAoCode=x\r\n",
       {{u"Info", u"AoCode", u"x"}}},
      {"missing section and key", "[Info]\r\nAoCode=x\r\n", {{u"KQ", u"AoCode", u"DEF"}, {u"Info", u"Other", u"DEF"}}},
      {"empty file", "", {{u"Info", u"AoCode", u"DEF"}}},
  };
}

void WriteBytes(const std::u16string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(Profile, SameResultsForTheTableOfFiles) {
  test::TempDir dir;
  const bool wine = RunningUnderWine();
  int n = 0;
  for (const TCase& c : Cases()) {
    // A new name per file: the profile functions may cache a file they read before.
    const std::u16string path = dir.Path() + kPathDelim + u"case" + AsciiToUtf16(std::to_string(++n)) + u".ini";
    WriteBytes(path, c.Content);
    for (const TQuery& q : c.Queries) {
      const std::u16string expected = wine && q.ExpectedUnderWine ? *q.ExpectedUnderWine : q.Expected;
      const std::u16string got = ReadProfileString(path, q.Section, q.Key, u"DEF");
      EXPECT_EQ(got.size(), expected.size()) << c.Name << ": [" << Utf16ToUtf8(q.Section) << "] " << Utf16ToUtf8(q.Key);
      EXPECT_TRUE(got == expected) << c.Name << ": [" << Utf16ToUtf8(q.Section) << "] " << Utf16ToUtf8(q.Key) << " = \""
                                   << Utf16ToUtf8(got.substr(0, 80)) << "\"";
    }
  }
}

TEST(Profile, MissingFileReadsAsTheDefault) {
  test::TempDir dir;
  EXPECT_EQ(ReadProfileString(dir.Path() + kPathDelim + u"Setting.ini", u"Info", u"AoCode", u""), u"");
  EXPECT_EQ(ReadProfileString(dir.Path() + kPathDelim + u"no" + kPathDelim + u"Setting.ini", u"Info", u"AoCode", u"d"),
            u"d");
  EXPECT_TRUE(ReadProfileSectionNames(dir.Path() + kPathDelim + u"Setting.ini").empty());
}

TEST(Profile, AnsiFileInTheCodePage) {
  if (!test::AnsiIsCp932()) GTEST_SKIP() << "needs CP932, here " << test::AnsiCodePageName();
  test::TempDir dir;
  const std::u16string path = dir.Path() + kPathDelim + u"ansi.ini";
  WriteBytes(path, "[\x8f\xee\x95\xf1]\r\n\x96\xbc\x91\x4f=\x95\x9c\x8b\x8c\r\n");  // [情報] 名前=復旧
  EXPECT_EQ(ReadProfileString(path, u"情報", u"名前", u""), u"復旧");
}

TEST(Profile, ListsSectionsAndKeysOnce) {
  test::TempDir dir;
  const std::u16string path = dir.Path() + kPathDelim + u"list.ini";
  WriteBytes(path,
             "Stray=before any section\r\n[Info]\r\nAoCode=1\r\n;comment=x\r\nNoEquals\r\nConnectionTimeOut=2\r\n"
             "aocode=again\r\n[ZORA]\r\nVpnName=v\r\n[info]\r\nLater=3\r\n");
  EXPECT_EQ(ReadProfileSectionNames(path), (std::vector<std::u16string>{u"Info", u"ZORA"}));
  EXPECT_EQ(ReadProfileKeyNames(path, u"INFO"), (std::vector<std::u16string>{u"AoCode", u"ConnectionTimeOut"}));
  EXPECT_TRUE(ReadProfileKeyNames(path, u"KQ").empty());

  // Many sections with long names: the Windows list buffer has to grow.
  std::string many;
  std::vector<std::u16string> names;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "Section_" + std::to_string(i) + std::string(40, 'x');
    many += "[" + name + "]\r\nK=v\r\n";
    names.push_back(AsciiToUtf16(name));
  }
  // The same names again in upper case, and a section of many keys each repeated in
  // lower case: listed once, as first spelt.
  for (int i = 0; i < 200; ++i) many += "[SECTION_" + std::to_string(i) + std::string(40, 'X') + "]\r\nK=v\r\n";
  many += "[Keys]\r\n";
  std::vector<std::u16string> keys;
  for (int i = 0; i < 300; ++i) {
    many += "Key" + std::to_string(i) + "=v\r\nkey" + std::to_string(i) + "=w\r\n";
    keys.push_back(AsciiToUtf16("Key" + std::to_string(i)));
  }
  names.emplace_back(u"Keys");
  const std::u16string manyPath = dir.Path() + kPathDelim + u"many.ini";
  WriteBytes(manyPath, many);
  EXPECT_EQ(ReadProfileSectionNames(manyPath), names);
  EXPECT_EQ(ReadProfileKeyNames(manyPath, u"keys"), keys);
  EXPECT_EQ(ReadProfileString(manyPath, u"keys", u"KEY299", u"none"), u"v");
}

// ReadProfileSections reads the file once and must give what the single calls give,
// also where they disagree with each other: a section name with blanks inside its
// brackets lists its own keys but reads the values of the section named without them.
TEST(Profile, AllSectionsAtOnceAsTheSingleCallsReadThem) {
  test::TempDir dir;
  std::string text =
      "Stray=x\r\n[Info]\r\nAoCode=1\r\nNoEquals\r\nnoequals=2\r\nQuoted=\"q v\"\r\n=nameless\r\n"
      "[ Spaced ]\r\nA=own\r\n[Spaced]\r\nA=other\r\nB=only here\r\n[INFO]\r\nAoCode=later section\r\n"
      "[Caf\xC3\xA9]\r\nk=1\r\n[CAF\xC3\x89]\r\nk=2\r\n[Many]\r\n";
  // Many keys, each again later in another letter case: listed once, in file order.
  for (int i = 0; i < 400; ++i) text += "Key" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 400; ++i) text += "KEY" + std::to_string(i) + "=again\r\n";
  const std::u16string path = dir.Path() + kPathDelim + u"all.ini";
  WriteBytes(path, text);

  std::vector<TProfileSection> expected;
  for (const std::u16string& name : ReadProfileSectionNames(path)) {
    TProfileSection s{name, {}};
    for (const std::u16string& key : ReadProfileKeyNames(path, name))
      s.Values.emplace_back(key, ReadProfileString(path, name, key, u""));
    expected.push_back(s);
  }
  const std::vector<TProfileSection> got = ReadProfileSections(path);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].Name == expected[i].Name) << i;
    EXPECT_TRUE(got[i].Values == expected[i].Values) << Utf16ToUtf8(got[i].Name);
  }
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got.front().Name == u"Info");
  const TProfileSection& many = got.back();
  EXPECT_TRUE(many.Name == u"Many");
  ASSERT_EQ(many.Values.size(), 400u);
  EXPECT_TRUE(many.Values[399].first == u"Key399" && many.Values[399].second == u"v399");
  EXPECT_TRUE(ReadProfileSections(dir.Path() + kPathDelim + u"missing.ini").empty());
}
