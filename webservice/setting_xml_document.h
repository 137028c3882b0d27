// Util.SettingsReaderU: TSettingXMLDocument, the reader of the encrypted client settings
// document Settings_Client.xml (the base address of the cloud web service and some
// groups of settings the tool does not use).
//
// The document is read by position, as a DOM exposes it: top-level node 0 is the XML
// declaration, node 1 the root element, whose child elements are the groups; a group's
// attributes are its settings. Comments and processing instructions are nodes and count;
// whitespace-only text between elements is dropped and does not count.
//
// Error convention: every failure raises zrkq::Exception (EOSError when the file cannot
// be opened); the class catches nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/exceptions.h"

namespace rapidxml {
template <class Ch>
class xml_node;
}  // namespace rapidxml

namespace zrkq {

// The largest Settings_Client.xml (encrypted, and again decrypted) that is read. The real
// document is well under a kilobyte; a larger file is damaged or not ours, and is refused
// before it is decrypted or parsed.
inline constexpr size_t kMaxSettingXMLDocumentBytes = size_t{4} * 1024 * 1024;
// Deepest element nesting the document may have (the parser descends recursively).
inline constexpr int kMaxSettingXMLDocumentDepth = 64;

// The decrypted document of the file, converted to UTF-8 as LoadFromFile parses it (the
// byte order mark or declared encoding resolved, the mark removed). Raises as
// LoadFromFile does for the file, the decryption, the size and the encoding; the text is
// not parsed here.
std::string DecryptSettingXMLDocument(const std::u16string& AFileName);

class TSettingXMLDocument {
 public:
  TSettingXMLDocument();
  ~TSettingXMLDocument();
  TSettingXMLDocument(const TSettingXMLDocument&) = delete;
  TSettingXMLDocument& operator=(const TSettingXMLDocument&) = delete;

  // Decrypts (client settings key) and parses the file, which is opened sharing readers
  // and denying writers. Raises on every failure; the previously loaded document and
  // file name are kept then.
  void LoadFromFile(const std::u16string& AFileName);

  std::u16string GetWebSettingValue(const std::u16string& AKey);
  std::u16string GetDBSettingValue(const std::u16string& AKey);
  std::u16string GetDataSnapSettingValue(const std::u16string& AKey);
  std::u16string GetTicketSettingValue(const std::u16string& AKey);
  bool HasDataSnapSettingValue(const std::u16string& AKey);
  bool HasTicketSettingValue(const std::u16string& AKey);
  // The root element's attributes; an absent attribute raises.
  std::u16string GetAppName();
  std::u16string GetAppType();

  static constexpr char16_t kFileName[] = u"Settings_Client.xml";

 private:
  struct TParsed;
  using TNode = rapidxml::xml_node<char>;

  std::u16string GetSettingValue(const std::u16string& ASection, const std::u16string& AKey);
  bool HasSettingValue(const std::u16string& ASection, const std::u16string& AKey);
  TNode* Root();
  TNode* FindGroup(const std::u16string& ASection);
  std::u16string RootAttribute(const char* name);

  std::unique_ptr<TParsed> FDocument;  // the parsed text and its node tree
  TNode* FCurNode = nullptr;           // the group element the last lookup found
  std::u16string FFileName;            // the path last loaded successfully
};

}  // namespace zrkq
