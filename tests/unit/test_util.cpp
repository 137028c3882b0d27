/*
 * Reports whether the process's ANSI code page is CP932 and describes it, on Windows from GetACP()
 * and elsewhere from the code page string fixed in the build configuration.
 */
#include "unit/test_util.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstring>

#include "zrkq_config.h"
#endif

namespace zrkq::test {

#ifdef _WIN32
bool AnsiIsCp932() { return GetACP() == 932; }
std::string AnsiCodePageName() { return "Windows ACP " + std::to_string(GetACP()); }
#else
bool AnsiIsCp932() { return std::strcmp(config::kHostCodePage, "CP932") == 0; }
std::string AnsiCodePageName() { return std::string("host code page ") + config::kHostCodePage; }
#endif

}  // namespace zrkq::test
