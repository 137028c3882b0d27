#include "webservice/setting_xml_document.h"

#include <rapidxml.hpp>

#include <string_view>
#include <vector>

#include "crypto/crypto.h"
#include "platform/file.h"
#include "platform/number_text.h"
#include "platform/secure_zero.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "webservice/code_page.h"
#include "webservice/xml_precheck.h"
#include "zrkq_config.h"

namespace zrkq {

// The document in UTF-8 (RapidXML parses in place, so the nodes point into Text) and its
// node tree. The text may hold settings of other programs (database, tickets): wiped.
struct TSettingXMLDocument::TParsed {
  std::vector<char> Text;
  rapidxml::xml_document<char> Doc;
  ~TParsed() { SecureZero(Text.data(), Text.size()); }
};

namespace {

using TNode = rapidxml::xml_node<char>;
using TAttribute = rapidxml::xml_attribute<char>;


std::u16string Quoted(const std::u16string& path) { return u"\"" + path + u"\""; }

std::u16string OpenErrorText(uint32_t error) {
  switch (error) {
    case kErrorFileNotFound: return u"The system cannot find the file specified";
    case kErrorPathNotFound: return u"The system cannot find the path specified";
    case kErrorAccessDenied: return u"Access is denied";
    case kErrorSharingViolation: return u"The file is being used by another process";
    default: return u"System error";
  }
}

// Reads the whole file, opened so that others may read it but nobody writes it meanwhile.
void ReadWholeFile(const std::u16string& path, TMemoryStream& into) {
  uint32_t error = 0;
  TFile file = TFile::Open(path, TFileAccess::Read, TFileShare::Read, TFileDisposition::OpenExisting, error);
  if (!file.IsOpen())
    throw EOSError(u"Cannot open file " + Quoted(path) + u". " + OpenErrorText(error) + u" (" + Decimal(error) + u")",
                   error);
  int64_t size = 0;
  if (!file.Size(size))
    throw EOSError(u"Cannot read file " + Quoted(path) + u" (" + Decimal(file.LastError()) + u")", file.LastError());
  if (size > static_cast<int64_t>(kMaxSettingXMLDocumentBytes))
    throw Exception(u"The file " + Quoted(path) + u" is larger than " + Decimal(kMaxSettingXMLDocumentBytes) +
                    u" bytes and is not a client settings document");
  into.SetSize(size);
  int64_t done = 0;
  while (done < size) {
    uint32_t read = 0;
    if (!file.Read(into.Memory() + done, static_cast<uint32_t>(size - done), read))
      throw EOSError(u"Cannot read file " + Quoted(path) + u" (" + Decimal(file.LastError()) + u")", file.LastError());
    if (read == 0) break;  // the file shrank: what was read is decrypted (and refused)
    done += read;
  }
  into.SetSize(done);
  into.SetPosition(0);
}


bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// The encoding pseudo-attribute of an XML declaration at the very start of the bytes;
// empty when there is no declaration or it names no encoding.
std::string DeclaredEncoding(std::string_view s) {
  if (s.size() < 6 || !StartsWithAt(s, 0, "<?xml") || !IsXmlSpace(s[5])) return {};
  const size_t end = s.find("?>");
  const std::string_view decl = s.substr(0, end);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < decl.size() && IsXmlSpace(decl[at])) ++at;
  if (at >= decl.size() || decl[at] != '=') return {};
  ++at;
  while (at < decl.size() && IsXmlSpace(decl[at])) ++at;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
  const size_t close = decl.find(decl[at], at + 1);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(at + 1, close - at - 1));
}

// A refusal of the decrypted content, completed with the file's name by
// NamingTheDocument: "The client settings document "<path>" " + Text.
struct TContentProblem {
  std::u16string Text;
};

template <class F>
auto NamingTheDocument(const std::u16string& path, F&& check) {
  try {
    return check();
  } catch (const TContentProblem& problem) {
    throw Exception(u"The client settings document " + Quoted(path) + u" " + problem.Text);
  }
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) throw TContentProblem{u"is UTF-16 with an odd number of bytes and is not well-formed XML"};
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t k = 0; k < text.size(); ++k) {
    const auto b0 = static_cast<uint8_t>(bytes[2 * k]);
    const auto b1 = static_cast<uint8_t>(bytes[2 * k + 1]);
    text[k] = static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
  }
  std::string out = Utf16ToUtf8(text);
  SecureZero(text);
  return out;
}

void CheckUtf8(std::string_view s) {
  if (!IsValidUtf8(s)) throw TContentProblem{u"is not valid UTF-8 and is not well-formed XML"};
}

