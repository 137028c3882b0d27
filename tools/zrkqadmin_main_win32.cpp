// zrkqadmin on Windows: wmain (linked with -municode) gets the arguments in UTF-16, so
// Japanese texts arrive whatever the console code page is. The standard streams are
// switched to binary: the output is UTF-8 bytes and the encrypted text's CR LF must
// not become CR CR LF.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dll_search.h"
#include "tools/zrkqadmin_main.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

int wmain(int argc, wchar_t** argv) {
  // Support staff run this from wherever they copied it (a download folder, a share):
  // the delay-loaded bcrypt, winhttp, iphlpapi and version come from the system folder
  // only, never from beside the program or the current folder.
  zrkq::RestrictDllSearchToSystemFolder();
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return zrkq::admin::RunAdminOnStandardStreams(args);
}
