/*
 * Loads libcurl at run time with dlopen and resolves each entry point the transport calls into a
 * TCurlLibrary, or reports the dynamic linker's reason as a message. ProcessCurlLibrary loads once
 * and keeps that outcome for the process.
 */
#include "webservice/curl_library_posix.h"

#include <dlfcn.h>

#include "platform/text.h"

namespace zrkq {
namespace {

std::u16string LoadFailure(const char* reason) {
  // dlerror can return null, so a fixed reason is used then.
  return u"libcurl could not be loaded: " + Utf8ToUtf16(reason ? reason : "unknown reason");
}

// dlsym's pointer as the entry point's own type (POSIX guarantees the conversion).
template <class F>
bool Resolve(void* library, const char* name, F& slot) {
  void* p = dlsym(library, name);
  if (!p) return false;
  slot = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

TCurlLoad LoadCurlLibrary(const char* soname) {
  TCurlLoad out;
  // Clears any earlier error so that the later dlerror reports only this load.
  dlerror();
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    out.Error = LoadFailure(dlerror());
    return out;
  }
  TCurlLibrary f;
  // The && chain stops at the first missing symbol, and dlerror then names that symbol.
  const bool all =
      Resolve(library, "curl_global_init", f.GlobalInit) && Resolve(library, "curl_global_cleanup", f.GlobalCleanup) &&
      Resolve(library, "curl_share_init", f.ShareInit) && Resolve(library, "curl_share_setopt", f.ShareSetopt) &&
      Resolve(library, "curl_share_cleanup", f.ShareCleanup) && Resolve(library, "curl_easy_init", f.EasyInit) &&
      Resolve(library, "curl_easy_setopt", f.EasySetopt) && Resolve(library, "curl_easy_perform", f.EasyPerform) &&
      Resolve(library, "curl_easy_getinfo", f.EasyGetinfo) && Resolve(library, "curl_easy_cleanup", f.EasyCleanup) &&
      Resolve(library, "curl_easy_strerror", f.EasyStrerror) && Resolve(library, "curl_slist_append", f.SlistAppend) &&
      Resolve(library, "curl_slist_free_all", f.SlistFreeAll);
  if (!all) {
    out.Error = LoadFailure(dlerror());
    // A partial library is closed; on success the handle stays open, since the resolved pointers
    // point into it.
    dlclose(library);
    return out;
  }
  out.Functions = f;
  return out;
}

const TCurlLoad& ProcessCurlLibrary() {
  static const TCurlLoad loaded = LoadCurlLibrary("libcurl.so.4");
  return loaded;
}

}  // namespace zrkq
