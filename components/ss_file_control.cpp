/*
 * Deletes, copies, moves and recycles files named by paths that may hold '*' and '?' in the name
 * and in folder components. Each public ss method clears the counters, records TopPath and hands a
 * worker to RunOperation, which validates arguments, runs drive checks with retry dialogs, shows a
 * progress window and reports failures through OnError. The Impl workers first expand wildcard
 * folder components recursively, then handle one folder plus mask in DeleteIn, CopyIn or MoveIn,
 * descending into subfolders only under a wildcard mask. FErrorCode, FErrorFile and FFileCount on
 * the owner are the shared state, written through Fail and the loops. Recycling copies into a
 * dated trash folder, deletes the sources, then purges old day folders.
 */
#include "components/ss_file_control.h"

#include <algorithm>
#include <cstdio>

#include "components/ss_file_control_impl.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace zrkq {

namespace ssfc {

// '*' and '?' are the only wildcard characters these routines recognise.
bool HasWildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

// Splits after the last delimiter, or after the drive colon of "C:name", keeping the delimiter in
// Folder. Name is the search mask: empty becomes "*.*", and a wildcard without a dot gains ".*",
// so "C:\a\*" gives Folder "C:\a\" and Name "*.*".
TSplitPath SplitPath(const std::u16string& path) {
  TSplitPath sp;
  size_t cut = std::u16string::npos;
  for (size_t i = path.size(); i-- > 0;) {
    // "C:name" is the name in the current folder of drive C.
    if (IsPathDelimiter(path[i]) || (i == 1 && path[i] == u':' && kPathDelim == u'\\')) {
      cut = i;
      break;
    }
  }
  sp.Folder = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
  sp.RawName = cut == std::u16string::npos ? path : path.substr(cut + 1);
  sp.Name = sp.RawName;
  // A trailing delimiter names the folder itself; delete and move then remove that folder after
  // its contents.
  sp.NamesFolder = sp.RawName.empty();
  if (sp.Name.empty()) sp.Name = u"*.*";
  else if (HasWildcard(sp.Name) && sp.Name.find(u'.') == std::u16string::npos)
    sp.Name += u".*";
  return sp;
}

// Finds the first folder component holding a wildcard; only components followed by a delimiter are
// checked. Example: "C:\d*\x\" gives base "C:\", component "d*" and rest "x\".
bool SplitWildFolder(const std::u16string& folder, std::u16string& base, std::u16string& component,
                     std::u16string& rest) {
  size_t start = 0;
  // The "?" of a long-path prefix ("\\?\C:\...") is no wildcard.
  if (kPathDelim == u'\\' && folder.size() >= 4 && IsPathDelimiter(folder[0]) && IsPathDelimiter(folder[1]) &&
      (folder[2] == u'?' || folder[2] == u'.') && IsPathDelimiter(folder[3]))
    start = 4;
  for (size_t i = start; i < folder.size(); ++i) {
    if (!IsPathDelimiter(folder[i])) continue;
    const std::u16string_view part(folder.data() + start, i - start);
    if (HasWildcard(part)) {
      base = folder.substr(0, start);
      component = std::u16string(part);
      rest = folder.substr(i + 1);
      return true;
    }
    start = i + 1;
  }
  return false;
}

namespace {

// One part (base name or extension) mapped position by position.
std::u16string MapPart(const std::u16string& source, const std::u16string& pattern) {
  // Literal pattern characters are copied and advance the position, '?' takes the source character
  // there (nothing past the end), '*' takes the rest. Example: "report" through "?e*_old" gives
  // "report_old".
  std::u16string out;
  size_t pos = 0;
  for (char16_t c : pattern) {
    if (c == u'*') {
      if (pos < source.size()) out += source.substr(pos);
      pos = source.size();
    } else if (c == u'?') {
      if (pos < source.size()) out += source[pos];
      ++pos;
    } else {
      out += c;
      ++pos;
    }
  }
  return out;
}

// Splits at the last dot; hasDot tells "name." (empty extension) apart from "name".
void SplitExtension(const std::u16string& name, std::u16string& base, std::u16string& ext, bool& hasDot) {
  const size_t dot = name.find_last_of(u'.');
  hasDot = dot != std::u16string::npos;
  base = hasDot ? name.substr(0, dot) : name;
  ext = hasDot ? name.substr(dot + 1) : std::u16string();
}

bool StartsText(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::u16string_view s, std::u16string_view suffix) {
  return s.size() >= suffix.size() && SameTextAscii(s.substr(s.size() - suffix.size()), suffix);
}

// At least one character is kept, so a lone delimiter survives.
std::u16string WithoutTrailingDelimiter(std::u16string s) {
  while (s.size() > 1 && IsPathDelimiter(s.back())) s.pop_back();
  return s;
}

}  // namespace

// A pattern without wildcards replaces the name outright; otherwise base and extension are mapped
// apart. Example: "a.txt" through "*.bak" gives "a.bak", through "*" gives "a".
std::u16string MapName(const std::u16string& source, const std::u16string& pattern) {
  if (!HasWildcard(pattern)) return pattern;
  std::u16string srcBase, srcExt, patBase, patExt;
  bool srcDot = false, patDot = false;
  SplitExtension(source, srcBase, srcExt, srcDot);
  SplitExtension(pattern, patBase, patExt, patDot);
  std::u16string name = MapPart(srcBase, patBase);
  const std::u16string ext = patDot ? MapPart(srcExt, patExt) : std::u16string();
  // An empty mapped extension adds no dot: "a" through "*.*" stays "a".
  if (!ext.empty()) name += u"." + ext;
  return name;
}

// The target is a folder plus mask, compared ASCII case-insensitively. A fixed root's "*.*" is
// access denied; a listed folder's own "*.*", or a "*.*" in or below a listed tree, is
// write-protected. Narrower masks such as "*.txt" pass.
uint32_t ProtectedTargetCode(const std::u16string& target, const TProtectedFolders& folders) {
  const std::u16string all = u"*.*";
  const std::u16string delimAll = std::u16string(1, kPathDelim) + all;
  for (const std::u16string& root : folders.FixedRoots)
    if (SameTextAscii(target, root + all)) return kErrorAccessDenied;
  for (const std::u16string& f : folders.Folders)
    if (!f.empty() && SameTextAscii(target, WithoutTrailingDelimiter(f) + delimAll)) return kErrorWriteProtect;
  for (const std::u16string& t : folders.Trees) {
    if (t.empty()) continue;
    if (StartsText(target, WithoutTrailingDelimiter(t) + kPathDelim) && EndsText(target, delimAll))
      return kErrorWriteProtect;
  }
  return kErrorSuccess;
}

// Example: "C:\a\b\" becomes "C\a\b\" and "\\srv\share\x\" becomes "UNC\srv\share\x\"; other paths
// only lose leading delimiters, so "/home/u/" becomes "home/u/".
std::u16string RecycleSubPath(const std::u16string& fullFolder) {
  std::u16string f = fullFolder;
  const std::u16string longPrefix = u"\\\\?\\";
  if (kPathDelim == u'\\' && f.compare(0, longPrefix.size(), longPrefix) == 0) f = f.substr(longPrefix.size());
  if (f.size() >= 2 && f[1] == u':') {
    std::u16string rest = f.substr(2);
    while (!rest.empty() && IsPathDelimiter(rest.front())) rest.erase(0, 1);
    return std::u16string(1, f[0]) + kPathDelim + rest;
  }
  if (kPathDelim == u'\\' && f.size() >= 2 && IsPathDelimiter(f[0]) && IsPathDelimiter(f[1]))
    return u"UNC" + std::u16string(1, kPathDelim) + f.substr(2);
  while (!f.empty() && IsPathDelimiter(f.front())) f.erase(0, 1);
  return f;
}

std::u16string ApplicationTitle() {
  const std::u16string name = ExtractFileName(ExecutablePath());
  return ChangeFileExt(name, u"");
}

}  // namespace ssfc