// The decrypted bytes as UTF-8. The encoding is detected as an XML parser does: a byte
// order mark (UTF-8, UTF-16 LE or BE) wins, then the declaration's encoding (UTF-8,
// Shift_JIS in its Windows form, or another this machine converts: EUC-JP, US-ASCII, the
// ISO-8859 and Windows code pages, ...), then UTF-8. UTF-16 without a byte order mark is
// refused (the parser could not tell it), and so is an encoding that cannot be converted.
std::string ToUtf8(std::string_view bytes) {
  if (StartsWithAt(bytes, 0, "\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    CheckUtf8(bytes);
    return std::string(bytes);
  }
  if (StartsWithAt(bytes, 0, "\xFF\xFE")) return Utf16BytesToUtf8(bytes.substr(2), false);
  if (StartsWithAt(bytes, 0, "\xFE\xFF")) return Utf16BytesToUtf8(bytes.substr(2), true);
  if (bytes.size() >= 2 && (bytes[0] == '\0') != (bytes[1] == '\0'))
    throw TContentProblem{
        u"looks like UTF-16 without a byte order mark, which cannot be read; it is not well-formed XML"};
  const std::string encoding = DeclaredEncoding(bytes);
  const std::string lower = AsciiLower(encoding);
  if (lower.empty() || lower == "utf-8" || lower == "utf8") {
    CheckUtf8(bytes);
    return std::string(bytes);
  }
  if (std::optional<std::string> utf8 = EncodedToUtf8(EncodingOfName(lower), bytes)) return std::move(*utf8);
  throw TContentProblem{u"declares the encoding \"" + Utf8ToUtf16(encoding) +
                        u"\", which is not supported (UTF-8, UTF-16 with a byte order mark, Shift_JIS, EUC-JP, "
                        u"US-ASCII, ISO-8859-x, windows-125x)"};
}

// The declaration, comments and processing instructions are kept as nodes, because the
// groups are found by position; entities are translated, so &amp; in a URL reads as &.
constexpr int kParseFlags = rapidxml::parse_declaration_node | rapidxml::parse_comment_nodes |
                            rapidxml::parse_pi_nodes | rapidxml::parse_validate_closing_tags;

std::u16string NotWellFormed(const char* what, size_t at) {
  return u"is not well-formed XML: " + AsciiToUtf16(what) + u" at byte " + Decimal(at);
}

// RapidXML descends recursively, so nesting deeper than kMaxSettingXMLDocumentDepth is
// refused before it parses, and so is whatever it would stop at on the way; and so is a
// document type declaration, because RapidXML would skip its entity definitions and give
// values other than the author meant.
void CheckDocumentMarkup(std::string_view s) {
  const TMarkupCheck check = CheckMarkup(s, kMaxSettingXMLDocumentDepth, kParseFlags);
  switch (check.Problem) {
    case TMarkupProblem::DocumentType: throw TContentProblem{u"has a document type declaration, which is not accepted"};
    case TMarkupProblem::TooDeep:
      throw TContentProblem{u"nests elements deeper than " + Decimal(kMaxSettingXMLDocumentDepth) + u" levels"};
    case TMarkupProblem::NotWellFormed: throw TContentProblem{NotWellFormed(check.What, check.At)};
    case TMarkupProblem::None: break;
  }
}

std::string_view NameOf(const TNode* n) { return {n->name(), n->name_size()}; }

const TAttribute* FindAttribute(const TNode* n, std::string_view name) {
  for (const TAttribute* a = n->first_attribute(); a; a = a->next_attribute())
    if (std::string_view(a->name(), a->name_size()) == name) return a;
  return nullptr;
}

std::u16string ValueOf(const TAttribute* a) { return Utf8ToUtf16(std::string_view(a->value(), a->value_size())); }

// The node list's index error, worded as the platform's list classes word it.
[[noreturn]] void IndexError(int index) {
  throw Exception(u"List index out of bounds (" + Decimal(static_cast<size_t>(index)) + u")");
}

}  // namespace

TSettingXMLDocument::TSettingXMLDocument() = default;
TSettingXMLDocument::~TSettingXMLDocument() = default;

std::string DecryptSettingXMLDocument(const std::u16string& AFileName) {
  TMemoryStream encrypted;
  ReadWholeFile(AFileName, encrypted);
  std::unique_ptr<TMemoryStream> plain = TCrypto::DecryptStream(encrypted, config::kClientSettingsKey);
  plain->SetWipeOnRelease(true);
  // The stream decryption reports no failure: a wrong key or a damaged file gives an
  // empty stream (or, rarely, garbage that the parser refuses).
  if (plain->Size() == 0)
    throw Exception(u"The file " + Quoted(AFileName) +
                    u" could not be decrypted (not a client settings document, damaged or made with another key)");
  // Garbage from a wrong key that happened to end in valid padding is refused here too,
  // naming the file like every other refusal.
  return NamingTheDocument(AFileName, [&] {
    if (plain->Size() > static_cast<int64_t>(kMaxSettingXMLDocumentBytes))
      throw TContentProblem{u"is larger than " + Decimal(kMaxSettingXMLDocumentBytes) + u" bytes"};
    return ToUtf8(std::string_view(reinterpret_cast<const char*>(plain->Memory()), static_cast<size_t>(plain->Size())));
  });
}

