// TSettingXMLDocument on real encrypted files: the positional layout, the encodings a
// document may come in, and every way a load or a lookup can fail.
#include "webservice/setting_xml_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "platform/file.h"
#include "platform/stream.h"
#include "unit/test_util.h"
#include "zrkq_config.h"

namespace zrkq {
namespace {

using test::Catch;
using test::TempFile;

// Encrypts the text as a settings file holds it, under the client settings key unless another key
// is given. The string's bytes go in unchanged, so a byte order mark, a legacy encoding or a stray
// NUL reaches the loader exactly as written.
TBytes Encrypt(const std::string& plain, const std::u16string& key = config::kClientSettingsKey) {
  TMemoryStream source(TBytes(plain.begin(), plain.end()));
  return TCrypto::EncryptStream(source, key)->Bytes();
}

// Writes the whole byte vector to a file created at the path. With an empty vector the file stays
// empty, which is what the "empty file" case needs.
void WriteFile(const std::u16string& path, const TBytes& bytes) {
  TFileStream f(path, TFileMode::fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A document as the provisioning tool writes it, indented.
const std::string kNormal =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Settings AppName=\"ZRKQConfirmConnect\" AppType=\"Client\">\r\n"
    "  <DataSnapSetting Host=\"ds.example\" Port=\"211\"/>\r\n"
    "  <DBSetting Server=\"db.example\"/>\r\n"
    "  <TicketSetting Lifetime=\"60\"/>\r\n"
    "  <WebSetting URL=\"https://cloud.example/zrkq/svc/?a=1&amp;b=&quot;2&quot;/\"/>\r\n"
    "</Settings>\r\n";

// Runs f and returns the message of the Exception it throws, or the marker "(no error)" when it
// throws none. This lets a test compare a failure's text with one EXPECT_EQ, or assert that
// something failed by comparing against the marker.
std::u16string MessageOf(const std::function<void()>& f) {
  const auto e = Catch<Exception>(f);
  return e ? e->Message() : u"(no error)";
}

// Loads the indented document and reads one value from each of the four groups. The URL comes back
// with its entity references resolved, &amp; as & and &quot; as a double quote.
TEST(SettingXMLDocument, ReadsEveryGroupAndTheRootAttributes) {
  TempFile file;
  WriteFile(file.Path(), Encrypt(kNormal));
  TSettingXMLDocument doc;
  doc.LoadFromFile(file.Path());
  EXPECT_EQ(doc.GetWebSettingValue(u"URL"), u"https://cloud.example/zrkq/svc/?a=1&b=\"2\"/");
  EXPECT_EQ(doc.GetDBSettingValue(u"Server"), u"db.example");
  EXPECT_EQ(doc.GetDataSnapSettingValue(u"Port"), u"211");
  EXPECT_EQ(doc.GetTicketSettingValue(u"Lifetime"), u"60");
  EXPECT_EQ(doc.GetAppName(), u"ZRKQConfirmConnect");
  EXPECT_EQ(doc.GetAppType(), u"Client");
  EXPECT_TRUE(doc.HasDataSnapSettingValue(u"Host"));
  EXPECT_FALSE(doc.HasDataSnapSettingValue(u"host"));  // keys compare with case
  EXPECT_TRUE(doc.HasTicketSettingValue(u"Lifetime"));
  EXPECT_FALSE(doc.HasTicketSettingValue(u"Other"));
  // An attribute missing from a group that does exist raises the attribute name followed by the
  // fixed Japanese text; it does not return an empty value.
  EXPECT_EQ(MessageOf([&] { doc.GetDBSettingValue(u"Port"); }), u"Port属性が見つかりません。");
}

// Layouts that differ from the normal one, and what GetWebSettingValue("URL") makes of
// them: the value, or the error message.
struct LayoutCase {
  const char* Name;
  std::string Xml;
  std::u16string Expected;  // the value, or the message when Fails
  // When true, Expected is compared with the message of the exception the lookup throws rather
  // than with a returned value.
  bool Fails;
};

// The expected messages show that the document is reached by node position rather than by name. A
// comment or processing instruction before the root takes the position the root would have, and a
// missing declaration moves the root down one place. The number in parentheses is the index that
// was out of range.
TEST(SettingXMLDocument, LayoutsReadByPosition) {
  const std::string decl = "<?xml version=\"1.0\"?>";
  const LayoutCase cases[] = {
      {"no whitespace at all", decl + "<R><WebSetting URL=\"http://a/\"/></R>", u"http://a/", false},
      {"other children before the group are passed over",
       decl + "\n<R>\n <!-- c -->\n <?pi x?>\n <Other URL=\"x\"/>\n text \n <WebSetting URL=\"http://b/\"/>\n</R>",
       u"http://b/", false},
      {"trailing slash missing: the value as written", decl + "<R><WebSetting URL=\"http://c/svc\"/></R>",
       u"http://c/svc", false},
      {"empty URL", decl + "<R><WebSetting URL=\"\"/></R>", u"", false},
      {"the first of two groups counts",
       decl + "<R><WebSetting URL=\"http://first/\"/><WebSetting URL=\"http://second/\"/></R>", u"http://first/",
       false},
      {"first of two groups without URL", decl + "<R><WebSetting/><WebSetting URL=\"http://second/\"/></R>",
       u"URL属性が見つかりません。", true},
      {"attribute names compare with case", decl + "<R><WebSetting url=\"http://a/\"/></R>",
       u"URL属性が見つかりません。", true},
      {"comment before the root", decl + "<!-- made by hand --><R><WebSetting URL=\"http://a/\"/></R>",
       u"List index out of bounds (0)", true},
      {"processing instruction before the root", decl + "<?pi x?><R><WebSetting URL=\"http://a/\"/></R>",
       u"List index out of bounds (0)", true},
      {"no declaration", "<R><WebSetting URL=\"http://a/\"/></R>", u"List index out of bounds (1)", true},
      {"root without children", decl + "<R AppName=\"x\"/>", u"List index out of bounds (0)", true},
  };
  // Each case gets its own file and document, so no case can see another's content.
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFile file;
    WriteFile(file.Path(), Encrypt(c.Xml));
    TSettingXMLDocument doc;
    doc.LoadFromFile(file.Path());
    if (c.Fails) EXPECT_EQ(MessageOf([&] { doc.GetWebSettingValue(u"URL"); }), c.Expected);
    else
      EXPECT_EQ(doc.GetWebSettingValue(u"URL"), c.Expected);
  }
}

// The group is found only by its exact name, so <websetting> does not count. The error then names
// the full path of the file that was loaded.
TEST(SettingXMLDocument, GroupNamesCompareWithCaseAndTheMessageNamesTheFile) {
  TempFile file;
  WriteFile(file.Path(), Encrypt("<?xml version=\"1.0\"?><R><websetting URL=\"http://a/\"/><DataSnapSetting/></R>"));
  TSettingXMLDocument doc;
  doc.LoadFromFile(file.Path());
  EXPECT_EQ(MessageOf([&] { doc.GetWebSettingValue(u"URL"); }), file.Path() + u"にWebSettingノードが見つかりません。");
  // The Has lookups return false for an absent group where Get throws.
  EXPECT_FALSE(doc.HasTicketSettingValue(u"URL"));  // no group: false, no error
  EXPECT_FALSE(doc.HasDataSnapSettingValue(u"URL"));
}

// A document that never loaded has no node at position 1. Every lookup therefore fails with the
// same index error, Has and Get alike, rather than with a "not found" message.
TEST(SettingXMLDocument, LookupsOnNothingAreIndexErrors) {
  TSettingXMLDocument doc;
  EXPECT_EQ(MessageOf([&] { doc.GetWebSettingValue(u"URL"); }), u"List index out of bounds (1)");
  EXPECT_EQ(MessageOf([&] { doc.HasTicketSettingValue(u"URL"); }), u"List index out of bounds (1)");
  EXPECT_EQ(MessageOf([&] { doc.GetAppName(); }), u"List index out of bounds (1)");

  TempFile file;
  // The declaration is at position 0 and the comment at position 1, so the root accessors read the
  // comment instead of R.
  WriteFile(file.Path(), Encrypt("<?xml version=\"1.0\"?><!-- c --><R AppName=\"x\"><WebSetting URL=\"u\"/></R>"));
  doc.LoadFromFile(file.Path());
  // Position 1 is the comment, which has no AppName.
  EXPECT_NE(MessageOf([&] { doc.GetAppName(); }).find(u"AppName"), std::u16string::npos);
  // Only that AppType fails somehow is checked, not which message it fails with.
  EXPECT_NE(MessageOf([&] { doc.GetAppType(); }), u"(no error)");
}

// The same document in six byte forms must yield identical values, whether its encoding comes from
// a byte order mark, from the declaration, or from the UTF-8 default.
TEST(SettingXMLDocument, EncodingsFromByteOrderMarkOrDeclaration) {
  const std::u16string name = u"接続確認ツール";
  // Builds the UTF-16 bytes by hand, one code unit at a time in the chosen order, after a U+FEFF
  // mark. For example, '<' (0x003C) becomes 3C 00 little-endian and 00 3C big-endian.
  auto utf16 = [&](bool bigEndian) {
    const std::u16string text = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Settings AppName=\"" + name +
                                u"\">\r\n\t<WebSetting URL=\"http://h/\"/>\r\n</Settings>";
    std::string bytes;
    for (char16_t c : text) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  // 接続確認ツール in CP932.
  const std::string sjisName = "\x90\xDA\x91\xB1\x8A\x6D\x94\x46\x83\x63\x81\x5B\x83\x8B";
  // This document has no encoding attribute and no mark, so it is read as UTF-8 only by default.
  const std::string utf8Doc = "<?xml version=\"1.0\"?><Settings AppName=\"" + Utf16ToUtf8(name) +
                              "\"><WebSetting URL=\"http://h/\"/></Settings>";
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"UTF-8 without mark or encoding", utf8Doc},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8Doc},
      {"UTF-16 LE with a byte order mark", utf16(false)},
      {"UTF-16 BE with a byte order mark", utf16(true)},
      {"Shift_JIS declared", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><Settings AppName=\"" + sjisName +
                                 "\"><WebSetting URL=\"http://h/\"/></Settings>"},
      {"Windows-31J declared, lower case", "<?xml version='1.0' encoding='windows-31j' ?><Settings AppName=\"" +
                                               sjisName + "\"><WebSetting URL=\"http://h/\"/></Settings>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFile file;
    WriteFile(file.Path(), Encrypt(c.Bytes));
    TSettingXMLDocument doc;
    doc.LoadFromFile(file.Path());
    EXPECT_EQ(doc.GetAppName(), name);
    EXPECT_EQ(doc.GetWebSettingValue(u"URL"), u"http://h/");
  }
}

// Declared encodings other than UTF-8 and Shift_JIS are converted as the system
// converts them, whatever the ANSI code page of the machine.
TEST(SettingXMLDocument, OtherDeclaredEncodingsAreConverted) {
  // AppName holds the raw bytes the named encoding writes, and Expected is the text after
  // conversion. In the US-ASCII case the non-ASCII text is written as character references, which
  // the parser resolves whatever the encoding. The pairs "EUC-JP"/"euc-jp" and
  // "ISO-8859-1"/"latin1" show that encoding names match without case and by alias.
  const struct {
    const char* Encoding;
    std::string AppName;  // as the encoding writes it
    std::u16string Expected;
  } cases[] = {
      {"US-ASCII", "ZRKQ &#x63A5;&#32154;", u"ZRKQ 接続"},
      {"ascii", "plain", u"plain"},
      {"ISO-8859-1", "Zo\xEB caf\xE9", u"Zoë café"},
      {"latin1", "\xC4\xD6\xDC", u"ÄÖÜ"},
      {"ISO-8859-15", "\xA4", u"€"},
      {"windows-1252", "\x80 \x93x\x94 \x96", u"€ “x” –"},
      {"EUC-JP", "\xC0\xDC\xC2\xB3\xB3\xCE\xC7\xA7\xA5\xC4\xA1\xBC\xA5\xEB", u"接続確認ツール"},
      {"euc-jp", "ZRKQ", u"ZRKQ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Encoding);
    TempFile file;
    WriteFile(file.Path(),
              Encrypt(std::string("<?xml version=\"1.0\" encoding=\"") + c.Encoding + "\"?>\r\n<Settings AppName=\"" +
                      c.AppName + "\">\r\n<WebSetting URL=\"http://h/\"/></Settings>"));
    TSettingXMLDocument doc;
    doc.LoadFromFile(file.Path());
    EXPECT_EQ(doc.GetAppName(), c.Expected);
    EXPECT_EQ(doc.GetWebSettingValue(u"URL"), u"http://h/");
  }
}

// Files that must not load, with a word the message has to carry. None may crash or
// leave the document half loaded.
TEST(SettingXMLDocument, BadFilesAreRefusedCleanly) {
  // This is the valid document that most of the broken variants below are made from.
  const std::string good = "<?xml version=\"1.0\"?><R><WebSetting URL=\"http://a/\"/></R>";
  std::string utf16NoMark;
  // Each character is followed by a zero byte, which gives UTF-16 little-endian with no mark; "<?"
  // becomes 3C 00 3F 00.
  for (char c : good) utf16NoMark += std::string{c, '\0'};
  TBytes damaged = Encrypt(good);
  // Cutting five bytes off the ciphertext must fail the same way as a wrong key, with "decrypted"
  // in the message.
  damaged.resize(damaged.size() - 5);
  std::string levels;
  // 300000 open tags, never closed, far beyond the 64 levels the loader accepts.
  for (int i = 0; i < 300000; ++i) levels += "<a>";
  const std::string deep = "<?xml version=\"1.0\"?>" + levels;
  const struct {
    const char* Name;
    TBytes File;
    // Word is text the load error must contain. In the last case the declaration fills bytes 0 to
    // 20 and "<R " fills bytes 21 to 23, so the first '<' of the nesting sits at byte 24, where
    // the tag needed its '>'. In the big-endian case, one leading zero byte before the first 20
    // bytes turns the 3C 00 pairs into 00 3C.
    std::u16string Word;
  } cases[] = {
      {"another key", test::Bytes(test::EncryptedUnderAnotherKey(good, config::kClientSettingsKey)), u"decrypted"},
      {"damaged (cut short)", damaged, u"decrypted"},
      {"not encrypted at all", test::Bytes(good), u"decrypted"},
      {"empty file", {}, u"decrypted"},
      {"UTF-16 without a byte order mark", Encrypt(utf16NoMark), u"UTF-16 without a byte order mark"},
      {"big-endian UTF-16 without a mark", Encrypt(std::string(1, '\0') + utf16NoMark.substr(0, 20)),
       u"UTF-16 without a byte order mark"},
      {"encoding not known", Encrypt("<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><R/>"),
       u"declares the encoding \"x-no-such-code\", which is not supported"},
      {"UTF-7 (markup could hide in it)", Encrypt("<?xml version=\"1.0\" encoding=\"UTF-7\"?><R/>"),
       u"declares the encoding \"UTF-7\", which is not supported"},
      {"UTF-16 declared in single bytes", Encrypt("<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>"),
       u"declares the encoding \"UTF-16\", which is not supported"},
      {"invalid UTF-8", Encrypt("<?xml version=\"1.0\"?><R A=\"\xC0\xAF\"><WebSetting/></R>"), u"UTF-8"},
      {"not well-formed", Encrypt("<?xml version=\"1.0\"?><R><WebSetting URL=\"a\"></R>"), u"well-formed"},
      {"unclosed", Encrypt("<?xml version=\"1.0\"?><R><WebSetting URL=\"a\"/>"), u"well-formed"},
      {"NUL inside", Encrypt(good + std::string(1, '\0') + "<junk"), u"NUL"},
      {"document type declaration",
       Encrypt("<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY e \"x\">]><R><WebSetting URL=\"&e;\"/></R>"),
       u"document type"},
      {"nesting without end", Encrypt(deep), u"deeper than 64 levels"},
      // The parser reads <R"> as an element named R": the levels behind it count.
      {"nesting behind a quote in a name", Encrypt("<?xml version=\"1.0\"?><R\">" + levels), u"deeper than 64 levels"},
      {"nesting behind a quote in an attribute name", Encrypt("<?xml version=\"1.0\"?><R a'b='1'>" + levels),
       u"deeper than 64 levels"},
      {"unterminated tag before the nesting", Encrypt("<?xml version=\"1.0\"?><R " + levels),
       u"is not well-formed XML: expected > at byte 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFile file;
    WriteFile(file.Path(), c.File);
    TSettingXMLDocument doc;
    const std::u16string message = MessageOf([&] { doc.LoadFromFile(file.Path()); });
    EXPECT_NE(message.find(c.Word), std::u16string::npos) << Utf16ToUtf8(message);
    // After every refused load the fresh document is still empty: a lookup fails with the same
    // index error as on a document never loaded.
    EXPECT_EQ(MessageOf([&] { doc.GetWebSettingValue(u"URL"); }), u"List index out of bounds (1)");
  }
}

// The file is one byte over the limit and is not even ciphertext. A "larger than" message, rather
// than one about decryption, shows that the size is checked first.
TEST(SettingXMLDocument, OversizedFileIsRefusedBeforeDecryption) {
  TempFile file;
  WriteFile(file.Path(), TBytes(kMaxSettingXMLDocumentBytes + 1, 0x41));
  TSettingXMLDocument doc;
  EXPECT_NE(MessageOf([&] { doc.LoadFromFile(file.Path()); }).find(u"larger than"), std::u16string::npos);
}

// The temporary path is never written, so opening it fails with the file-not-found code, and the
// message carries the path.
TEST(SettingXMLDocument, MissingFileRaisesTheOpenError) {
  TempFile file;  // never written
  TSettingXMLDocument doc;
  const auto e = Catch<EOSError>([&] { doc.LoadFromFile(file.Path()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorCode, kErrorFileNotFound);
  EXPECT_NE(e->Message().find(file.Path()), std::u16string::npos);
}

TEST(SettingXMLDocument, OpensSharingReadersAndRefusesWhileSomeoneWrites) {
  TempFile file;
  WriteFile(file.Path(), Encrypt(kNormal));
  uint32_t error = 0;
  {
    // A reader that itself shares reading is open while the loader runs, yet the load succeeds. So
    // the loader opens for reading and lets other readers in.
    TFile reader = TFile::Open(file.Path(), TFileAccess::Read, TFileShare::Read, TFileDisposition::OpenExisting, error);
    ASSERT_TRUE(reader.IsOpen());
    TSettingXMLDocument doc;
    doc.LoadFromFile(file.Path());
    EXPECT_EQ(doc.GetAppName(), u"ZRKQConfirmConnect");
  }
  // A writer that lets nobody in, and (Windows only: the host's lock emulation cannot
  // express it) a writer that lets everybody in, which the reader's "deny writers" still
  // refuses.
  std::vector<TFileShare> writerShares{TFileShare::None};
#ifdef _WIN32
  writerShares.push_back(TFileShare::ReadWrite);
#endif
  // While a writer holds the file, the load fails with a sharing violation raised as EOSError.
  // This holds even when the writer shares everything, because the loader's own open refuses
  // writers.
  for (TFileShare share : writerShares) {
    TFile writer = TFile::Open(file.Path(), TFileAccess::ReadWrite, share, TFileDisposition::OpenExisting, error);
    ASSERT_TRUE(writer.IsOpen());
    TSettingXMLDocument doc;
    const auto e = Catch<EOSError>([&] { doc.LoadFromFile(file.Path()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ErrorCode, kErrorSharingViolation);
  }
}

// The second file is not well-formed, so its load fails. The document keeps the first file's
// content: AppName still reads "first", and the missing-group message still names the good file
// rather than the bad one.
TEST(SettingXMLDocument, AFailedLoadKeepsTheLastGoodDocumentAndName) {
  TempFile good, bad;
  WriteFile(good.Path(), Encrypt("<?xml version=\"1.0\"?><R AppName=\"first\"><DBSetting/></R>"));
  WriteFile(bad.Path(), Encrypt("<?xml version=\"1.0\"?><R AppName=\"second\"><WebSetting URL=\"x\">"));
  TSettingXMLDocument doc;
  doc.LoadFromFile(good.Path());
  EXPECT_NE(MessageOf([&] { doc.LoadFromFile(bad.Path()); }), u"(no error)");
  EXPECT_EQ(doc.GetAppName(), u"first");
  EXPECT_EQ(MessageOf([&] { doc.GetWebSettingValue(u"URL"); }), good.Path() + u"にWebSettingノードが見つかりません。");
}

}  // namespace
}  // namespace zrkq
