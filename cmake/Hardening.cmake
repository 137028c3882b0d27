# Build hardening of the Windows programs that ship (Windows builds only).
#
# ASLR and DEP: the toolchain's linker (binutils 2.40) marks every image DYNAMIC_BASE and
# NX_COMPAT, and x86_64 images HIGH_ENTROPY_VA, and keeps their base relocations.
#
# The product's code (the folders between zrkq_begin_hardened_code and
# zrkq_end_hardened_code in CMakeLists.txt; the tests and GoogleTest are built as before)
# is compiled with
#   -fstack-protector-strong  a guard in every frame with an array or an address-taken
#                             local (guard value and failure: platform/stack_guard_win32.cpp)
#   -D_FORTIFY_SOURCE=2       the checked memcpy/strcpy/sprintf... of MinGW-w64's headers
#                             (Debian 12: mingw-w64 10; the checks come from GCC's libssp,
#                             which the driver links with -fstack-protector-strong)
#
# zrkq_shipped_program(target): the program is stripped after each link (no COFF symbol
# table, no debug sections), so that the install layout, the MSI and the tests all take
# the stripped file. Its symbols are kept beside it in the build folder as
# <program>.exe.debug (objcopy --only-keep-debug); both carry the same build id
# (-Wl,--build-id: a CodeView record in the debug directory, shown by objdump -p), which
# tells support which symbols belong to a program they were sent. No .gnu_debuglink: its
# name is longer than 8 characters and would bring back a string table.
# tests/check_pe.py checks all of it for the three programs.
if(NOT WIN32)
  function(zrkq_begin_hardened_code)
  endfunction()
  function(zrkq_end_hardened_code)
  endfunction()
  function(zrkq_shipped_program target)
  endfunction()
  return()
endif()

get_filename_component(_zrkq_cxx_name ${CMAKE_CXX_COMPILER} NAME)
string(REGEX REPLACE "-g\\+\\+.*$" "" _zrkq_triplet ${_zrkq_cxx_name})
find_program(ZRKQ_OBJCOPY NAMES ${_zrkq_triplet}-objcopy REQUIRED)

macro(zrkq_begin_hardened_code)
  get_directory_property(_zrkq_plain_options COMPILE_OPTIONS)
  get_directory_property(_zrkq_plain_definitions COMPILE_DEFINITIONS)
  add_compile_options(-fstack-protector-strong)
  add_compile_definitions(_FORTIFY_SOURCE=2)
endmacro()

macro(zrkq_end_hardened_code)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_zrkq_plain_options}"
                                      COMPILE_DEFINITIONS "${_zrkq_plain_definitions}")
endmacro()

# Every program links hardened code, so every link gets libssp's checked functions.
add_link_options(-fstack-protector-strong)

function(zrkq_shipped_program target)
  # The guard of platform/stack_guard_win32.cpp, not libssp's (C names of i686 carry a
  # leading underscore).
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(guard ___stack_chk_guard)
  else()
    set(guard __stack_chk_guard)
  endif()
  target_link_options(${target} PRIVATE -Wl,--build-id -Wl,--undefined=${guard})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${ZRKQ_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${ZRKQ_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
    COMMENT "Stripping ${target} (its symbols go to the .debug file beside it)"
    VERBATIM)
endfunction()
