// The dial's working folder below the temporary folder, where the decrypted phonebook
// copy lives for the length of one dial.
//
// The temporary folder belongs to the (unelevated) user, and the tool runs elevated, so
// nothing found there is trusted:
// - a link (a junction, a symbolic link, any reparse point; a symbolic link on the host)
//   at the temporary folder or at the working folder is refused, never followed;
// - of what is already in a working folder, only the tool's own copies are deleted:
//   plain files with a GUID name (IsGuidName) and a single link, opened without following
//   a link. Anything else in it (a link, a subfolder, another file) makes the folder
//   refused, and nothing is deleted outside it;
// - the folder is made fresh, with a DACL that admits only Administrators and SYSTEM
//   (protected, nothing inherited; owner Administrators). On the host: mode 0700 and the
//   process's own user. The copy written into it gets the same protection;
// - while it is in use the folder is held open (on Windows without delete sharing, so it
//   cannot be renamed away and replaced by a link under the tool's feet).
// Under wine (the test platform) no security descriptor is kept on files: the folder's
// DACL reads back as wine makes it from the unix mode, and the check of the tool's own
// folders is that of the owner being the process's user.
//
// Error convention: the constructor raises EWorkingFolderRefused for a link or a folder
// that holds something the tool did not write, and EOSError when the folder cannot be
// made; WriteNewFile raises EOSError. Removal and the leftover clean-up never raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

namespace zrkq {

// A working folder that the dial does not use (the message names the folder).
class EWorkingFolderRefused : public Exception {
 public:
  using Exception::Exception;
};

// The text form of a GUID as NewGuidText writes it: 38 characters, braces, upper-case
// hexadecimal digits in groups of 8-4-4-4-12.
bool IsGuidName(std::u16string_view name);

class TWorkingFolder {
 public:
  // Makes tempFolder + delimiter + name + delimiter ready for one dial (see the top).
  TWorkingFolder(const std::u16string& tempFolder, const std::u16string& name);
  // Remove().
  ~TWorkingFolder();
  TWorkingFolder(const TWorkingFolder&) = delete;
  TWorkingFolder& operator=(const TWorkingFolder&) = delete;

  // The folder with its trailing delimiter.
  const std::u16string& Path() const { return FPath; }

  // Writes a new file of that name into the folder (never over an existing entry, never
  // through a link), readable by Administrators and SYSTEM only (the owner on the host).
  // A write that fails part-way leaves no file.
  void WriteNewFile(const std::u16string& name, const uint8_t* data, size_t size);

  // Deletes the tool's files in the folder and the folder itself, following no link.
  // Called again, or after a failed removal, it does nothing more.
  void Remove() noexcept;

  // Removes a working folder that an earlier run left behind (a tool ended during its
  // dial): only when it is a real folder (no link) that carries the tool's protection
  // (owner and DACL as above; on the host owner and mode 0700), and in it only the
  // tool's own files. True when such a folder was removed.
  static bool RemoveLeftover(const std::u16string& tempFolder, const std::u16string& name) noexcept;

  // Whether the folder at path (not following a link) carries the tool's protection.
  static bool IsPrivateFolder(const std::u16string& path);

  struct Impl;  // the platform's handles

 private:
  std::u16string FPath;
  std::unique_ptr<Impl> FImpl;
};

// The path without trailing delimiters (a root "/" stays).
std::u16string WithoutTrailingDelimiters(std::u16string_view path);

// The messages of the refusals (the folder's path is in them; it holds no secret).
std::u16string WorkingFolderLinkMessage(const std::u16string& path);
std::u16string WorkingFolderForeignMessage(const std::u16string& path);
std::u16string WorkingFolderCreateMessage(const std::u16string& path, uint32_t error);

}  // namespace zrkq
