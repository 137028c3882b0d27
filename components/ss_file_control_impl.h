// Inside of TssFileControl, shared by its portable and platform parts and by its tests:
// the steps that reach the user or the drives are std::function members, so that tests
// answer the dialogs and simulate drives without windows or hardware.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/ss_file_control.h"
#include "platform/clock.h"

namespace zrkq {

enum class TssProgressKind { Copy, Delete };

// The progress window while it exists (freed at the end of the operation).
class TssProgressWindow {
 public:
  virtual ~TssProgressWindow() = default;
  virtual void Hide() = 0;
};

namespace ssfc {
struct TSplitPath;
}

struct TssFileControl::Impl {
  explicit Impl(TssFileControl& owner);

  TssFileControl& Owner;
  // Pending messages are processed through it after every file.
  TClock* Clock = &SystemClock();
  // The drive's code for mode (0 read, 1 write); 0: usable.
  std::function<uint32_t(char16_t drive, int mode)> ProbeDrive;
  // Shows a drive dialog modally and returns the button that ended it.
  std::function<TssMDialogModalResult(TssMessageDialog&)> ExecuteDialog;
  // The plain message box of a refused protected target.
  std::function<void(const std::u16string& text, const std::u16string& title)> ShowMessage;
  std::unique_ptr<TssProgressWindow> Progress;
  std::u16string TopPath;  // the path the running operation was given

  int DriveDialog(const std::u16string& firstLine, const std::u16string& secondLine);
  void ShowProgress(TssProgressKind kind);
  bool Fail(uint32_t code, const std::u16string& file);
  uint32_t SearchAttributes() const;
  bool Has(TssFileAttr a) const { return Owner.Attribute.Contains(a); }

  // When path's folder part holds a wildcard: runs each on the path below every folder
  // that the wildcard component matches (in the search's order, stopping at the first
  // false) and returns true with result set. withAttributes limits the folders to those
  // that the Attribute setting lets the search see. False when the folder part has no
  // wildcard; then split is path split into its parts.
  bool ForEachWildFolder(const std::u16string& path, bool withAttributes,
                         const std::function<bool(const std::u16string&)>& each, ssfc::TSplitPath& split, bool& result);
  // The engines; each returns false with ErrorCode/ErrorFile set, and does not report.
  bool DeletePath(const std::u16string& path);
  bool DeleteIn(const std::u16string& folder, const std::u16string& mask, bool namesFolder);
  bool CopyPath(const std::u16string& src, const std::u16string& dst);
  bool CopyIn(const std::u16string& srcFolder, const std::u16string& srcMask, const std::u16string& dstFolder,
              const std::u16string& dstMask);
  bool CollectRest(const std::u16string& srcFolder, const std::u16string& srcMask, const std::u16string& dstFolder,
                   const std::u16string& dstMask, std::vector<std::u16string>& rest);
  bool MovePath(const std::u16string& path, const std::u16string& dstFolder);
  bool MoveIn(const std::u16string& folder, const std::u16string& mask, const std::u16string& dstFolder,
              bool namesFolder);
  bool RecyclePath(const std::u16string& path, const std::u16string& dayFolder);
  bool RemoveFolder(const std::u16string& folder);
  bool RefuseProtected(const std::u16string& folder, const std::u16string& mask);
  void PurgeRecycle(const std::u16string& root);
};

struct TssFileControlAccess {
  static TssFileControl::Impl& Of(TssFileControl& c) { return *c.FImpl; }
};

namespace ssfc {

bool HasWildcard(std::u16string_view s);

struct TSplitPath {
  std::u16string Folder;   // up to and including the last delimiter; may be empty
  std::u16string RawName;  // the name part as given
  std::u16string Name;     // the mask: "*.*" for an empty name, ".*" added to a wildcard without extension
  bool NamesFolder = false;
};
TSplitPath SplitPath(const std::u16string& path);

// The first folder component of folder (which ends with a delimiter) that holds a
// wildcard: base up to the delimiter before it, the component, and the folder part
// after it. False when no component has one.
bool SplitWildFolder(const std::u16string& folder, std::u16string& base, std::u16string& component,
                     std::u16string& rest);

// The destination name of source under a destination name part (see the header).
std::u16string MapName(const std::u16string& source, const std::u16string& pattern);

struct TProtectedFolders {
  std::vector<std::u16string> FixedRoots;  // with their delimiter ("C:\"): code 5
  std::vector<std::u16string> Folders;     // without a trailing delimiter: code 19
  std::vector<std::u16string> Trees;       // every folder below them: code 19
};
// 5 or 19 when the expanded target (folder + mask) may not be deleted, else 0.
uint32_t ProtectedTargetCode(const std::u16string& target, const TProtectedFolders& folders);

// The trash folder part for a source folder: "C:\a\b\" -> "C\a\b\", "\\srv\s\" ->
// "UNC\srv\s\", "/a/b/" -> "a/b/".
std::u16string RecycleSubPath(const std::u16string& fullFolder);

std::u16string ApplicationTitle();

// Platform parts.
uint32_t ProbeDriveCode(char16_t drive, int mode);
TProtectedFolders ProtectedFoldersFor(const std::u16string& target);
void ShowPlainMessage(TWindowHandle owner, const std::u16string& text, const std::u16string& title);
// The owner window's caption; empty without an owner.
std::u16string OwnerCaption(TWindowHandle owner);
// Null where there is no window (the host).
std::unique_ptr<TssProgressWindow> CreateProgressWindow(TWindowHandle owner, const TssFCDialog& options,
                                                        TssProgressKind kind);

}  // namespace ssfc
}  // namespace zrkq
