// The parts of the folder judgement that every platform shares.
#include "platform/folder_trust.h"

namespace zrkq {

TFolderTrust JudgeUnixFolderMode(unsigned ownerUid, unsigned mode, unsigned processUid) {
  constexpr unsigned kDirectory = 0040000, kTypeMask = 0170000, kGroupOrOtherWrite = 0022;
  if ((mode & kTypeMask) != kDirectory) return TFolderTrust::Missing;
  if (ownerUid != 0 && ownerUid != processUid) return TFolderTrust::ForeignOwner;
  // Group or other write permission: the sticky bit (/tmp) limits deletion only, anyone
  // may still add files, so it does not help.
  if ((mode & kGroupOrOtherWrite) != 0) return TFolderTrust::WritableByOthers;
  return TFolderTrust::Trusted;
}

std::u16string FolderTrustText(TFolderTrust trust) {
  switch (trust) {
    case TFolderTrust::Trusted: return u"管理者だけが変更できるフォルダです";
    case TFolderTrust::Missing: return u"フォルダがありません";
    case TFolderTrust::Link: return u"フォルダまたは上位のフォルダがリンクです";
    case TFolderTrust::ForeignOwner: return u"フォルダの所有者が管理者ではありません";
    case TFolderTrust::WritableByOthers: return u"管理者以外のユーザーが書き込めるフォルダです";
    case TFolderTrust::Unreadable: return u"フォルダのアクセス権を読み取れません";
  }
  return {};
}

std::u16string UntrustedFolderText(const std::u16string& path, TFolderTrust trust) {
  return u"信頼できないフォルダです  Path = " + path + u", Reason = " + FolderTrustText(trust);
}

}  // namespace zrkq
