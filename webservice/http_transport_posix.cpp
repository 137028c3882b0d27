// The host transport: libcurl. One CURLSH share for the process holds the cookie store,
// the connection cache (keep-alive across proxies), DNS and TLS sessions, as the one
// WinHTTP session does on Windows; each call uses a fresh easy handle attached to it.
//
// Proxy: libcurl's own reading of the machine's configuration on this platform, the
// environment (http_proxy, https_proxy, no_proxy). Certificates: libcurl's standard
// validation against the system's trust store (peer and host name). Time-outs: the
// transport's (THttpTimeouts); libcurl's connect time-out covers resolution and
// connection, and the progress callback ends an exchange in which no byte has moved for
// the longer of the send and receive time-outs once the connection is made.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/text.h"
#include "webservice/http_transport.h"

namespace zrkq {
namespace {

constexpr char kUserAgent[] = "ZRKQConfirmConnect";

struct EasyCloser {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::u16string CurlFailure(CURLcode code, const char* detail) {
  std::u16string m = u"libcurl error " + AsciiToUtf16(std::to_string(static_cast<int>(code))) + u": " +
                     Utf8ToUtf16(curl_easy_strerror(code));
  if (detail && *detail) m += u" (" + Utf8ToUtf16(detail) + u")";
  return m;
}

bool HeaderIs(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

struct TExchange {
  size_t Max = 0;
  bool TooLarge = false;
  THttpResponse Response;
  // The stall watch of the progress callback: when a byte last moved, in either direction.
  CURL* Handle = nullptr;
  std::chrono::milliseconds StallLimit{0};
  std::chrono::steady_clock::time_point LastMove{};
  curl_off_t Down = -1, Up = -1;
  bool Stalled = false;
};

// Called by libcurl at least once a second during the exchange. Until the connection is
// made the connect time-out governs; from then on, no byte moving for StallLimit ends
// the exchange (libcurl's own low-speed check averages over several seconds and would
// let a request body count as movement long after it was sent).
int OnProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
  auto* x = static_cast<TExchange*>(user);
  const auto now = std::chrono::steady_clock::now();
  curl_off_t connected = 0;
  curl_easy_getinfo(x->Handle, CURLINFO_CONNECT_TIME_T, &connected);
  if (connected == 0 || downNow != x->Down || upNow != x->Up) {
    x->Down = downNow;
    x->Up = upNow;
    x->LastMove = now;
    return 0;
  }
  if (now - x->LastMove < x->StallLimit) return 0;
  x->Stalled = true;
  return 1;  // CURLE_ABORTED_BY_CALLBACK
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<TExchange*>(user);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line (after an interim 1xx answer): what came before is not ours.
    x->Response.Date.clear();
    x->Response.StatusText.clear();
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 != std::string_view::npos) x->Response.StatusText = Utf8ToUtf16(Trim(line.substr(sp2 + 1)));
  } else if (HeaderIs(line, "date")) {
    x->Response.Date = Utf8ToUtf16(Trim(line.substr(5)));
  } else if (HeaderIs(line, "content-length")) {
    // Refuse an announced oversized body before any of it is read.
    const std::string value(Trim(line.substr(15)));
    char* end = nullptr;
    const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
    if (end != value.c_str() && n > x->Max) {
      x->TooLarge = true;
      return 0;
    }
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<TExchange*>(user);
  const size_t n = size * count;
  if (n > x->Max - x->Response.Body.size()) {
    x->TooLarge = true;
    return 0;  // CURLE_WRITE_ERROR: the transfer stops here
  }
  x->Response.Body.append(data, n);
  return n;
}

class TCurlTransport final : public IHttpTransport {
 public:
  explicit TCurlTransport(const THttpTimeouts& timeouts) : FTimeouts(timeouts) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw ESOAPHTTPException(u"libcurl cannot be initialised", 0, 0);
    FShare = curl_share_init();
    if (!FShare) {
      curl_global_cleanup();
      throw ESOAPHTTPException(u"libcurl cannot make a share", 0, 0);
    }
    curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &TCurlTransport::Lock);
    curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &TCurlTransport::Unlock);
    curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
    for (curl_lock_data d : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
      curl_share_setopt(FShare, CURLSHOPT_SHARE, d);
  }

