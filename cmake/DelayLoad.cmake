# System libraries that Windows does not protect as known DLLs, bound as delay-loaded
# imports (Windows builds only).
#
# The loader resolves a program's static imports before its first instruction, and for
# a DLL that is not in the KnownDLLs list it looks in the program's own folder first.
# The tool runs elevated from a folder that may be writable, and its helper is started
# from a folder beside it, so a planted bcrypt.dll or winhttp.dll there would run with
# their rights (version.dll is a favourite for the same reason: zrkqadmin reads version
# resources with it). Delay-loaded, these libraries are loaded at their first call through
# LoadLibrary, after the program's entry has restricted the search to the system folder
# (SetDefaultDllDirectories, platform/dll_search.h). What stays a static import is
# kernel32, user32, gdi32, advapi32, shell32, ole32, ws2_32 and msvcrt, all known DLLs.
#
# GNU ld 2.40 has no --delayload option (MSVC's /DEPENDENTLOADFLAG has no MinGW
# equivalent either); dlltool makes a delay-import library from a .def file, which is
# taken here from the export names of the toolchain's own import library. A target named
# like the system library stands in for it, so every target_link_libraries(... bcrypt)
# of the tree links the delay-import library and the toolchain's delay-load helper.
if(NOT WIN32)
  return()
endif()

set(ZRKQ_DELAY_LOADED bcrypt winhttp iphlpapi comctl32 uxtheme version)

get_filename_component(_zrkq_cxx_name ${CMAKE_CXX_COMPILER} NAME)
string(REGEX REPLACE "-g\\+\\+.*$" "" _zrkq_triplet ${_zrkq_cxx_name})
find_program(ZRKQ_DLLTOOL NAMES ${_zrkq_triplet}-dlltool REQUIRED)
find_program(ZRKQ_NM NAMES ${_zrkq_triplet}-nm REQUIRED)
set(_zrkq_delay_dir ${CMAKE_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${_zrkq_delay_dir})

foreach(_lib IN LISTS ZRKQ_DELAY_LOADED)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${_lib}.a
                  OUTPUT_VARIABLE _import OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${ZRKQ_NM} -g --defined-only ${_import}
                  OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
  # The functions of the import library: "T name" (x86_64) or "T _name@n" (i686).
  string(REGEX MATCHALL "[0-9a-fA-F]+ T [^\r\n]+" _lines "${_symbols}")
  set(_exports)
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" _name "${_line}")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(REGEX REPLACE "^_" "" _name "${_name}")
    endif()
    list(APPEND _exports "${_name}")
  endforeach()
  list(REMOVE_DUPLICATES _exports)
  list(JOIN _exports "\n" _body)
  set(_def ${_zrkq_delay_dir}/${_lib}.def)
  file(WRITE ${_def} "LIBRARY ${_lib}.dll\nEXPORTS\n${_body}\n")
  set(_delaylib ${_zrkq_delay_dir}/libzrkq_delay_${_lib}.a)
  set(_kill_at)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_kill_at --kill-at)  # stdcall: the DLL exports the names without @n
  endif()
  execute_process(COMMAND ${ZRKQ_DLLTOOL} ${_kill_at} --input-def ${_def} --dllname ${_lib}.dll
                          --output-delaylib ${_delaylib}
                  COMMAND_ERROR_IS_FATAL ANY)
  add_library(${_lib} INTERFACE)
  target_link_libraries(${_lib} INTERFACE ${_delaylib} delayimp)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # i686 ld drops the jump stub (.text) of an import-library member whose function is
    # only called through its __imp_ pointer, as every dllimport call is; in a delay-import
    # library that stub is the lazy binder, and the pointer is then left 0 (a jump to 0 at
    # the first call of InitCommonControlsEx). Naming every stub as undefined keeps them.
    set(_keep ${_zrkq_delay_dir}/${_lib}.keep)
    list(TRANSFORM _exports PREPEND "-u _" OUTPUT_VARIABLE _keep_lines)
    list(JOIN _keep_lines "\n" _keep_body)
    file(WRITE ${_keep} "${_keep_body}\n")
    target_link_options(${_lib} INTERFACE "-Wl,@${_keep}")
  endif()
endforeach()
