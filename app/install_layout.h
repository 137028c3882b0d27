// The files and folders the tool keeps in its program folder, by name: the settings file
// it reads and the logs it writes. zrkqadmin reads the same ones.
#pragma once

namespace zrkq {

inline constexpr char16_t kSettingsFileName[] = u"Setting.ini";
// The application log folder, its log and the log's backup.
inline constexpr char16_t kLogFolderName[] = u"ErrorLog";
inline constexpr char16_t kLogFileName[] = u"ZRKQConnect.log";
inline constexpr char16_t kLogBackupName[] = u"ZR3CLDError.old";
// The output of the route commands of the route repair.
inline constexpr char16_t kRouteLogFolderName[] = u"RouteLog";

}  // namespace zrkq