using namespace ssfc;

namespace {

// An entry is skipped when (attributes & ~search & kSpecial) is non-zero, that is, when it has any
// of these bits not asked for in Attribute.
constexpr uint32_t kSpecial = kFileAttributeHidden | kFileAttributeSystem | kFileAttributeDirectory;

// An empty folder stands for the current folder and counts as existing.
bool FolderExists(const std::u16string& folder) { return folder.empty() || DirectoryExists(folder); }

std::u16string WithDelimiter(const std::u16string& folder) {
  if (folder.empty() || IsPathDelimiter(folder.back())) return folder;
  return folder + kPathDelim;
}

// A drive root "C:\" and a lone delimiter keep their delimiter, since dropping it would change
// what the path names.
std::u16string WithoutDelimiter(std::u16string folder) {
  while (folder.size() > 1 && IsPathDelimiter(folder.back()) && !(folder.size() == 3 && folder[1] == u':'))
    folder.pop_back();
  return folder;
}

// The folder's absolute form with its delimiter; the current folder for an empty part.
std::u16string ExpandFolder(const std::u16string& folder) {
  return WithDelimiter(FullPathName(folder.empty() ? std::u16string(u".") : folder));
}

// Whether candidate (a source subfolder) is the destination folder or holds it: copying
// or moving it into itself would never end.
bool Contains(const std::u16string& candidate, const std::u16string& dstFolder) {
  // Both sides end in a delimiter, so "C:\ab" does not hold "C:\abc": "C:\ab\" is no prefix of
  // "C:\abc\".
  const std::u16string c = ExpandFolder(candidate), d = ExpandFolder(dstFolder);
  return d.size() >= c.size() && SameFileName(d.substr(0, c.size()), c);
}

// Last-write times in whole steps of two seconds, the resolution of the old file date.
uint64_t TwoSecondSteps(uint64_t fileTime) { return fileTime / 20000000u; }

// The modulo keeps each field to its width, so the name is always eight digits; PurgeRecycle
// relies on that to compare day names as strings.
std::u16string DayName(const TLocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.Year % 10000, t.Month % 100, t.Day % 100);
  return std::u16string(buf, buf + 8);
}

