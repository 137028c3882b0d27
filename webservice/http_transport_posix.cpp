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
//
// libcurl is loaded with the first transport (curl_library_posix.h) and called through
// its entry points there.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/text.h"
#include "webservice/curl_library_posix.h"
#include "webservice/http_transport.h"

namespace zrkq {
namespace {

constexpr char kUserAgent[] = "ZRKQConfirmConnect";

struct EasyCloser {
  decltype(&curl_easy_cleanup) Cleanup;
  void operator()(CURL* h) const { Cleanup(h); }
};
struct ListCloser {
  decltype(&curl_slist_free_all) FreeAll;
  void operator()(curl_slist* l) const { FreeAll(l); }
};

std::u16string CurlFailure(const TCurlLibrary& curl, CURLcode code, const char* detail) {
  std::u16string m = u"libcurl error " + AsciiToUtf16(std::to_string(static_cast<int>(code))) + u": " +
                     Utf8ToUtf16(curl.EasyStrerror(code));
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
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct TExchange {
  size_t Max = 0;
  bool TooLarge = false;
  THttpResponse Response;
  // The stall watch of the progress callback: when a byte last moved, in either direction.
  const TCurlLibrary* Curl = nullptr;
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
  x->Curl->EasyGetinfo(x->Handle, CURLINFO_CONNECT_TIME_T, &connected);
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
  TCurlTransport(const TCurlLoad& library, const THttpTimeouts& timeouts)
      : FTimeouts(timeouts),
        FLoaded(library.Functions.has_value()),
        FCurl(library.Functions.value_or(TCurlLibrary{})),
        FLoadError(library.Error) {
    // Without the library the transport is made all the same: each exchange then fails.
    if (!FLoaded) return;
    if (FCurl.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw ESOAPHTTPException(u"libcurl cannot be initialised", 0, 0);
    FShare = FCurl.ShareInit();
    if (!FShare) {
      FCurl.GlobalCleanup();
      throw ESOAPHTTPException(u"libcurl cannot make a share", 0, 0);
    }
    FCurl.ShareSetopt(FShare, CURLSHOPT_LOCKFUNC, &TCurlTransport::Lock);
    FCurl.ShareSetopt(FShare, CURLSHOPT_UNLOCKFUNC, &TCurlTransport::Unlock);
    FCurl.ShareSetopt(FShare, CURLSHOPT_USERDATA, this);
    for (curl_lock_data d :
         {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT})
      FCurl.ShareSetopt(FShare, CURLSHOPT_SHARE, d);
  }

  ~TCurlTransport() override {
    if (!FLoaded) return;
    FCurl.ShareCleanup(FShare);
    FCurl.GlobalCleanup();
  }

  THttpResponse Post(const std::u16string& url, const std::vector<THttpHeader>& headers, std::string_view body,
                     size_t maxResponseBytes) override {
    if (!FLoaded) throw ESOAPHTTPException(FLoadError, 0, CURLE_FAILED_INIT);
    const TCurlLibrary& curl = FCurl;
    std::unique_ptr<CURL, EasyCloser> h(curl.EasyInit(), EasyCloser{curl.EasyCleanup});
    if (!h) throw ESOAPHTTPException(u"libcurl cannot make a handle", 0, 0);

    curl_slist* raw = nullptr;
    auto add = [&raw, &curl](const std::string& line) {
      curl_slist* next = curl.SlistAppend(raw, line.c_str());
      if (!next) throw ESOAPHTTPException(u"libcurl: out of memory", 0, CURLE_OUT_OF_MEMORY);
      raw = next;
    };
    std::unique_ptr<curl_slist, ListCloser> list(nullptr, ListCloser{curl.SlistFreeAll});
    try {
      for (const THttpHeader& hd : headers) add(Utf16ToUtf8(hd.Name) + ": " + Utf16ToUtf8(hd.Value));
      // Never answered from a cache on the way (WinHTTP's WINHTTP_FLAG_REFRESH sends these).
      add("Cache-Control: no-cache");
      add("Pragma: no-cache");
      // No "Expect: 100-continue" round trip for larger bodies.
      add("Expect:");
    } catch (...) {
      curl.SlistFreeAll(raw);
      throw;
    }
    list.reset(raw);

    const std::string url8 = Utf16ToUtf8(url);
    TExchange x;
    x.Max = maxResponseBytes;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl.EasySetopt(c, CURLOPT_ERRORBUFFER, error);
    curl.EasySetopt(c, CURLOPT_URL, url8.c_str());
    // Only web addresses: an address from a settings file must not read local files
    // (file://) or speak other protocols.
    curl.EasySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.EasySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl.EasySetopt(c, CURLOPT_SHARE, FShare);
    curl.EasySetopt(c, CURLOPT_COOKIEFILE, "");  // the cookie engine on, store in the share
    curl.EasySetopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.EasySetopt(c, CURLOPT_USERAGENT, kUserAgent);
    // The request leaves in one write: libcurl sends a body it has whole (below 64 KiB)
    // together with the headers; a read callback or "Expect: 100-continue" would send the
    // body apart. Nagle's algorithm stays off (libcurl's default since 7.50.2, said here
    // for older ones), so that no write waits for the server's delayed acknowledgement.
    curl.EasySetopt(c, CURLOPT_POST, 1L);
    curl.EasySetopt(c, CURLOPT_POSTFIELDS, body.data());
    curl.EasySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl.EasySetopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl.EasySetopt(c, CURLOPT_HTTPHEADER, list.get());
    curl.EasySetopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl.EasySetopt(c, CURLOPT_HEADERDATA, &x);
    curl.EasySetopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl.EasySetopt(c, CURLOPT_WRITEDATA, &x);
    const uint64_t connectMs = uint64_t{FTimeouts.ResolveMs} + FTimeouts.ConnectMs;
    const uint32_t stallMs = std::max(FTimeouts.SendMs, FTimeouts.ReceiveMs);
    curl.EasySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<uint64_t>(connectMs, 1)));
    x.Curl = &curl;
    x.Handle = c;
    x.StallLimit = std::chrono::milliseconds(stallMs);
    curl.EasySetopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.EasySetopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl.EasySetopt(c, CURLOPT_XFERINFODATA, &x);

    const CURLcode rc = curl.EasyPerform(c);
    if (x.TooLarge) throw ESOAPHTTPException(ResponseTooLargeMessage(maxResponseBytes), 0, static_cast<uint32_t>(rc));
    if (x.Stalled)
      throw ESOAPHTTPException(
          CurlFailure(curl, CURLE_OPERATION_TIMEDOUT, nullptr) + u"; " + TimeoutMessage(u"send and receive", stallMs),
          0, CURLE_OPERATION_TIMEDOUT);
    if (rc == CURLE_OPERATION_TIMEDOUT)
      throw ESOAPHTTPException(CurlFailure(curl, rc, error) + u"; " +
                                   TimeoutMessage(u"resolve and connect", static_cast<uint32_t>(connectMs)),
                               0, static_cast<uint32_t>(rc));
    if (rc != CURLE_OK) throw ESOAPHTTPException(CurlFailure(curl, rc, error), 0, static_cast<uint32_t>(rc));
    long status = 0;
    curl.EasyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    x.Response.StatusCode = static_cast<uint32_t>(status);
    return std::move(x.Response);
  }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<TCurlTransport*>(user)->MutexFor(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<TCurlTransport*>(user)->MutexFor(data).unlock();
  }
  std::mutex& MutexFor(curl_lock_data data) {
    const auto i = static_cast<size_t>(data);
    return FLocks[i < FLocks.size() ? i : 0];
  }

  const THttpTimeouts FTimeouts;
  const bool FLoaded;
  const TCurlLibrary FCurl;
  const std::u16string FLoadError;
  CURLSH* FShare = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> FLocks;
};

}  // namespace

std::shared_ptr<IHttpTransport> MakeCurlHttpTransport(const TCurlLoad& library, const THttpTimeouts& timeouts) {
  return std::make_shared<TCurlTransport>(library, timeouts);
}

std::shared_ptr<IHttpTransport> MakeHttpTransport(const THttpTimeouts& timeouts) {
  return MakeCurlHttpTransport(ProcessCurlLibrary(), timeouts);
}

}  // namespace zrkq