void TSettingXMLDocument::LoadFromFile(const std::u16string& AFileName) {
  std::string utf8 = DecryptSettingXMLDocument(AFileName);
  auto parsed = std::make_unique<TParsed>();
  parsed->Text.assign(utf8.begin(), utf8.end());
  SecureZero(utf8.data(), utf8.size());
  parsed->Text.push_back('\0');
  const std::string_view text(parsed->Text.data(), parsed->Text.size() - 1);
  NamingTheDocument(AFileName, [&] {
    // RapidXML reads a terminated string: an embedded NUL would silently end the document.
    if (text.find('\0') != std::string_view::npos)
      throw TContentProblem{u"holds a NUL character and is not well-formed XML"};
    CheckDocumentMarkup(text);
  });

  try {
    parsed->Doc.parse<kParseFlags>(parsed->Text.data());
  } catch (const rapidxml::parse_error& e) {
    const auto at = static_cast<size_t>(e.where<char>() - parsed->Text.data());
    throw Exception(u"The client settings document " + Quoted(AFileName) + u" " + NotWellFormed(e.what(), at));
  }

  FDocument = std::move(parsed);
  FCurNode = nullptr;
  FFileName = AFileName;
}

TSettingXMLDocument::TNode* TSettingXMLDocument::Root() {
  TNode* n = FDocument ? FDocument->Doc.first_node() : nullptr;
  if (n) n = n->next_sibling();
  if (!n) IndexError(1);
  return n;
}

// The first child of the root named section, or nullptr; the index error when the root
// has no child at all.
TSettingXMLDocument::TNode* TSettingXMLDocument::FindGroup(const std::u16string& ASection) {
  TNode* node = Root()->first_node();
  if (!node) IndexError(0);
  const std::string section = Utf16ToUtf8(ASection);
  while (node && NameOf(node) != section) node = node->next_sibling();
  return node;
}

std::u16string TSettingXMLDocument::GetSettingValue(const std::u16string& ASection, const std::u16string& AKey) {
  FCurNode = FindGroup(ASection);
  if (!FCurNode) throw Exception(FFileName + u"に" + ASection + u"ノードが見つかりません。");
  const TAttribute* a = FindAttribute(FCurNode, Utf16ToUtf8(AKey));
  if (!a) throw Exception(AKey + u"属性が見つかりません。");
  return ValueOf(a);
}

bool TSettingXMLDocument::HasSettingValue(const std::u16string& ASection, const std::u16string& AKey) {
  FCurNode = FindGroup(ASection);
  return FCurNode && FindAttribute(FCurNode, Utf16ToUtf8(AKey)) != nullptr;
}

std::u16string TSettingXMLDocument::RootAttribute(const char* name) {
  const TAttribute* a = FindAttribute(Root(), name);
  if (!a)
    throw Exception(u"The root element has no attribute \"" + AsciiToUtf16(name) +
                    u"\" (an absent value cannot be read as text)");
  return ValueOf(a);
}

std::u16string TSettingXMLDocument::GetWebSettingValue(const std::u16string& AKey) {
  return GetSettingValue(u"WebSetting", AKey);
}
std::u16string TSettingXMLDocument::GetDBSettingValue(const std::u16string& AKey) {
  return GetSettingValue(u"DBSetting", AKey);
}
std::u16string TSettingXMLDocument::GetDataSnapSettingValue(const std::u16string& AKey) {
  return GetSettingValue(u"DataSnapSetting", AKey);
}
std::u16string TSettingXMLDocument::GetTicketSettingValue(const std::u16string& AKey) {
  return GetSettingValue(u"TicketSetting", AKey);
}
bool TSettingXMLDocument::HasDataSnapSettingValue(const std::u16string& AKey) {
  return HasSettingValue(u"DataSnapSetting", AKey);
}
bool TSettingXMLDocument::HasTicketSettingValue(const std::u16string& AKey) {
  return HasSettingValue(u"TicketSetting", AKey);
}
std::u16string TSettingXMLDocument::GetAppName() { return RootAttribute("AppName"); }
std::u16string TSettingXMLDocument::GetAppType() { return RootAttribute("AppType"); }

}  // namespace zrkq
