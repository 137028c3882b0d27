// Whether a folder is safe for an elevated program to read its settings from, start
// programs from or write its logs into: nobody but administrators can change what is in
// it, and the path leads to it without passing a link.
//
// Trusted means, on Windows:
// - the folder and every folder on the path to it are real folders: no junction,
//   symbolic link or other reparse point, so the path names the folder that is judged
//   (the final path of the opened folder is the path given, after normalisation);
// - its owner is Administrators, SYSTEM or TrustedInstaller (an owner may always change
//   the DACL, and every other owner has a token an unelevated process can hold);
// - no entry of its DACL lets any other SID write, append, add files or folders, delete,
//   delete children, write attributes or extended attributes, change the DACL or the
//   owner (specific or generic rights), neither on the folder itself nor, as an
//   inheritable entry, on what it holds. Deny entries only take away and are skipped;
//   CREATOR OWNER and CREATOR GROUP stand for whoever creates an object inside, which
//   nobody but the trusted SIDs can, so their inherit-only entries are skipped too. A
//   missing (NULL) DACL grants everything to everyone.
//
// wine (the test platform) keeps no security descriptor on files: it reports one made
// from the unix mode, owned by the process's user, with Everyone for the "other" bits.
// Under wine the process's user therefore counts as an owner like Administrators (there
// is no elevation boundary below it), and the entries are judged as on Windows: a folder
// with write permission for "other" is refused. The host judges the unix owner (root or
// the process's own user) and mode (no write permission for group or other).
//
// None of these raise; a folder that cannot be opened or whose security cannot be read
// is not trusted.
#pragma once

#include <optional>
#include <string>

namespace zrkq {

enum class TFolderTrust {
  Trusted,
  Missing,           // there is no folder at the path (or it cannot be opened)
  Link,              // the folder, or a folder on the path to it, is a link
  ForeignOwner,      // the owner is not Administrators, SYSTEM or TrustedInstaller
  WritableByOthers,  // someone other than those can change the folder or what it holds
  Unreadable,        // its security information cannot be read
};

// The judgement of the folder at path (absolute; a trailing delimiter is allowed).
TFolderTrust JudgeFolderTrust(const std::u16string& path);

// The judgement of a security descriptor given in SDDL ("O:BAD:P(A;OICI;FA;;;BA)..."),
// the owner and DACL part only, as the folder's would be judged on Windows (not the
// wine mapping). Windows only: the host has no security descriptors and returns nothing.
std::optional<TFolderTrust> JudgeFolderSddl(const std::u16string& sddl);

// The host's judgement of a folder's unix owner and mode (st_uid, st_mode) for a process
// whose effective user is processUid. Portable, so that every build can test it.
TFolderTrust JudgeUnixFolderMode(unsigned ownerUid, unsigned mode, unsigned processUid);

// A short Japanese text of a judgement, for log entries and messages.
std::u16string FolderTrustText(TFolderTrust trust);
// The text of a folder that is refused: "信頼できないフォルダです  Path = " + path +
// ", Reason = " + FolderTrustText(trust).
std::u16string UntrustedFolderText(const std::u16string& path, TFolderTrust trust);

}  // namespace zrkq
