// VpnConnectManagerX64: the dial helper ZRCON64's entry routine and its dial.
//
// The tool starts the helper on 64-bit Windows 10 and later with one argument, the
// encrypted parameter string that carries the phonebook copy's path, the entry name,
// the user name, the password and the server. The exit code is the answer:
//   0      connected
//   9999   failed before (or instead of) dialling; one record in the shared error log
//   other  the RAS error number of a refused dial; nothing logged
// The connection outlives the helper; the tool finds it again by entry name.
#pragma once

#include <string>
#include <vector>

#include "common/param_channel.h"
#include "platform/clock.h"
#include "vpn/ras_binding.h"

namespace zrkq {

inline constexpr int kHelperFailed = 9999;

// What the entry routine takes from the machine; tests give their own.
struct THelperContext {
  ras::TRasApi* Ras = nullptr;                      // not owned; nullptr: SystemRasApi()
  TClock* Clock = nullptr;                          // not owned; nullptr: SystemClock()
  const TParamKeyPieces* ParamKeyPieces = nullptr;  // not owned; nullptr: the deployment pieces
  const TErrorLogContext* ErrorLog = nullptr;       // not owned; nullptr: TErrorLogContext::OfProcess()
};

// Dials the entry of the phonebook file with the dial request of this build (44/2,108
// bytes on x86_64) and returns RasDialW's result. A RAS library or RasDialW that cannot
// be used raises ERasUnavailable (as a delay-loaded import would fail at its first
// call), and so does a value longer than its field. The handle of a connection that is
// up is not kept; a refused dial's handle is hung up before the result is returned (the
// wait after the hang-up sleeps through clock).
int DialEntry(const std::u16string& phonebook, const std::u16string& entryName, const std::u16string& userName,
              const std::u16string& password, const std::u16string& server);
int DialEntry(ras::TRasApi& api, const std::u16string& phonebook, const std::u16string& entryName,
              const std::u16string& userName, const std::u16string& password, const std::u16string& server,
              TClock& clock = SystemClock());

// The message of a failure as the shared error log gets it: the parameter string
// (argument) replaced by its fingerprint wherever the message quotes it, and the
// password by "(password)". The log's key ships with the programs; so do the parameter
// key pieces, so a quoted string would give the password away.
std::u16string HelperLogText(const std::u16string& message, const std::u16string& argument,
                             const std::u16string& password);

// The entry routine. args are the command-line arguments after the program name; only
// the first is read (an empty text when there is none). Returns the exit code; every
// exception is written to the shared error log (encrypted, as HelperLogText gives it)
// and gives 9999. A refused parameter string is logged as "下記文字列の復号化に失敗"
// + CR LF + its fingerprint (TZRCON64Util::ParamStringFingerprint), never as itself.
int RunHelper(const std::vector<std::u16string>& args, const THelperContext& context = {});

}  // namespace zrkq
