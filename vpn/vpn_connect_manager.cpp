// Phonebook preparation and the dial (portable part; see vpn_connect_manager.h).
#include "vpn/vpn_connect_manager.h"

#include <utility>

#include "crypto/crypto.h"
#include "crypto/security.h"
#include "platform/file.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "vpn/ras_connection.h"
#include "vpn/working_folder.h"
#include "zrkq_config.h"

namespace zrkq {

namespace {

struct TWipedLines {
  std::vector<std::u16string>& Lines;
  ~TWipedLines() {
    for (auto& l : Lines) SecureZero(l);
  }
};

}  // namespace

TDialContext TDialContext::OfProcess() {
  TDialContext c;
  c.ProgramFolder = ExecutableFolder();
  c.Version = GetOsVersion();
  c.Is64bitOS = IsWow64OrNative64();
  return c;
}

std::u16string DialWorkingFolder(std::u16string_view programFolder, bool isZora) {
  return WithoutTrailingDelimiters(programFolder) + kPathDelim + WorkingFolderName(isZora) + kPathDelim;
}

std::u16string GuidText(const uint8_t (&bytes)[16]) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string s = u"{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += u'-';
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s + u"}";
}

std::u16string NewGuidText() {
  TRandomNumberGenerator rng;
  rng.Initialize();
  TBytes random(16);
  rng.GetBytes(random);
  uint8_t b[16];
  for (int i = 0; i < 16; ++i) b[i] = random[static_cast<size_t>(i)];
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4 (random)
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return GuidText(b);
}

std::u16string GetDialHelperPath(const TDialContext& context) {
  return context.ProgramFolder + kPathDelim + u"ZRCON64" + kPathDelim + u"ZRCON64.exe";
}

std::u16string GetDialHelperPath() { return GetDialHelperPath(TDialContext::OfProcess()); }

int RunDialHelper(const TDialValues& values, const TDialContext& context) {
  std::u16string parameter;
  {
    TClock& clock = context.Clock != nullptr ? *context.Clock : SystemClock();
    const TParamKeyPieces pieces = context.ParamKeyPieces ? *context.ParamKeyPieces : TParamKeyPieces::Deployment();
    TZRCON64Util::EncryptParams(values, parameter, clock, pieces);
  }
  TssExternalCmd cmd;
  cmd.ExeName = GetDialHelperPath(context);
  cmd.Param = parameter;
  cmd.Wait = true;
  if (context.OnHelperStartError) cmd.OnError = context.OnHelperStartError;
  // Decision: a helper that could not be started (ZRCON64.exe missing, say), or whose
  // exit code could not be read, counts as a helper that failed before dialling. The
  // runner's exit code would read 0 then, which the recovery run would take for a
  // connected VPN.
  if (!cmd.Execute() || cmd.ErrCode() != 0) return kVpnRasUnavailable;
  return static_cast<int>(cmd.ExitCode());
}

int RunDialHelper(const TDialValues& values) { return RunDialHelper(values, TDialContext::OfProcess()); }

void RequireTrustedDialFolders(bool isZora, const TDialContext& context) {
  const std::u16string program = WithoutTrailingDelimiters(context.ProgramFolder);
  std::vector<std::u16string> folders{
      ExtractFileDir(program + kPathDelim + PhonebookRelativePath(isZora, context.Version))};
  if (IsAboveWin10(context.Version) && context.Is64bitOS) folders.push_back(ExtractFileDir(GetDialHelperPath(context)));
  for (const std::u16string& folder : folders) {
    const TFolderTrust trust = context.FolderTrust ? context.FolderTrust(folder) : JudgeFolderTrust(folder);
    // A missing folder is the missing phonebook's or helper's own failure, reported as before.
    if (trust != TFolderTrust::Trusted && trust != TFolderTrust::Missing)
      throw EUntrustedFolder(UntrustedFolderText(folder, trust));
  }
}

int DialVPN(const std::u16string& entryName, const std::u16string& userName, const std::u16string& password,
            const std::u16string& server, bool isZora, const TDialContext& context) {
  RequireTrustedDialFolders(isZora, context);
  const std::u16string guid = NewGuidText();

  // The folder is made fresh below the tool's folder, private to Administrators and
  // SYSTEM; a copy left behind by an interrupted earlier run goes first. A link there, or
  // anything the tool did not write, stays as it is and the dial uses a folder of its own
  // beside it. From here on every path removes the folder with the copy: a copy cut short
  // by a failed write is as decrypted as a whole one.
  TWorkingFolder folder(context.ProgramFolder, WorkingFolderName(isZora), guid);
  if (!folder.Found().empty() && context.OnWorkingFolderFound) context.OnWorkingFolderFound(folder.Found());
  const std::u16string copyPath = folder.Path() + guid;

  const std::u16string phonebook =
      WithoutTrailingDelimiters(context.ProgramFolder) + kPathDelim + PhonebookRelativePath(isZora, context.Version);
  if (!FileExists(phonebook)) throw Exception(kPhonebookMissingMessage);

  TPhonebookText text;
  TWipedLines wipeLines{text.Lines};
  {
    TFileStream source(phonebook, TFileMode::fmOpenRead);
    std::unique_ptr<TMemoryStream> plain = TCrypto::DecryptStream(source, config::kPhonebookKey);
    plain->SetWipeOnRelease(true);
    text = ReadPhonebookText(plain->Memory(), static_cast<size_t>(plain->Size()));
  }
  // Line 1 is expanded before anything is written, so a pattern we refuse leaves no
  // decrypted copy on disk.
  if (text.Lines.empty()) throw EStringListError(0);
  text.Lines[0] = ExpandPhonebookPattern(text.Lines[0], entryName);
  {
    TBytes bytes = WritePhonebookText(text);
    struct TWipe {
      TBytes& B;
      ~TWipe() { SecureZero(B); }
    } wipeBytes{bytes};
    folder.WriteNewFile(guid, bytes.data(), bytes.size());
  }

  int result = 0;
  if (IsAboveWin10(context.Version) && context.Is64bitOS) {
    const TDialValues values(copyPath, entryName, userName, password, server);
    result = RunDialHelper(values, context);
  } else {
    TRasDialRequest request(entryName, server, userName, password);
    result = static_cast<int>(request.Dial(context.Ras != nullptr ? *context.Ras : ras::SystemRasApi(), copyPath,
                                           context.Clock != nullptr ? *context.Clock : SystemClock()));
  }
  if (result == kVpnRasUnavailable) throw ERasUnavailable();
  return result;
}

void RemoveLeftoverWorkingFolders(const std::u16string& programFolder) noexcept {
  for (const char16_t* name : {kZoraWorkingFolderName, kKqWorkingFolderName})
    TWorkingFolder::RemoveLeftover(programFolder, name);
}

void RemoveLeftoverWorkingFolders() noexcept {
  try {
    RemoveLeftoverWorkingFolders(ExecutableFolder());
  } catch (...) {
  }
}

int DialVPN(const std::u16string& entryName, const std::u16string& userName, const std::u16string& password,
            const std::u16string& server, bool isZora) {
  return DialVPN(entryName, userName, password, server, isZora, TDialContext::OfProcess());
}

}  // namespace zrkq
