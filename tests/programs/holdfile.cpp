// Test program: holds a file open with a given share mode, as another program would.
//   zrkq_test_holdfile PATH none|read|readwrite MARKER MILLISECONDS
// Opens (creating if needed) PATH with that share mode (for reading and writing with
// "none", for reading otherwise), then creates MARKER to say it holds the file, and
// exits after MILLISECONDS.
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zrkq_test_holdfile PATH none|read|readwrite MARKER MILLISECONDS\n");
    return 2;
  }
  using namespace zrkq;
  const std::string mode = argv[2];
  const TFileShare share = mode == "none"   ? TFileShare::None
                           : mode == "read" ? TFileShare::Read
                                            : TFileShare::ReadWrite;
  uint32_t error = 0;
  TFile held = TFile::Open(Utf8ToUtf16(argv[1]), share == TFileShare::None ? TFileAccess::ReadWrite : TFileAccess::Read,
                           share, TFileDisposition::OpenAlways, error);
  if (!held.IsOpen()) {
    std::fprintf(stderr, "cannot open %s: error %u\n", argv[1], error);
    return 1;
  }
  TFile marker = TFile::Open(Utf8ToUtf16(argv[3]), TFileAccess::Write, TFileShare::ReadWrite,
                             TFileDisposition::CreateAlways, error);
  marker.Close();
  SystemClock().Sleep(static_cast<uint32_t>(std::stoul(argv[4])));
  return 0;
}
