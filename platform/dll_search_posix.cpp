/*
 * The host has no DLL search order to restrict, so this always reports success.
 */
#include "platform/dll_search.h"

namespace zrkq {

bool RestrictDllSearchToSystemFolder() { return true; }

}  // namespace zrkq