std::u16string DriveText(char16_t drive) {
  if (drive >= u'a' && drive <= u'z') drive = static_cast<char16_t>(drive - u'a' + u'A');
  return std::u16string(1, drive) + u": ";
}

}  // namespace

// ---- Impl -----------------------------------------------------------------------------

TssFileControl::Impl::Impl(TssFileControl& owner) : Owner(owner) {}

// Translates the Attribute set into file attribute bits for the skip tests.
uint32_t TssFileControl::Impl::SearchAttributes() const {
  uint32_t a = 0;
  if (Has(TssFileAttr::atReadOnly)) a |= kFileAttributeReadOnly;
  if (Has(TssFileAttr::atHidden)) a |= kFileAttributeHidden;
  if (Has(TssFileAttr::atSystem)) a |= kFileAttributeSystem;
  if (Has(TssFileAttr::atDirectory)) a |= kFileAttributeDirectory;
  return a;
}

// FErrorFile keeps the first failing file, while each later call overwrites the code; returning
// false lets callers write return Fail(...).
bool TssFileControl::Impl::Fail(uint32_t code, const std::u16string& file) {
  if (Owner.FErrorFile.empty()) Owner.FErrorFile = file;
  Owner.FErrorCode = code;
  return false;
}

// DrvCheck stops on 2 and probes again on 4; ExecuteDialog, when set, replaces showing the real
// dialog.
int TssFileControl::Impl::DriveDialog(const std::u16string& firstLine, const std::u16string& secondLine) {
  TssMessageDialog dlg(Owner.FOwner);
  dlg.Title = u"確認";
  dlg.IconType = TMsgDlgType::mtWarning;
  dlg.Buttons = {TssMDialogBtnKind::dbkRetry, TssMDialogBtnKind::dbkCancel};
  dlg.DefaultButton = TssMDialogBtnKind::dbkRetry;
  dlg.PosOption.SetScreenCenter(true);
  dlg.Msg = firstLine + u"\r" + secondLine;
  const TssMDialogModalResult r = ExecuteDialog ? ExecuteDialog(dlg) : dlg.Execute();
  // A dialog that could not be shown (no window: dmrNone) answers Cancel; taken as
  // Retry it would repeat the check for ever without anybody to stop it.
  return r == TssMDialogModalResult::dmrCancel || r == TssMDialogModalResult::dmrNone ? 2 : 4;
}

// Shown only when EnabledDialog is set; RunOperation drops it after the work.
void TssFileControl::Impl::ShowProgress(TssProgressKind kind) {
  if (Owner.EnabledDialog) Progress = CreateProgressWindow(Owner.FOwner, Owner.Dialog, kind);
}

// Returns true when the operation must stop. The error file is TopPath, the caller's path, set
// directly rather than through Fail.
bool TssFileControl::Impl::RefuseProtected(const std::u16string& folder, const std::u16string& mask) {
  const std::u16string expanded = ExpandFolder(folder);
  const uint32_t code = ProtectedTargetCode(expanded + mask, ProtectedFoldersFor(expanded + mask));
  if (code == kErrorSuccess) return false;
  if (ShowMessage)
    ShowMessage(WithoutTrailingDelimiter(expanded) + u"フォルダの削除に失敗しました。\r\n処理を中止します。",
                ApplicationTitle());
  Owner.FErrorCode = code;
  Owner.FErrorFile = TopPath;
  return true;
}

// A missing path or a non-folder counts as removed; the read-only bit is cleared before removal.
bool TssFileControl::Impl::RemoveFolder(const std::u16string& folder) {
  const std::u16string dir = WithoutDelimiter(folder);
  uint32_t attributes = 0;
  if (GetAttributesOf(dir, attributes) != kErrorSuccess || (attributes & kFileAttributeDirectory) == 0) return true;
  if (attributes & kFileAttributeReadOnly) {
    const uint32_t error = SetAttributesOf(dir, attributes & ~kFileAttributeReadOnly);
    if (error != kErrorSuccess) return Fail(error, dir);
  }
  uint32_t error = 0;
  if (!RemoveDirectoryAt(dir, error)) return Fail(error, dir);
  return true;
}

