// Who this process is, and what the platform keeps of file security, for the checks of
// security descriptors in the elevated programs (Windows builds only; no host counterpart).
#pragma once

namespace zrkq {

// Whether the SID (a PSID) is the user of this process's token.
bool IsProcessUser(const void* sid);

// wine (the test platform) keeps no security descriptor on files: it reads back one made
// from the unix mode bits, owned by the process's user, whatever was set, and there is no
// elevation boundary under it. True there; false on Windows.
bool KeepsNoSecurityDescriptors();

}  // namespace zrkq
