// Where an open handle really leads, and full paths, for the checks of the elevated
// programs that compare the two (Windows builds only; no host counterpart).
#pragma once

#include <string>

namespace zrkq {

// The final path of an open file or folder handle (a HANDLE), as a drive or UNC path
// without the "\\?\" prefix; empty when the system cannot tell it.
std::u16string FinalPathOfHandle(void* handle);

// GetFullPathNameW of the path; empty when it fails (unlike FullPathName, which then
// answers the path itself).
std::u16string FullPathOrEmpty(const std::u16string& path);

}  // namespace zrkq
