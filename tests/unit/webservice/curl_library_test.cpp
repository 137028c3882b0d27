// The host transport's libcurl, loaded at run time: a library that is missing or is not
// libcurl gives the clear error, and a transport over such a load fails each exchange
// the way an exchange without an answer fails.
#ifndef _WIN32
#include "webservice/curl_library_posix.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace zrkq {
namespace {

TEST(CurlLibrary, MissingOrForeignLibraryGivesTheClearError) {
  struct TCase {
    const char* Soname;
    const char* Named;  // what the reason names
  };
  for (const TCase& c :
       {TCase{"libzrkq-no-such-curl.so.4", "libzrkq-no-such-curl.so.4"}, TCase{"libcrypto.so.3", "curl_global_init"}}) {
    SCOPED_TRACE(c.Soname);
    const TCurlLoad load = LoadCurlLibrary(c.Soname);
    EXPECT_FALSE(load.Functions.has_value());
    const std::string error = Utf16ToUtf8(load.Error);
    EXPECT_EQ(error.rfind("libcurl could not be loaded: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.Named), std::string::npos) << error;

    const std::shared_ptr<IHttpTransport> transport = MakeCurlHttpTransport(load, THttpTimeouts{});
    try {
      transport->Post(u"http://127.0.0.1:9/", {}, "body", 1024);
      ADD_FAILURE() << "the exchange did not fail";
    } catch (const ESOAPHTTPException& e) {
      EXPECT_EQ(e.Message(), load.Error);
      EXPECT_EQ(e.StatusCode, 0u);
      EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(CURLE_FAILED_INIT));
    }
  }
}

TEST(CurlLibrary, TheProcessLoadsLibcurlOnce) {
  const TCurlLoad& load = ProcessCurlLibrary();
  ASSERT_TRUE(load.Functions.has_value()) << Utf16ToUtf8(load.Error);
  EXPECT_EQ(&ProcessCurlLibrary(), &load);
  EXPECT_STREQ(load.Functions->EasyStrerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace zrkq
#endif
