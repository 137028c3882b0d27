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
// answer's body is larger than the caller's bound (the rest is then not read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"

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
  std::string Body;           // the bytes as received
};

class IHttpTransport {
 public:
  virtual ~IHttpTransport() = default;
  // POSTs body to url (http or https only) with the extra request headers. No time-out
  // is set here: the HTTP layer's defaults apply. Responses are never cached, redirects
  // are not followed (a 3xx is returned like any other status), and an https server must
  // pass the standard certificate validation. The machine's proxy configuration is used.
  virtual THttpResponse Post(const std::u16string& url, const std::vector<THttpHeader>& headers,
                             const std::string& body, size_t maxResponseBytes) = 0;
};

// The transport of this process, made on first use and kept until exit. Thread-safe.
std::shared_ptr<IHttpTransport> ProcessHttpTransport();

// The message of a response refused for its size.
std::u16string ResponseTooLargeMessage(size_t maxResponseBytes);

}  // namespace zrkq
