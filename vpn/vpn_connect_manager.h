// Phonebook preparation and the dial: DialVPN decrypts the phonebook shipped for the
// product line and Windows generation into a private working folder below the tool's
// own folder (vpn/working_folder.h), puts the entry name into its first line, dials the entry from that
// copy (directly, or through the 64-bit helper ZRCON64 on 64-bit Windows 10 and later)
// and deletes the copy again.
//
// The user name and the password never reach a file: they go to RAS in the dial
// request, or to the helper inside the encrypted parameter string. The decrypted copy
// exists only around the dial and is removed on every path from its writing on,
// exceptions included.
//
// Error convention: DialVPN returns 0 or the RAS error number of a refused dial, and
// raises zrkq::Exception (or a subclass) when the dial cannot be attempted:
//   kPhonebookMissingMessage    the encrypted phonebook is not there
//   kRasApiFailedMessage        the dial answered 9999 (RAS unusable, or the helper
//                               failed before dialling or could not be started)
//   "暗号化に失敗"              the dial values could not be packed for the helper
//   EStringListError            the phonebook yields no first line (empty, or it does not
//                               decrypt under the phonebook key)
//   EConvertError               the first line is not a pattern for one string argument
//   other Exception/EStreamError the working folder or the copy could not be made
// The recovery run catches and logs them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dial_values.h"
#include "common/param_channel.h"
#include "components/ss_external_cmd.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/folder_trust.h"
#include "platform/os_version.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "vpn/phonebook_text.h"
#include "vpn/ras_binding.h"

namespace zrkq {

inline constexpr char16_t kPhonebookMissingMessage[] = u"暗号化されたpbkファイルがありません。";

// The working folders of the two product lines, below the tool's folder.
inline constexpr char16_t kZoraWorkingFolderName[] = u"{527A491C-F5C5-43DC-99B7-251EB04769EE}";
inline constexpr char16_t kKqWorkingFolderName[] = u"{527A491C-F5C5-43DC-99B7-251EB04789EE}";
constexpr const char16_t* WorkingFolderName(bool isZora) {
  return isZora ? kZoraWorkingFolderName : kKqWorkingFolderName;
}

// Everything DialVPN takes from the machine, so that tests can give their own.
struct TDialContext {
  // The folder of the tool's executable, without a trailing delimiter: the encrypted
  // phonebooks (CON7\, CONV\), the helper (ZRCON64\ZRCON64.exe) and the working folder
  // sit below it.
  std::u16string ProgramFolder;
  // The Windows version the platform reports to the tool, and whether Windows is the
  // 64-bit one (a 64-bit process, or a 32-bit one under WoW64).
  OsVersion Version;
  bool Is64bitOS = false;
  ras::TRasApi* Ras = nullptr;                      // not owned; nullptr: SystemRasApi()
  TClock* Clock = nullptr;                          // not owned; nullptr: SystemClock() (the parameter key's minute)
  const TParamKeyPieces* ParamKeyPieces = nullptr;  // not owned; nullptr: the deployment pieces
  // Called instead of the runner's error box when the helper cannot be started (tests).
  TssExternalCmd::TNotifyEvent OnHelperStartError;
  // Told what was found at the working folder's name and left there, when the dial used
  // a folder beside it (TWorkingFolder::Found()); the run logs it.
  std::function<void(const std::u16string&)> OnWorkingFolderFound;
  // Judges the folders the dial reads the phonebook from and starts the helper from;
  // empty: JudgeFolderTrust (tests give their own).
  std::function<TFolderTrust(const std::u16string&)> FolderTrust;

  // The product's values: ExecutableFolder(), GetOsVersion() and IsWow64OrNative64().
  static TDialContext OfProcess();
};

// True for a 64-bit process; for a 32-bit one, whether it runs under WoW64.
bool IsWow64OrNative64();

// The working folder of the product line below programFolder, with its trailing
// delimiter (the path TWorkingFolder makes unless something else holds that name).
std::u16string DialWorkingFolder(std::u16string_view programFolder, bool isZora);
// 16 random bytes as a version 4 GUID in its text form, "{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}" with upper-case digits (38 characters).
std::u16string NewGuidText();
std::u16string GuidText(const uint8_t (&bytes)[16]);

// Dials the entry (see the top of this header). isZora selects the first product line.
int DialVPN(const std::u16string& entryName, const std::u16string& userName, const std::u16string& password,
            const std::u16string& server, bool isZora);
int DialVPN(const std::u16string& entryName, const std::u16string& userName, const std::u16string& password,
            const std::u16string& server, bool isZora, const TDialContext& context);

// Starts the helper with the five values packed into one encrypted parameter string
// and returns its exit code (0, 9999 or a RAS error number) once it has ended; there is
// no time-out. Raises "暗号化に失敗" when the values cannot be packed (the helper is not
// started). A helper that cannot be started gives 9999.
int RunDialHelper(const TDialValues& values);
int RunDialHelper(const TDialValues& values, const TDialContext& context);

// Removes the working folders of both product lines that an earlier run left behind
// with a decrypted copy in them (a tool ended during its dial): only folders that are
// the tool's own (no link, the tool's owner and DACL), and in them only the tool's
// copies (TWorkingFolder::RemoveLeftover). The tool calls it at start and before it
// ends. Never raises.
void RemoveLeftoverWorkingFolders(const std::u16string& programFolder) noexcept;
// The same below ExecutableFolder().
void RemoveLeftoverWorkingFolders() noexcept;

// Raises EUntrustedFolder (UntrustedFolderText) unless the folder of the line's
// phonebook and, when the dial goes through the helper, the helper's folder are
// trusted (platform/folder_trust.h): a phonebook or a helper that a non-administrator
// could replace would steer the elevated dial (and receive the VPN account). DialVPN
// calls it first, before anything is read or written.
class EUntrustedFolder : public Exception {
 public:
  using Exception::Exception;
};
void RequireTrustedDialFolders(bool isZora, const TDialContext& context);

// The program folder + "\ZRCON64\ZRCON64.exe".
std::u16string GetDialHelperPath();
std::u16string GetDialHelperPath(const TDialContext& context);

}  // namespace zrkq
