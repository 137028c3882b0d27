// The Windows transport: WinHTTP, synchronous. One session handle for the process: it
// holds the cookies the service sets (WinHTTP keeps them per session) and the kept-alive
// connections, so the Login cookie reaches GetVpnConnectionInfo and Logout although each
// call makes its own proxy.
//
// Proxy: read once, when the session is made at the first call of the process, as the
// desktop HTTP stack reads it when it starts: WinHTTP's default configuration (netsh
// winhttp) first; when that names no proxy, the user's Internet settings - a fixed proxy
// with its bypass list becomes the session's proxy, and an automatic configuration
// script or automatic detection is asked for each request's address (its answer takes
// precedence over the fixed proxy, as in the desktop stack). The fixed proxy is given to
// WinHttpOpen rather than set per request: wine's WinHTTP ignores WINHTTP_OPTION_PROXY.
// The transport's time-outs (THttpTimeouts) are set on every request, the wait for the
// answer's headers included (WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT), nothing is cached
// (WINHTTP_FLAG_REFRESH), redirects are not followed, and certificate checks are left at
// their standard strictness.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/handle_win32.h"
#include "platform/number_text.h"
#include "platform/text.h"
#include "platform/wide_text.h"
#include "webservice/http_transport.h"

namespace zrkq {
namespace {

constexpr wchar_t kUserAgent[] = L"ZRKQConfirmConnect";

struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using TInternet = std::unique_ptr<void, InternetCloser>;

// Strings that WinHTTP allocates for proxy settings are released with GlobalFree.
struct TGlobalString {
  LPWSTR Text = nullptr;
  ~TGlobalString() {
    if (Text) GlobalFree(Text);
  }
};


// Texts for the errors a call can meet, for systems whose winhttp.dll has no message
// table for them.
const char16_t* KnownErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return u"The operation timed out";
    case ERROR_WINHTTP_INTERNAL_ERROR: return u"An internal error occurred";
    case ERROR_WINHTTP_INVALID_URL: return u"The URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return u"The URL does not use a recognized protocol";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return u"The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return u"A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return u"The connection with the server was reset or terminated";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return u"The server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_SECURE_FAILURE: return u"A security error occurred";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return u"The server certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return u"The server certificate's name does not match the server";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return u"The server certificate is issued by an untrusted authority";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return u"The revocation of the server certificate could not be checked";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return u"The server certificate is invalid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return u"The server certificate has been revoked";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return u"The secure channel could not be established";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return u"The server requires a client certificate";
    case ERROR_WINHTTP_AUTODETECTION_FAILED: return u"The proxy could not be detected automatically";
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT: return u"The automatic proxy configuration script has an error";
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return u"The automatic proxy configuration script could not be downloaded";
    default: return nullptr;
  }
}

std::u16string ErrorText(DWORD code) {
  TLocalMemory<wchar_t*> buffer;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(buffer.Put()), 0, nullptr);
  std::u16string text;
  if (n && buffer) text = U(buffer.Get(), n);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ' || text.back() == u'.'))
    text.pop_back();
  if (text.empty()) {
    const char16_t* known = KnownErrorText(code);
    text = known ? known : u"Windows error";
  }
  return text;
}

// The certificate problems that WinHTTP reports with ERROR_WINHTTP_SECURE_FAILURE.
std::u16string SecureFailureText(DWORD flags) {
  static const struct {
    DWORD Flag;
    const char16_t* Text;
  } kFlags[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, u"the certificate is not issued by a trusted certification authority"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, u"the certificate's name does not match the server"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, u"the certificate has expired or is not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, u"the certificate has been revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, u"the certificate's revocation could not be checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, u"the certificate is invalid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, u"the certificate is not meant for server authentication"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, u"the secure channel failed"},
  };
  std::u16string out;
  for (const auto& f : kFlags) {
    if (!(flags & f.Flag)) continue;
    if (!out.empty()) out += u"; ";
    out += f.Text;
  }
  return out;
}

struct TRequestState {
  DWORD SecureFailureFlags = 0;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context && info && infoLength >= sizeof(DWORD))
    reinterpret_cast<TRequestState*>(context)->SecureFailureFlags |= *static_cast<DWORD*>(info);
}

