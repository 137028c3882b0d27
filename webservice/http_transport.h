// The HTTP transport under the SOAP proxy: one blocking POST per call.
//
// Windows: WinHTTP (http_transport_win32.cpp). Host: libcurl (http_transport_posix.cpp).
// Both keep one session for the process, so that a cookie the service sets at Login is
// sent back with the later calls of the run, which come from new proxy objects.
//
// Error convention: Post returns every answer that has an HTTP status line, error statuses
// included; it throws ESOAPHTTPException (StatusCode 0) when no answer arrives - the
// connection cannot be made, the TLS handshake or the certificate check fails, the
// connection breaks - with the transport's own description of the failure, and when the
// answer's body is larger than the caller's bound (the rest is then not read), and when
// a time-out runs out (the message then names the time-out).
//
// Secrets: request and response bodies carry the one-time password and the VPN account.
// The transport reads the answer straight into a wiping buffer (TSecretBytes) and keeps
// no other copy of either body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/secure_zero.h"

namespace zrkq {

// A failed HTTP exchange: StatusCode is the HTTP status when one arrived (an error
// status without a SOAP envelope), 0 when none did; ErrorCode is the transport's own
// code (a WinHTTP error, a CURLcode), 0 for an HTTP status.
class ESOAPHTTPException : public Exception {
 public:
  ESOAPHTTPException(std::u16string message, uint32_t statusCode, uint32_t errorCode)
      : Exception(std::move(message)), StatusCode(statusCode), ErrorCode(errorCode) {}
  uint32_t StatusCode;
  uint32_t ErrorCode;
};

struct THttpHeader {
  std::u16string Name;
  std::u16string Value;
};

struct THttpResponse {
  uint32_t StatusCode = 0;
  std::u16string StatusText;  // the reason phrase as the server sent it (may be empty)
  std::u16string Date;        // the Date header as the server sent it; empty when absent
  TSecretBytes Body;          // the bytes as received
};

// The limits of one exchange, in milliseconds. They belong to the transport object and
// nothing outside the program sets them: the product uses these values; tests make
// transports of their own with short ones.
//   Resolve   the name resolution of the host (or of the proxy)
//   Connect   the TCP connection, and with libcurl the TLS handshake
//   Send      each write of the request; with libcurl, the request as a whole
//   Receive   each wait for the answer's data (the first byte included)
// libcurl knows no separate resolve and send limits: it is given Resolve + Connect for
// the connection and the longer of Send and Receive as its longest stall in the exchange.
struct THttpTimeouts {
  uint32_t ResolveMs = 15000;
  uint32_t ConnectMs = 15000;
  uint32_t SendMs = 30000;
  uint32_t ReceiveMs = 30000;
};

class IHttpTransport {
 public:
  virtual ~IHttpTransport() = default;
  // POSTs body to url (http or https only) with the extra request headers, within the
  // transport's time-outs. Responses are never cached, redirects are not followed (a 3xx
  // is returned like any other status), and an https server must pass the standard
  // certificate validation. The machine's proxy configuration is used.
  virtual THttpResponse Post(const std::u16string& url, const std::vector<THttpHeader>& headers, std::string_view body,
                             size_t maxResponseBytes) = 0;
};

// The transport of this process, made on first use with the default time-outs and kept
// until exit. Thread-safe.
std::shared_ptr<IHttpTransport> ProcessHttpTransport();
// A transport of its own (a session with its own cookies) with these time-outs.
std::shared_ptr<IHttpTransport> MakeHttpTransport(const THttpTimeouts& timeouts);

// The message of a response refused for its size.
std::u16string ResponseTooLargeMessage(size_t maxResponseBytes);
// The part of a transport's message that names the time-out that ran out:
// "the <which> time-out of <ms> ms ran out".
std::u16string TimeoutMessage(const char16_t* which, uint32_t ms);

}  // namespace zrkq
