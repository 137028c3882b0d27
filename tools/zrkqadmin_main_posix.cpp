// zrkqadmin on POSIX: the arguments are UTF-8; the standard streams carry bytes as they are.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/zrkqadmin_main.h"
#include "webservice/xml_precheck.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) {
    // An argument in another encoding would be read as U+FFFD and go on as that.
    if (!zrkq::IsValidUtf8(argv[i])) {
      std::fprintf(stderr, "zrkqadmin: %sargument %d is not UTF-8 text\n",
                   i > 1 && zrkq::IsValidUtf8(argv[1]) ? (std::string(argv[1]) + ": ").c_str() : "", i);
      return 1;
    }
    args.push_back(zrkq::Utf8ToUtf16(argv[i]));
  }
  return zrkq::admin::RunAdminOnStandardStreams(args);
}
