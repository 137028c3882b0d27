// The reader behind zrkqadmin log-decode: the entries of application and shared error
// logs, decrypted on the CPUs the process may use and written in file order.
//
// A file is read as it is written out: lines are taken from the file as the entries
// need them, the entries go to a window of at most Window entries in flight, worker
// threads decrypt and lay out each one, and the finished ones leave the window from its
// front, in file order. A worker is started for each entry in flight up to the thread
// count, so a short log never starts more threads than it has entries. Memory is bounded by the window (and the largest
// entry), not by the file. With one thread the entries are decoded in order on the calling thread, which gives the same
// output byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/admin.h"

namespace zrkq::admin {

// The most threads that log-decode --threads takes.
inline constexpr unsigned kMostLogDecodeThreads = 256;

struct TLogDecodeOptions {
  unsigned Threads = 0;   // 0: one per CPU the process may use (UsableCpuCount)
  size_t Window = 0;      // entries in flight at most; 0: 32 per thread
  uint32_t CodePage = 0;  // of the files' text; 0: the ANSI code page of this system
};

// Writes the entries of each file ("-": standard input) to io: as text for people, or with json one JSON
// object per line and entry. A file that cannot be read (missing, a folder, a read
// error) gets its message on the error sink, and the others are still shown. Returns 1
// when a file could not be read (wholly or in part), otherwise 0. The key never reaches
// either sink.
int DecodeLogFiles(const std::vector<std::u16string>& files, const std::u16string& key, bool json, TAdminIO& io,
                   const TLogDecodeOptions& options = {});

}  // namespace zrkq::admin