// Returns false when the folder part has no wildcard, leaving split for the caller's plain
// handling. Otherwise each matching subfolder gets a path with its name in place of the wildcard
// component, e.g. "C:\d*\x\*.log" with folder d1 gives "C:\d1\x\*.log"; further wildcards expand
// when each recurses. result turns false on a failed search or at the first failing call, which
// ends the loop.
bool TssFileControl::Impl::ForEachWildFolder(const std::u16string& path, bool withAttributes,
                                             const std::function<bool(const std::u16string&)>& each, TSplitPath& split,
                                             bool& result) {
  split = SplitPath(path);
  std::u16string base, component, rest;
  if (!SplitWildFolder(split.Folder, base, component, rest)) return false;
  std::vector<TFindEntry> dirs;
  if (const uint32_t error = FindEntries(base, component, dirs)) {
    result = Fail(error, base);
    return true;
  }
  const uint32_t search = SearchAttributes() | kFileAttributeDirectory;
  result = true;
  for (const TFindEntry& d : dirs) {
    // Without withAttributes, as in recycling, hidden and system subfolders take part too.
    if (!d.IsDirectory() || (withAttributes && (d.Attributes & ~search & kSpecial) != 0)) continue;
    std::u16string path = base;
    path += d.Name;
    path += kPathDelim;
    path += rest;
    path += split.RawName;
    if (!each(path)) {
      result = false;
      break;
    }
  }
  return true;
}

bool TssFileControl::Impl::DeletePath(const std::u16string& path) {
  TSplitPath sp;
  bool result = false;
  if (ForEachWildFolder(
          path, true, [&](const std::u16string& p) { return DeletePath(p); }, sp, result))
    return result;
  return DeleteIn(sp.Folder, sp.Name, sp.NamesFolder);
}

// A missing folder counts as success. Files lose their attributes before removal and each adds one
// to FFileCount. A plain name never touches a subfolder; a wildcard mask empties it with the same
// mask and removes it. With namesFolder the folder itself goes last.
bool TssFileControl::Impl::DeleteIn(const std::u16string& folder, const std::u16string& mask, bool namesFolder) {
  if (!FolderExists(folder)) return true;
  if (RefuseProtected(folder, mask)) return false;
  std::vector<TFindEntry> entries;
  if (const uint32_t error = FindEntries(folder, mask, entries)) return Fail(error, WithoutDelimiter(folder));
  const uint32_t search = SearchAttributes();
  const bool wild = HasWildcard(mask);
  for (const TFindEntry& e : entries) {
    // Hidden, system and folder entries take part only when asked for; read-only ones
    // are found always but touched only with atReadOnly.
    if ((e.Attributes & ~search & kSpecial) != 0) continue;
    if ((e.Attributes & kFileAttributeReadOnly) && !Has(TssFileAttr::atReadOnly)) continue;
    const std::u16string path = folder + e.Name;
    if (e.IsDirectory()) {
      if (!wild) continue;
      // The failure is recorded again for the subfolder; FErrorFile keeps the deeper file because
      // Fail fills only an empty name.
      if (!DeleteIn(path + kPathDelim, mask, false)) return Fail(Owner.FErrorCode, path);
      if (!RemoveFolder(path)) return false;
    } else {
      if (const uint32_t error = SetAttributesOf(path, kFileAttributeNormal)) return Fail(error, path);
      if (const uint32_t error = RemoveFile(path)) return Fail(error, path);
      ++Owner.FFileCount;
    }
    Clock->ProcessMessages();
  }
  return namesFolder ? RemoveFolder(folder) : true;
}

// Each matching source subfolder is copied to the destination folder, where a wildcard destination
// component is renamed from the matched name. Example: "C:\s*\a.txt" to "D:\*_bak\" with folder s1
// copies "C:\s1\a.txt" into "D:\s1_bak\".
bool TssFileControl::Impl::CopyPath(const std::u16string& src, const std::u16string& dst) {
  const TSplitPath s = SplitPath(src);
  const TSplitPath d = SplitPath(dst);
  std::u16string base, component, rest;
  if (SplitWildFolder(s.Folder, base, component, rest)) {
    std::vector<TFindEntry> dirs;
    if (const uint32_t error = FindEntries(base, component, dirs)) return Fail(error, base);
    const uint32_t search = SearchAttributes() | kFileAttributeDirectory;
    std::u16string dBase, dComponent, dRest;
    const bool dstWild = SplitWildFolder(d.Folder, dBase, dComponent, dRest);
    for (const TFindEntry& m : dirs) {
      if (!m.IsDirectory() || (m.Attributes & ~search & kSpecial) != 0) continue;
      // A destination without a wildcard gathers every matched subfolder's files in one folder.
      std::u16string dstPath = d.Folder;
      if (dstWild) {
        dstPath = dBase;
        dstPath += MapName(m.Name, dComponent);
        dstPath += kPathDelim;
        dstPath += dRest;
      }
      dstPath += d.RawName;
      std::u16string srcPath = base;
      srcPath += m.Name;
      srcPath += kPathDelim;
      srcPath += rest;
      srcPath += s.RawName;
      if (!CopyPath(srcPath, dstPath)) return false;
    }
    return true;
  }
  return CopyIn(s.Folder, s.Name, d.Folder, d.Name);
}