  ~TCurlTransport() override {
    curl_share_cleanup(FShare);
    curl_global_cleanup();
  }

  THttpResponse Post(const std::u16string& url, const std::vector<THttpHeader>& headers, std::string_view body,
                     size_t maxResponseBytes) override {
    std::unique_ptr<CURL, EasyCloser> h(curl_easy_init());
    if (!h) throw ESOAPHTTPException(u"libcurl cannot make a handle", 0, 0);

    curl_slist* raw = nullptr;
    auto add = [&raw](const std::string& line) {
      curl_slist* next = curl_slist_append(raw, line.c_str());
      if (!next) throw ESOAPHTTPException(u"libcurl: out of memory", 0, CURLE_OUT_OF_MEMORY);
      raw = next;
    };
    std::unique_ptr<curl_slist, ListCloser> list;
    try {
      for (const THttpHeader& hd : headers) add(Utf16ToUtf8(hd.Name) + ": " + Utf16ToUtf8(hd.Value));
      // Never answered from a cache on the way (WinHTTP's WINHTTP_FLAG_REFRESH sends these).
      add("Cache-Control: no-cache");
      add("Pragma: no-cache");
      // No "Expect: 100-continue" round trip for larger bodies.
      add("Expect:");
    } catch (...) {
      curl_slist_free_all(raw);
      throw;
    }
    list.reset(raw);

    const std::string url8 = Utf16ToUtf8(url);
    TExchange x;
    x.Max = maxResponseBytes;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, url8.c_str());
    // Only web addresses: an address from a settings file must not read local files
    // (file://) or speak other protocols.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SHARE, FShare);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // the cookie engine on, store in the share
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    // The request leaves in one write: libcurl sends a body it has whole (below 64 KiB)
    // together with the headers; a read callback or "Expect: 100-continue" would send the
    // body apart. Nagle's algorithm stays off (libcurl's default since 7.50.2, said here
    // for older ones), so that no write waits for the server's delayed acknowledgement.
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    const uint64_t connectMs = uint64_t{FTimeouts.ResolveMs} + FTimeouts.ConnectMs;
    const uint32_t stallMs = std::max(FTimeouts.SendMs, FTimeouts.ReceiveMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<uint64_t>(connectMs, 1)));
    x.Handle = c;
    x.StallLimit = std::chrono::milliseconds(stallMs);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);

    const CURLcode rc = curl_easy_perform(c);
    if (x.TooLarge) throw ESOAPHTTPException(ResponseTooLargeMessage(maxResponseBytes), 0, static_cast<uint32_t>(rc));
    if (x.Stalled)
      throw ESOAPHTTPException(CurlFailure(CURLE_OPERATION_TIMEDOUT, nullptr) + u"; " +
                                   TimeoutMessage(u"send and receive", stallMs),
                               0, CURLE_OPERATION_TIMEDOUT);
    if (rc == CURLE_OPERATION_TIMEDOUT)
      throw ESOAPHTTPException(CurlFailure(rc, error) + u"; " +
                                   TimeoutMessage(u"resolve and connect", static_cast<uint32_t>(connectMs)),
                               0, static_cast<uint32_t>(rc));
    if (rc != CURLE_OK) throw ESOAPHTTPException(CurlFailure(rc, error), 0, static_cast<uint32_t>(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    x.Response.StatusCode = static_cast<uint32_t>(status);
    return std::move(x.Response);
  }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<TCurlTransport*>(user)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) { static_cast<TCurlTransport*>(user)->MutexFor(data).unlock(); }
  std::mutex& MutexFor(curl_lock_data data) {
    const auto i = static_cast<size_t>(data);
    return FLocks[i < FLocks.size() ? i : 0];
  }

  const THttpTimeouts FTimeouts;
  CURLSH* FShare = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> FLocks;
};

}  // namespace

std::shared_ptr<IHttpTransport> MakeHttpTransport(const THttpTimeouts& timeouts) {
  return std::make_shared<TCurlTransport>(timeouts);
}

}  // namespace zrkq
