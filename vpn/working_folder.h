// The dial's working folder, where the decrypted phonebook copy lives for the length of
// one dial: a folder below the tool's own folder (the install folder), which only
// administrators can write to or make anything in. Nothing below the user's TEMP is used:
// TEMP and every folder above it belong to the (unelevated) user, who could re-point a
// link there between the tool's checks and RAS reading the copy by its path.
//
// What is found at the folder's name is still not trusted:
// - a link (a junction, a symbolic link, any reparse point; a symbolic link on the host)
//   at the working folder is never followed, and nothing in a folder without the tool's
//   protection (below) is touched;
// - of what is in a folder of the tool's protection, only the tool's own copies are
//   deleted: plain files with a GUID name (IsGuidName) and a single link, opened without
//   following a link;
// - whatever is left (a file, a link, a foreign folder, a folder with something else in
//   it) stays as it is, and the dial goes on in a folder of its own beside it, the name
//   followed by "." and the dial's GUID (Found() then says what was found there);
// - the folder is made fresh, with a DACL that admits only Administrators and SYSTEM
//   (protected, nothing inherited; owner Administrators). On the host: mode 0700 and the
//   process's own user. The copy written into it gets the same protection;
// - while it is in use the folder is held open (on Windows without delete sharing, so it
//   cannot be renamed away and replaced by a link under the tool's feet).
// Under wine (the test platform) no security descriptor is kept on files: the folder's
// DACL reads back as wine makes it from the unix mode, and the check of the tool's own
// folders is that of the owner being the process's user.
//
// Error convention: the constructor raises EOSError when the folder cannot be made, and
// EWorkingFolderRefused when it cannot be given the tool's protection or neither name is
// free; WriteNewFile raises EOSError. Removal and the leftover clean-up never raise.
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
  // Makes parentFolder + delimiter + name + delimiter ready for one dial, or, when that
  // name holds something not the tool's own, parentFolder + delimiter + name + "." +
  // alternate + delimiter (alternate: the dial's GUID). See the top.
  TWorkingFolder(const std::u16string& parentFolder, const std::u16string& name, const std::u16string& alternate);
  // Remove().
  ~TWorkingFolder();
  TWorkingFolder(const TWorkingFolder&) = delete;
  TWorkingFolder& operator=(const TWorkingFolder&) = delete;

  // The folder with its trailing delimiter.
  const std::u16string& Path() const { return FPath; }
  // Empty, or what was found at the first name and left as it was (a message naming it
  // and the folder used instead).
  const std::u16string& Found() const { return FFound; }

  // Writes a new file of that name into the folder (never over an existing entry, never
  // through a link), readable by Administrators and SYSTEM only (the owner on the host).
  // A write that fails part-way leaves no file.
  void WriteNewFile(const std::u16string& name, const uint8_t* data, size_t size);

  // Deletes the tool's files in the folder and the folder itself, following no link.
  // Called again, or after a failed removal, it does nothing more.
  void Remove() noexcept;

  // Removes the working folders of that name (name, and name + "." + a GUID) that an
  // earlier run left behind (a tool ended during its dial): only real folders (no link)
  // that carry the tool's protection (owner and DACL as above; on the host owner and mode
  // 0700), and in them only the tool's own files. True when such a folder was removed.
  static bool RemoveLeftover(const std::u16string& parentFolder, const std::u16string& name) noexcept;

  // Whether the folder at path (not following a link) carries the tool's protection.
  static bool IsPrivateFolder(const std::u16string& path);

  struct Impl;  // the platform's handles

 private:
  std::u16string FPath;
  std::u16string FFound;
  std::unique_ptr<Impl> FImpl;
};

// Whether name is a working folder's name of the line: base itself, or base + "." + a
// GUID name (the folder used when something else holds base).
bool IsWorkingFolderName(std::u16string_view name, std::u16string_view base);

// The path without trailing delimiters (a root "/" stays).
std::u16string WithoutTrailingDelimiters(std::u16string_view path);

// The messages of the refusals (the folder's path is in them; it holds no secret).
std::u16string WorkingFolderLinkMessage(const std::u16string& path);
std::u16string WorkingFolderForeignMessage(const std::u16string& path);
std::u16string WorkingFolderCreateMessage(const std::u16string& path, uint32_t error);
std::u16string WorkingFolderProtectionMessage(const std::u16string& path);
// The note of a folder used beside what was found at the first name.
std::u16string WorkingFolderFoundMessage(const std::u16string& found, const std::u16string& used);

}  // namespace zrkq