// Lists destination files that no source file maps onto. Example: sources a.txt and b.txt with
// mask "*.*" against a destination holding a.txt and c.txt give c.txt. A missing destination gives
// an empty list; a failed search returns false.
bool TssFileControl::Impl::CollectRest(const std::u16string& srcFolder, const std::u16string& srcMask,
                                       const std::u16string& dstFolder, const std::u16string& dstMask,
                                       std::vector<std::u16string>& rest) {
  rest.clear();
  if (!FolderExists(dstFolder)) return true;
  std::vector<TFindEntry> sources, targets;
  if (FindEntries(srcFolder, srcMask, sources) != kErrorSuccess) return false;
  if (FindEntries(dstFolder, dstMask, targets) != kErrorSuccess) return false;
  std::vector<std::u16string> mapped;
  for (const TFindEntry& s : sources)
    if (!s.IsDirectory()) mapped.push_back(MapName(s.Name, dstMask));
  const uint32_t search = SearchAttributes();
  for (const TFindEntry& t : targets) {
    if (t.IsDirectory() || (t.Attributes & ~search & kSpecial) != 0) continue;
    const bool counterpart =
        std::any_of(mapped.begin(), mapped.end(), [&](const std::u16string& m) { return SameFileName(m, t.Name); });
    if (!counterpart) rest.push_back(dstFolder + t.Name);
  }
  return true;
}

bool TssFileControl::Impl::CopyIn(const std::u16string& srcFolder, const std::u16string& srcMask,
                                  const std::u16string& dstFolder, const std::u16string& dstMask) {
  // cfAllFiles and cfRestFilesDelete copy missing files and newer ones, cfExistFiles only updates
  // files already there, cfNotExistFiles only adds missing ones; cmOverwrite makes every existing
  // file count as older.
  const TssCopyFiles mode = Owner.CopyFiles;
  std::vector<std::u16string> rest;
  if (mode == TssCopyFiles::cfRestFilesDelete && !CollectRest(srcFolder, srcMask, dstFolder, dstMask, rest))
    return Fail(kErrorNotSupported, std::u16string());
  // With no destination folder cfExistFiles has nothing to update and ends before searching.
  if (mode == TssCopyFiles::cfExistFiles && !FolderExists(dstFolder)) return true;

  std::vector<TFindEntry> entries;
  if (const uint32_t error = FindEntries(srcFolder, srcMask, entries)) return Fail(error, WithoutDelimiter(srcFolder));
  const uint32_t search = SearchAttributes();
  // Filtering first means a source holding only skipped entries creates no destination folder.
  std::erase_if(entries, [&](const TFindEntry& e) { return (e.Attributes & ~search & kSpecial) != 0; });
  if (entries.empty()) return true;
  if (!dstFolder.empty())
    if (const uint32_t error = CreateFolders(dstFolder)) return Fail(error, WithoutDelimiter(dstFolder));

  const bool wild = HasWildcard(srcMask);
  for (const TFindEntry& e : entries) {
    if ((e.Attributes & kFileAttributeReadOnly) && !Has(TssFileAttr::atReadOnly)) continue;
    const std::u16string srcPath = srcFolder + e.Name;
    const std::u16string dstPath = dstFolder + MapName(e.Name, dstMask);
    if (e.IsDirectory()) {
      // A plain name never descends, and a subfolder that is or holds the destination is skipped
      // so the copy cannot feed itself.
      if (!wild || Contains(srcPath, dstFolder)) continue;
      if (!DirectoryExists(dstPath)) {
        if (mode == TssCopyFiles::cfExistFiles) continue;
        if (const uint32_t error = CreateFolder(dstPath)) return Fail(error, dstPath);
        SetAttributesOf(dstPath, e.Attributes);  // a copy of the look; a refusal changes nothing that matters
      }
      if (!CopyIn(srcPath + kPathDelim, srcMask, dstPath + kPathDelim, dstMask)) return false;
    } else {
      TFileDetails existing;
      const bool exists = GetFileDetails(dstPath, existing) == kErrorSuccess;
      // Newer means a later two-second step: existing tick 40,000,000 and source tick 59,999,999
      // both give step 2, so the file is left alone.
      const bool newer = !exists || Owner.CopyMode == TssCopyMode::cmOverwrite ||
                         TwoSecondSteps(existing.LastWriteTime) < TwoSecondSteps(e.LastWriteTime);
      bool copy = false;
      switch (mode) {
        case TssCopyFiles::cfAllFiles:
        case TssCopyFiles::cfRestFilesDelete: copy = newer; break;
        case TssCopyFiles::cfExistFiles: copy = exists && newer; break;
        case TssCopyFiles::cfNotExistFiles: copy = !exists; break;
      }
      if (copy) {
        // The count includes a file whose copy then fails.
        ++Owner.FFileCount;
        // An existing target loses its attributes before being overwritten; the error names the
        // source file.
        if (exists)
          if (const uint32_t error = SetAttributesOf(dstPath, kFileAttributeNormal)) return Fail(error, srcPath);
        if (const uint32_t error = CopyFileOver(srcPath, dstPath)) return Fail(error, srcPath);
      }
    }
    Clock->ProcessMessages();
  }

  // Leftover files are deleted only after every copy above succeeded, since any failure returned
  // earlier.
  for (const std::u16string& r : rest) {
    uint32_t attributes = 0;
    if (GetAttributesOf(r, attributes) != kErrorSuccess) continue;  // gone meanwhile
    if ((attributes & kFileAttributeReadOnly) && !Has(TssFileAttr::atReadOnly)) continue;
    if (const uint32_t error = SetAttributesOf(r, kFileAttributeNormal)) return Fail(error, r);
    if (const uint32_t error = RemoveFile(r)) return Fail(error, r);
    Clock->ProcessMessages();
  }
  return true;
}

