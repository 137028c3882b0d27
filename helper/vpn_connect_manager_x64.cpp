#include "helper/vpn_connect_manager_x64.h"

#include <exception>

#include "common/dial_values.h"
#include "platform/exceptions.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "vpn/ras_connection.h"

namespace zrkq {

int DialEntry(ras::TRasApi& api, const std::u16string& phonebook, const std::u16string& entryName,
              const std::u16string& userName, const std::u16string& password, const std::u16string& server,
              TClock& clock) {
  TRasDialRequest request(entryName, server, userName, password);
  const uint32_t result = request.Dial(api, phonebook, clock);
  // The binding answers 9999 for a missing rasapi32.dll or RasDialW; here that is an
  // exception, so that the failure gets its record in the shared error log.
  if (result == ras::kRasUnavailable) throw ERasUnavailable();
  return static_cast<int>(result);
}

int DialEntry(const std::u16string& phonebook, const std::u16string& entryName, const std::u16string& userName,
              const std::u16string& password, const std::u16string& server) {
  return DialEntry(ras::SystemRasApi(), phonebook, entryName, userName, password, server);
}

std::u16string HelperLogText(const std::u16string& message, const std::u16string& argument,
                             const std::u16string& password) {
  std::u16string text = message;
  auto replaceAll = [&text](const std::u16string& what, const std::u16string& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
      text.replace(at, what.size(), with);
  };
  replaceAll(argument, TZRCON64Util::ParamStringFingerprint(argument));
  // No fingerprint of the password: a short one would be found by trying.
  replaceAll(password, u"(password)");
  return text;
}

int RunHelper(const std::vector<std::u16string>& args, const THelperContext& context) {
  int exitCode = kHelperFailed;
  bool failed = false;
  std::u16string failure;
  const std::u16string argument = args.empty() ? std::u16string() : args[0];
  // The values live until the record is written, so that it can be kept free of the
  // password; wiped when the routine ends.
  TDialValues values;
  try {
    TClock& clock = context.Clock != nullptr ? *context.Clock : SystemClock();
    const TParamKeyPieces pieces = context.ParamKeyPieces ? *context.ParamKeyPieces : TParamKeyPieces::Deployment();
    // Positions 1 to 5; the first missing one is the list's index error.
    TZRCON64Util::DecryptParams(argument, values, clock, pieces);
    exitCode = DialEntry(context.Ras != nullptr ? *context.Ras : ras::SystemRasApi(), values.PhonebookPath,
                         values.EntryName, values.UserName, values.Password, values.ServerAddress, clock);
  } catch (const EParamStringRefused&) {
    // The record names the refused string by its fingerprint (an empty argument too).
    failed = true;
    failure = std::u16string(EParamStringRefused::kMessage) + u"\r\n" + TZRCON64Util::ParamStringFingerprint(argument);
  } catch (const Exception& e) {
    failed = true;
    failure = e.Message();
  } catch (const std::exception& e) {
    failed = true;
    failure = Utf8ToUtf16(e.what());
  }
  if (failed) {
    exitCode = kHelperFailed;
    const std::u16string text = HelperLogText(failure, argument, values.Password);
    SecureZero(failure);
    if (context.ErrorLog != nullptr) TZRCON64Util::WriteErrorLog(text, true, *context.ErrorLog);
    else
      TZRCON64Util::WriteErrorLog(text, true);
  }
  return exitCode;
}

}  // namespace zrkq
