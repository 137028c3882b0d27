# The project's version (project(... VERSION) in the top CMakeLists.txt) for everything
# that shows one: zrkqadmin --version (generated/zrkq_version.h) and the version
# resource of each Windows program (zrkq_version_resource below).
set(ZRKQ_VERSION ${PROJECT_VERSION})
set(ZRKQ_PRODUCT_NAME "ZRKQConfirmConnect")
set(ZRKQ_COMPANY_NAME "Morvane")
# Fixed rather than the build date: the same sources build the same programs.
set(ZRKQ_COPYRIGHT "Copyright (C) 2026 Morvane")
set(ZRKQ_COPYRIGHT_JA "Copyright © 2026 Morvane")
set(ZRKQ_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)
# Which build this is, for zrkqadmin --version: "release" (optimised, no sanitizers, as the
# Windows programs and the Debian package are built) or the debug and instrumented ones.
string(TOLOWER "${CMAKE_BUILD_TYPE}" build_type)
if(build_type MATCHES "^(release|relwithdebinfo|minsizerel)$")
  set(ZRKQ_BUILD_KIND "release")
else()
  set(ZRKQ_BUILD_KIND "debug")
endif()
if(ZRKQ_SANITIZE)
  string(APPEND ZRKQ_BUILD_KIND "+sanitizers")
endif()
if(ZRKQ_TSAN)
  string(APPEND ZRKQ_BUILD_KIND "+threadsanitizer")
endif()
if(ZRKQ_FUZZ)
  string(APPEND ZRKQ_BUILD_KIND "+fuzzer")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/zrkq_version.h @ONLY)

# zrkq_version_resource(TARGET DESCRIPTION "English" DESCRIPTION_JA "日本語" [ICON file.ico])
# adds a version resource to a Windows program: file and product version, product and
# company name, description and copyright, in a Japanese and an English block. ICON
# also gives the program its application icon (the first icon resource, as Explorer
# and shortcuts show it). The manifest stays in the program's own resource script.
function(zrkq_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;DESCRIPTION_JA;ICON" "")
  set(ZRKQ_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(ZRKQ_RC_FILE_NAME "${target}.exe")
  set(ZRKQ_RC_INTERNAL_NAME "${target}")
  set(ZRKQ_RC_DESCRIPTION "${arg_DESCRIPTION}")
  set(ZRKQ_RC_DESCRIPTION_JA "${arg_DESCRIPTION_JA}")
  set(ZRKQ_RC_ICON "")
  if(arg_ICON)
    set(ZRKQ_RC_ICON "1 ICON \"${arg_ICON}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${ZRKQ_VERSION_RC_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(arg_ICON)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${arg_ICON})
  endif()
endfunction()