bool TssFileControl::Impl::MovePath(const std::u16string& path, const std::u16string& dstFolder) {
  TSplitPath sp;
  bool result = false;
  if (ForEachWildFolder(
          path, true, [&](const std::u16string& p) { return MovePath(p, dstFolder); }, sp, result))
    return result;
  return MoveIn(sp.Folder, sp.Name, dstFolder, sp.NamesFolder);
}

// A target file has its attributes cleared and is replaced; under a wildcard mask subfolders are
// recreated, emptied and then removed, so the source tree goes away.
bool TssFileControl::Impl::MoveIn(const std::u16string& folder, const std::u16string& mask,
                                  const std::u16string& dstFolder, bool namesFolder) {
  if (!FolderExists(folder)) return true;
  if (RefuseProtected(folder, mask)) return false;
  std::vector<TFindEntry> entries;
  if (const uint32_t error = FindEntries(folder, mask, entries)) return Fail(error, WithoutDelimiter(folder));
  const uint32_t search = SearchAttributes();
  std::erase_if(entries, [&](const TFindEntry& e) { return (e.Attributes & ~search & kSpecial) != 0; });
  if (!entries.empty())
    if (const uint32_t error = CreateFolders(dstFolder)) return Fail(error, WithoutDelimiter(dstFolder));
  const bool wild = HasWildcard(mask);
  for (const TFindEntry& e : entries) {
    if ((e.Attributes & kFileAttributeReadOnly) && !Has(TssFileAttr::atReadOnly)) continue;
    const std::u16string srcPath = folder + e.Name;
    // Names are kept; unlike CopyIn no destination mask is applied.
    const std::u16string dstPath = dstFolder + e.Name;
    if (e.IsDirectory()) {
      if (!wild || Contains(srcPath, dstFolder)) continue;
      if (!DirectoryExists(dstPath)) {
        if (const uint32_t error = CreateFolder(dstPath)) return Fail(error, dstPath);
        SetAttributesOf(dstPath, e.Attributes);
      }
      if (!MoveIn(srcPath + kPathDelim, mask, dstPath + kPathDelim, true)) return false;
    } else {
      uint32_t attributes = 0;
      if (GetAttributesOf(dstPath, attributes) == kErrorSuccess && (attributes & kFileAttributeDirectory) == 0)
        if (const uint32_t error = SetAttributesOf(dstPath, kFileAttributeNormal)) return Fail(error, srcPath);
      if (const uint32_t error = MoveFileOver(srcPath, dstPath)) return Fail(error, srcPath);
      ++Owner.FFileCount;
    }
    Clock->ProcessMessages();
  }
  return namesFolder ? RemoveFolder(folder) : true;
}

// Copy then delete: files land in the day folder under a path mirroring their absolute folder, and
// sources are deleted only after a complete copy. FFileCount is reset after the delete so it
// reports copied files only.
bool TssFileControl::Impl::RecyclePath(const std::u16string& path, const std::u16string& dayFolder) {
  TSplitPath sp;
  bool result = false;
  if (ForEachWildFolder(
          path, false, [&](const std::u16string& p) { return RecyclePath(p, dayFolder); }, sp, result))
    return result;
  if (!FolderExists(sp.Folder)) return true;
  // Refused before anything is copied, so that a refused source leaves no trash behind.
  if (RefuseProtected(sp.Folder, sp.Name)) return false;
  const std::u16string trash = dayFolder + RecycleSubPath(ExpandFolder(sp.Folder));
  // Mask "*.*" keeps each file's name in the trash.
  if (!CopyIn(sp.Folder, sp.Name, trash, u"*.*")) return false;
  const int copied = Owner.FFileCount;
  const bool ok = DeleteIn(sp.Folder, sp.Name, sp.NamesFolder);
  Owner.FFileCount = copied;
  return ok;
}

