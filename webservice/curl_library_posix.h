// libcurl, loaded when the first HTTP transport is made rather than at the start of the
// process: zrkqadmin's file commands and --version then start with OpenSSL alone, and
// only the commands that talk to the service load libcurl and its dependencies.
//
// The library is opened by its soname (libcurl.so.4: the dynamic linker's usual search,
// as for a library the program links) with RTLD_NOW | RTLD_LOCAL, once for the process,
// and stays loaded until exit. The curl headers give the functions' types and the
// constants; the transport calls libcurl through the function pointers below only.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "webservice/http_transport.h"

namespace zrkq {

// The entry points of libcurl that the transport calls.
struct TCurlLibrary {
  decltype(&curl_global_init) GlobalInit = nullptr;
  decltype(&curl_global_cleanup) GlobalCleanup = nullptr;
  decltype(&curl_share_init) ShareInit = nullptr;
  decltype(&curl_share_setopt) ShareSetopt = nullptr;
  decltype(&curl_share_cleanup) ShareCleanup = nullptr;
  decltype(&curl_easy_init) EasyInit = nullptr;
  decltype(&curl_easy_setopt) EasySetopt = nullptr;
  decltype(&curl_easy_perform) EasyPerform = nullptr;
  decltype(&curl_easy_getinfo) EasyGetinfo = nullptr;
  decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
  decltype(&curl_easy_strerror) EasyStrerror = nullptr;
  decltype(&curl_slist_append) SlistAppend = nullptr;
  decltype(&curl_slist_free_all) SlistFreeAll = nullptr;
};

// The outcome of loading: Functions when the library and every entry point were found,
// otherwise Error, "libcurl could not be loaded: <the dynamic linker's reason>".
struct TCurlLoad {
  std::optional<TCurlLibrary> Functions;
  std::u16string Error;
};

// Opens the library of that soname and resolves the entry points. A library that opens
// but lacks one of them is closed again. On success the library is never closed.
TCurlLoad LoadCurlLibrary(const char* soname);

// libcurl.so.4, loaded on the first call (once for the process, thread-safe); later
// calls return the same outcome, a failure included.
const TCurlLoad& ProcessCurlLibrary();

// The libcurl transport over a loaded library. When the load failed, the transport is
// made all the same and each Post throws ESOAPHTTPException (StatusCode 0, ErrorCode
// CURLE_FAILED_INIT) with the load's error, as for an exchange that gets no answer.
std::shared_ptr<IHttpTransport> MakeCurlHttpTransport(const TCurlLoad& library, const THttpTimeouts& timeouts);

}  // namespace zrkq
