// The host's side of the file control: no drive letters, no windows. See the header for
// what the host build leaves out.
#include "components/ss_file_control.h"
#include "components/ss_file_control_impl.h"
#include "platform/file.h"

namespace zrkq {

std::u16string TssCommonFolder::CompanyRoot() { return u"/var/lib/morvane"; }
std::u16string TssCommonFolder::CommonData() { return u"/var/lib/morvane/common"; }
std::u16string TssCommonFolder::CommonProgram() { return u"/opt/morvane/common"; }

namespace ssfc {

// Nothing on the host answers to a drive letter: every drive is usable.
uint32_t ProbeDriveCode(char16_t, int) { return kErrorSuccess; }

TProtectedFolders ProtectedFoldersFor(const std::u16string&) {
  TProtectedFolders p;
  p.FixedRoots = {u"/"};
  p.Folders = {u"/bin",  u"/boot", u"/dev", u"/etc",  u"/home", u"/lib", u"/lib32", u"/lib64", u"/opt",
               u"/proc", u"/root", u"/run", u"/sbin", u"/srv",  u"/sys", u"/usr",   u"/var"};
  if (const std::u16string home = GetEnvironmentValue(u"HOME"); !home.empty() && home != u"/")
    p.Folders.push_back(home);
  p.Folders.push_back(TssCommonFolder::CompanyRoot());
  p.Folders.push_back(TssCommonFolder::CommonData());
  p.Folders.push_back(TssCommonFolder::CommonProgram());
  p.Trees = {u"/usr", u"/etc", u"/boot", u"/proc", u"/sys", u"/dev"};
  return p;
}

// No message box on the host: the refusal is reported through ErrorCode alone.
void ShowPlainMessage(TWindowHandle, const std::u16string&, const std::u16string&) {}

std::u16string OwnerCaption(TWindowHandle) { return {}; }

std::unique_ptr<TssProgressWindow> CreateProgressWindow(TWindowHandle, const TssFCDialog&, TssProgressKind) {
  return nullptr;
}

}  // namespace ssfc
}  // namespace zrkq