// Only directories named by exactly eight digits and ordered before the cutoff are deleted. The
// owner's error and count are restored afterwards, so a failed purge does not change the result of
// the recycle.
void TssFileControl::Impl::PurgeRecycle(const std::u16string& root) {
  const TLocalTime cutoffTime = AddMinutes(Clock->Now(), -kRecycleRetentionDays * 24 * 60);
  const std::u16string cutoff = DayName(cutoffTime);
  std::vector<TFindEntry> days;
  if (FindEntries(root, u"*", days) != kErrorSuccess) return;
  const uint32_t savedCode = Owner.FErrorCode;
  const std::u16string savedFile = Owner.FErrorFile;
  const int savedCount = Owner.FFileCount;
  for (const TFindEntry& d : days) {
    const bool dayName = d.Name.size() == 8 &&
                         std::all_of(d.Name.begin(), d.Name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    // Best effort: a day folder that cannot go now goes on a later call.
    if (d.IsDirectory() && dayName && d.Name < cutoff)
      DeleteIn(WithDelimiter(root) + d.Name + kPathDelim, u"*.*", true);
  }
  Owner.FErrorCode = savedCode;
  Owner.FErrorFile = savedFile;
  Owner.FFileCount = savedCount;
}

// ---- TssFileControl -------------------------------------------------------------------

TssFileControl::TssFileControl(TWindowHandle owner) : FImpl(std::make_unique<Impl>(*this)), FOwner(owner) {
  // Replaceable hooks; the defaults probe the real drive and show a plain message over the owner.
  FImpl->ProbeDrive = [](char16_t drive, int mode) { return ProbeDriveCode(drive, mode); };
  FImpl->ShowMessage = [owner](const std::u16string& text, const std::u16string& title) {
    ShowPlainMessage(owner, text, title);
  };
  // The owner's caption, or the executable's name when there is no owner.
  Dialog.Title = owner != 0 ? OwnerCaption(owner) : ApplicationTitle();
}

TssFileControl::~TssFileControl() = default;

// Each public operation starts from zero so the results describe that call only.
void TssFileControl::ResetCounters() {
  FFileCount = 0;
  FErrorCode = 0;
  FErrorFile.clear();
}

// The progress window is hidden before OnError runs.
void TssFileControl::ReportError() {
  if (FImpl->Progress) FImpl->Progress->Hide();
  if (OnError) OnError();
}

// Example: "D:\data" checks drive D; "data:x" has its colon at 2 and is not checked.
bool TssFileControl::RunDrvCheck(const std::u16string& path, int mode) {
  if (!EnableDrvCheck) return true;
  // Only "X:..." names a drive; UNC paths ("\\server\share") and relative paths do not.
  if (path.find(u':') != 1) return true;
  return DrvCheck(path[0], mode);
}

// Bad arguments fail with kErrorNotSupported; the read path is checked in mode 0 and the write
// path in mode 1. Any failure calls ReportError once, and the progress window is dropped after
// work returns.
bool TssFileControl::RunOperation(bool argumentsOk, const std::u16string& readPath, const std::u16string& writePath,
                                  bool copyAnimation, const std::function<bool()>& work) {
  if (!argumentsOk) {
    FErrorCode = kErrorNotSupported;
    ReportError();
    return false;
  }
  if (!RunDrvCheck(readPath, 0) || !RunDrvCheck(writePath, 1)) {
    ReportError();
    return false;
  }
  FImpl->ShowProgress(copyAnimation ? TssProgressKind::Copy : TssProgressKind::Delete);
  const bool ok = work();
  if (!ok) ReportError();
  FImpl->Progress.reset();
  return ok;
}

bool TssFileControl::ssDeleteFile(const std::u16string& sPath) {
  ResetCounters();
  // RefuseProtected reports this path when a protected folder stops the operation.
  FImpl->TopPath = sPath;
  // No read check: an empty path names no drive.
  return RunOperation(!sPath.empty(), std::u16string(), sPath, false, [&] { return FImpl->DeletePath(sPath); });
}

bool TssFileControl::ssCopyFile(const std::u16string& sSrc, const std::u16string& sDst) {
  ResetCounters();
  FImpl->TopPath = sSrc;
  // A folder source, ending in a delimiter, needs a folder destination.
  const bool argumentsOk =
      !sSrc.empty() && !sDst.empty() && !(SplitPath(sSrc).NamesFolder && !SplitPath(sDst).NamesFolder);
  return RunOperation(argumentsOk, sSrc, sDst, true, [&] { return FImpl->CopyPath(sSrc, sDst); });
}

bool TssFileControl::ssMoveFile(const std::u16string& sPath, const std::u16string& sDstFolder) {
  ResetCounters();
  FImpl->TopPath = sPath;
  // MoveIn appends names to the destination, so it gets a delimiter.
  return RunOperation(!sPath.empty() && !sDstFolder.empty(), sPath, sDstFolder, true,
                      [&] { return FImpl->MovePath(sPath, WithDelimiter(sDstFolder)); });
}

// The trash root is sRecyclePath without trailing delimiters, or "Recycle" under the company root;
// with neither, RunOperation fails with kErrorNotSupported. Attribute, CopyFiles and CopyMode are
// overridden for the run and put back after RunOperation returns.
bool TssFileControl::ssRecycleDelete(const std::u16string& sSrc, const std::u16string& sRecyclePath) {
  ResetCounters();
  FImpl->TopPath = sSrc;
  const std::u16string companyRoot = TssCommonFolder::CompanyRoot();
  const std::u16string root = !sRecyclePath.empty() ? WithoutDelimiter(sRecyclePath)
                              : companyRoot.empty() ? std::u16string()
                                                    : WithDelimiter(companyRoot) + u"Recycle";
  FRecycleRootPath = root;
  // Everything goes to the trash, replacing what an earlier call of the day put there.
  const TssFileType savedAttribute = Attribute;
  const TssCopyFiles savedCopyFiles = CopyFiles;
  const TssCopyMode savedCopyMode = CopyMode;
  Attribute = {TssFileAttr::atReadOnly, TssFileAttr::atHidden, TssFileAttr::atSystem, TssFileAttr::atDirectory};
  CopyFiles = TssCopyFiles::cfAllFiles;
  CopyMode = TssCopyMode::cmOverwrite;
  const bool ok = RunOperation(!sSrc.empty() && !root.empty(), sSrc, root, true, [&] {
    // One folder per day under the root; the purge runs only after a successful recycle.
    const std::u16string dayFolder = WithDelimiter(root) + DayName(FImpl->Clock->Now()) + kPathDelim;
    const bool recycled = FImpl->RecyclePath(sSrc, dayFolder);
    if (recycled) FImpl->PurgeRecycle(root);
    return recycled;
  });
  Attribute = savedAttribute;
  CopyFiles = savedCopyFiles;
  CopyMode = savedCopyMode;
  return ok;
}

// Probes until success or a cancel; any answer but 2 probes again. Mode 0 is the read check, for
// which refusals of access or writing pass. On cancel the probe code becomes FErrorCode.
bool TssFileControl::DrvCheck(char16_t drive, int mode) {
  if (drive >= u'a' && drive <= u'z') drive = static_cast<char16_t>(drive - u'a' + u'A');
  for (;;) {
    const uint32_t code = FImpl->ProbeDrive(drive, mode);
    if (code == kErrorSuccess) return true;
    int answer;
    switch (code) {
      case kErrorAccessDenied:
      case kErrorWriteProtect:
      case 65:                       // network access denied
        if (mode == 0) return true;  // reading is still possible
        answer = DrvProtectedDlg(drive);
        break;
      case kErrorNotReady: answer = DrvNotReadyDlg(drive); break;
      case 31: answer = DrvNotFormatDlg(drive); break;  // device failure: not formatted
      default: answer = DrvErrorDlg(drive); break;
    }
    if (answer == 2) {
      FErrorCode = code;
      return false;
    }
  }
}

// The raw write-mode probe code, with no dialog or retry.
uint32_t TssFileControl::DrvStatus(char16_t drive) {
  if (drive >= u'a' && drive <= u'z') drive = static_cast<char16_t>(drive - u'a' + u'A');
  return FImpl->ProbeDrive(drive, 1);
}

// Each drive dialog returns DriveDialog's 2 for cancel or 4 for retry, which DrvCheck interprets.
int TssFileControl::DrvNotReadyDlg(char16_t drive) {
  return FImpl->DriveDialog(u"装置 " + DriveText(drive) + u"の準備が出来ていません", u"確認してください");
}

int TssFileControl::DrvProtectedDlg(char16_t drive) {
  return FImpl->DriveDialog(u"装置 " + DriveText(drive) + u"に書き込みが出来ません", u"書き込み可の状態にしてください");
}

int TssFileControl::DrvNotFormatDlg(char16_t drive) {
  return FImpl->DriveDialog(u"装置 " + DriveText(drive) + u"はフォーマットされていません", u"確認してください");
}

int TssFileControl::DrvErrorDlg(char16_t drive) {
  return FImpl->DriveDialog(u"装置 " + DriveText(drive) + u"のエラーです", u"確認してください");
}

}  // namespace zrkq
