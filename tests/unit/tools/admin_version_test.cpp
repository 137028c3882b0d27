// zrkqadmin --version, driven in-process: the version of this build, on one line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/admin.h"
#include "unit/tools/admin_capture.h"
#include "zrkq_version.h"

namespace zrkq {
namespace {

using TVersionIO = test::TAdminCapture;

TEST(AdminVersion, PrintsTheBuildVersion) {
  TVersionIO io;
  EXPECT_EQ(admin::RunAdmin({u"--version"}, io), 0);
  // The second line says which build this is: the optimised one of the Debian package
  // and the Windows programs, or the tests' debug build with sanitizers.
#if defined(__SANITIZE_ADDRESS__)
  const std::string kind = "debug+sanitizers";
#elif defined(NDEBUG) && defined(__OPTIMIZE__)
  const std::string kind = "release";
#else
  const std::string kind = "debug";
#endif
  EXPECT_EQ(io.Out, std::string("zrkqadmin (ZRKQConfirmConnect) ") + config::kVersion + "\nbuild: " + kind + "\n");
  EXPECT_EQ(io.Err, "");
  // Three numbers, as the version resources and the installer's ProductVersion take it.
  unsigned major = 0, minor = 0, patch = 0;
  char rest = 0;
  EXPECT_EQ(std::sscanf(config::kVersion, "%u.%u.%u%c", &major, &minor, &patch, &rest), 3) << config::kVersion;
  EXPECT_LE(major, 255u);
  EXPECT_LE(minor, 255u);
  EXPECT_LE(patch, 65535u);
}

TEST(AdminVersion, RefusesArgumentsAndIsListedInTheHelp) {
  TVersionIO bad;
  EXPECT_EQ(admin::RunAdmin({u"--version", u"extra"}, bad), 1);
  EXPECT_EQ(bad.Out, "");
  EXPECT_NE(bad.Err.find("unexpected argument 'extra'"), std::string::npos) << bad.Err;
  TVersionIO help;
  EXPECT_EQ(admin::RunAdmin({u"--help"}, help), 0);
  EXPECT_NE(help.Out.find("--version"), std::string::npos);
}

}  // namespace
}  // namespace zrkq
