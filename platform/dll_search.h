// Where the programs look for the DLLs that they load by name.
//
// The tool runs elevated and the helper with its rights; both start from folders that
// an unelevated user may be able to write to, and so may be the current folder. The
// first thing either program does is to narrow the DLL search of the whole process to
// the system folder, before any delay-loaded import or LoadLibrary call can look
// elsewhere (the static imports are known DLLs only; cmake/DelayLoad.cmake).
//
// The delay-loaded imports do not depend on that search at all: on Windows the same
// object installs the delay-load helper's notification hook (__pfnDliNotifyHook2), which
// loads each of them by its full path in the system folder (one that the program's
// manifest redirects to the side-by-side store, comctl32 6, through that redirection),
// and a library that cannot be loaded so is the helper's usual failure, never a search
// by name. Every program that calls RestrictDllSearchToSystemFolder links the hook.
#pragma once

namespace zrkq {

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32). True when the search is the
// system folder alone. Where the function is missing (Windows 7 without KB2533623) the
// current folder is at least taken out of the search (SetDllDirectoryW(L"")) and the
// result is false. Does nothing and returns true off Windows.
bool RestrictDllSearchToSystemFolder();

}  // namespace zrkq