// timeout: what a time-out error of this call means ("the receive time-out of 30000 ms
// ran out"); empty for calls without one.
[[noreturn]] void Fail(const char16_t* call, DWORD code, const TRequestState* state = nullptr,
                       const std::u16string& timeout = {}) {
  std::u16string m = u"WinHTTP error " + Decimal(code) + u" in " + call + u": " + ErrorText(code);
  if (state && state->SecureFailureFlags) m += u" (" + SecureFailureText(state->SecureFailureFlags) + u")";
  // Wine's WinHTTP passes the socket's WSAETIMEDOUT on where Windows says ERROR_WINHTTP_TIMEOUT.
  if ((code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) && !timeout.empty()) m += u"; " + timeout;
  throw ESOAPHTTPException(m, 0, code);
}

bool QueryText(HINTERNET request, DWORD info, std::u16string& out) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return false;
  out = U(buffer.c_str(), size / sizeof(wchar_t));
  return true;
}

class TWinHttpTransport final : public IHttpTransport {
 public:
  explicit TWinHttpTransport(const THttpTimeouts& timeouts) : FTimeouts(timeouts) {
    std::wstring proxy, bypass;
    ReadProxyConfiguration(proxy, bypass);
    if (proxy.empty())
      FSession.reset(
          WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    else
      FSession.reset(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                 bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), 0));
    if (!FSession) Fail(u"WinHttpOpen", GetLastError());
    // The session's limits serve the automatic proxy configuration script's download
    // (WinHttpGetProxyForUrl); each request sets its own again below.
    WinHttpSetTimeouts(FSession.get(), static_cast<int>(FTimeouts.ResolveMs), static_cast<int>(FTimeouts.ConnectMs),
                       static_cast<int>(FTimeouts.SendMs), static_cast<int>(FTimeouts.ReceiveMs));
    // Windows 7 offers only TLS 1.0 unless asked; current servers want 1.2 or later.
    // Where the system knows none of these flags, its own defaults remain.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(FSession.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(FSession.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
  }

  THttpResponse Post(const std::u16string& url, const std::vector<THttpHeader>& headers, std::string_view body,
                     size_t maxResponseBytes) override {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(W(url), 0, 0, &parts)) Fail(u"WinHttpCrackUrl", GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
      Fail(u"WinHttpCrackUrl", ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    TInternet connection(WinHttpConnect(FSession.get(), host.c_str(), parts.nPort, 0));
    if (!connection) Fail(u"WinHttpConnect", GetLastError());
    const DWORD flags = WINHTTP_FLAG_REFRESH | (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    TInternet request(WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) Fail(u"WinHttpOpenRequest", GetLastError());

    // A service (or a proxy) that accepts the connection and never answers must not hold
    // the tool: every step has its limit, the wait for the answer's headers too.
    if (!WinHttpSetTimeouts(request.get(), static_cast<int>(FTimeouts.ResolveMs), static_cast<int>(FTimeouts.ConnectMs),
                            static_cast<int>(FTimeouts.SendMs), static_cast<int>(FTimeouts.ReceiveMs)))
      Fail(u"WinHttpSetTimeouts", GetLastError());
    DWORD responseTimeout = FTimeouts.ReceiveMs;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof responseTimeout);
    const std::u16string connectTimeout =
        TimeoutMessage(u"resolve and connect", FTimeouts.ResolveMs + FTimeouts.ConnectMs);
    const std::u16string sendTimeout = TimeoutMessage(u"send", FTimeouts.SendMs);
    const std::u16string receiveTimeout = TimeoutMessage(u"receive", FTimeouts.ReceiveMs);

    ApplyAutoProxy(request.get(), url);
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);

    // The certificate problem behind ERROR_WINHTTP_SECURE_FAILURE arrives only through
    // this callback (called on this thread: the handles are synchronous).
    TRequestState state;
    WinHttpSetStatusCallback(request.get(), &OnStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

    std::u16string headerText;
    for (const THttpHeader& h : headers) headerText += h.Name + u": " + h.Value + u"\r\n";
    if (body.size() > 0xFFFFFFFFu) Fail(u"WinHttpSendRequest", ERROR_INVALID_PARAMETER);
    const auto length = static_cast<DWORD>(body.size());
    // The body goes as the optional data, which WinHttpSendRequest sends right after the
    // headers, not in a WinHttpWriteData of its own: a body written apart can wait for the
    // server's delayed acknowledgement of the headers. (wine 8's WinHTTP still writes the
    // two with separate sends.)
    // WinHttpSendRequest resolves, connects and sends: its time-out is one of those.
    if (!WinHttpSendRequest(request.get(), W(headerText), static_cast<DWORD>(-1L), const_cast<char*>(body.data()),
                            length, length, reinterpret_cast<DWORD_PTR>(&state)))
      Fail(u"WinHttpSendRequest", GetLastError(), &state, connectTimeout + u" or " + sendTimeout);
    if (!WinHttpReceiveResponse(request.get(), nullptr))
      Fail(u"WinHttpReceiveResponse", GetLastError(), &state, receiveTimeout);

    THttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      Fail(u"WinHttpQueryHeaders", GetLastError());
    response.StatusCode = status;
    QueryText(request.get(), WINHTTP_QUERY_STATUS_TEXT, response.StatusText);
    QueryText(request.get(), WINHTTP_QUERY_DATE, response.Date);

    // An announced oversized body is refused before any of it is read; one without a
    // length (chunked) is refused as soon as it passes the bound.
    std::u16string contentLength;
    if (QueryText(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, contentLength)) {
      unsigned long long n = 0;
      bool digits = !contentLength.empty();
      for (char16_t c : contentLength) {
        if (c < u'0' || c > u'9' || n > (1ull << 60)) {
          digits = false;
          break;
        }
        n = n * 10 + (c - u'0');
      }
      if (digits && n > maxResponseBytes) throw ESOAPHTTPException(ResponseTooLargeMessage(maxResponseBytes), 0, 0);
    }
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request.get(), &available))
        Fail(u"WinHttpQueryDataAvailable", GetLastError(), nullptr, receiveTimeout);
      if (available == 0) break;
      if (available > maxResponseBytes - response.Body.size())
        throw ESOAPHTTPException(ResponseTooLargeMessage(maxResponseBytes), 0, 0);
      const size_t at = response.Body.size();
      response.Body.resize(at + available);
      DWORD read = 0;
      if (!WinHttpReadData(request.get(), response.Body.data() + at, available, &read))
        Fail(u"WinHttpReadData", GetLastError(), nullptr, receiveTimeout);
      response.Body.resize(at + read);
      if (read == 0) break;
    }
    return response;
  }

 private:
  // The fixed proxy (empty: none) and, for ApplyAutoProxy, the automatic settings.
  void ReadProxyConfiguration(std::wstring& proxy, std::wstring& bypass) {
    WINHTTP_PROXY_INFO machine{};
    if (WinHttpGetDefaultProxyConfiguration(&machine)) {
      TGlobalString name{machine.lpszProxy}, list{machine.lpszProxyBypass};
      if (machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && name.Text && *name.Text) {
        proxy = name.Text;
        if (list.Text) bypass = list.Text;
        return;
      }
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&user)) return;  // no settings: direct
    TGlobalString script{user.lpszAutoConfigUrl}, name{user.lpszProxy}, list{user.lpszProxyBypass};
    if (name.Text && *name.Text) {
      proxy = name.Text;
      if (list.Text) bypass = list.Text;
    }
    if (script.Text) FAutoConfigUrl = script.Text;
    FAutoDetect = user.fAutoDetect;
  }

  void ApplyAutoProxy(HINTERNET request, const std::u16string& url) {
    const bool detect = FAutoDetect && !FAutoDetectFailed.load();
    if (!detect && FAutoConfigUrl.empty()) return;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!FAutoConfigUrl.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = FAutoConfigUrl.c_str();
    }
    if (detect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // The script's server gets no logon: the user's credentials are not sent to whatever
    // answers at the script's address (DHCP and DNS detection name it from the network).
    options.fAutoLogonIfChallenged = FALSE;
    WINHTTP_PROXY_INFO found{};
    if (WinHttpGetProxyForUrl(FSession.get(), W(url), &options, &found)) {
      TGlobalString name{found.lpszProxy}, list{found.lpszProxyBypass};
      WINHTTP_PROXY_INFO info{};
      info.dwAccessType = found.dwAccessType;
      info.lpszProxy = name.Text;
      info.lpszProxyBypass = list.Text;
      WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
      return;
    }
    // Detection that found nothing takes seconds each time: once per process is enough.
    if (detect && GetLastError() == ERROR_WINHTTP_AUTODETECTION_FAILED) FAutoDetectFailed = true;
  }

  const THttpTimeouts FTimeouts;
  TInternet FSession;
  std::wstring FAutoConfigUrl;
  bool FAutoDetect = false;
  std::atomic<bool> FAutoDetectFailed{false};
};

}  // namespace

std::shared_ptr<IHttpTransport> MakeHttpTransport(const THttpTimeouts& timeouts) {
  return std::make_shared<TWinHttpTransport>(timeouts);
}

}  // namespace zrkq
