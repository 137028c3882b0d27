// Test program: where the program's folder is, as the programs take it, before and after
// the link it was started through is re-pointed.
//   zrkq_test_program_folder WAITFILE
// Prints "folder=" + ExecutableFolder() at once, waits (up to 60 s) until WAITFILE exists,
// then prints "folder=" again, "helper=" + the dial helper's path and "marker=" + the
// contents of marker.txt in the program's folder, each on a line of its own.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/file.h"
#include "platform/text.h"
#include "vpn/vpn_connect_manager.h"

int main(int argc, char** argv) {
  using namespace zrkq;
  if (argc != 2) {
    std::fprintf(stderr, "usage: zrkq_test_program_folder WAITFILE\n");
    return 2;
  }
  std::printf("folder=%s\n", Utf16ToUtf8(ExecutableFolder()).c_str());
  std::fflush(stdout);
  const std::u16string wait = Utf8ToUtf16(argv[1]);
  for (int i = 0; i < 600 && !FileExists(wait); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::printf("folder=%s\n", Utf16ToUtf8(ExecutableFolder()).c_str());
  std::printf("helper=%s\n", Utf16ToUtf8(GetDialHelperPath(TDialContext::OfProcess())).c_str());
  std::ifstream marker(Utf16ToUtf8(ExecutableFolder() + kPathDelim + u"marker.txt"), std::ios::binary);
  std::printf("marker=%s\n",
              std::string(std::istreambuf_iterator<char>(marker), std::istreambuf_iterator<char>()).c_str());
  return 0;
}
