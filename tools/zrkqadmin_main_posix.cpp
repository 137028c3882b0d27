// zrkqadmin on POSIX: the arguments are UTF-8; the standard streams carry bytes as they are.
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/zrkqadmin_main.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zrkq::Utf8ToUtf16(argv[i]));
  return zrkq::admin::RunAdminOnStandardStreams(args);
}
