# The install layout: the folder as the installer lays it out, defined here once and
# written by every build into build/<preset>/stage (target zrkq_stage). The demo, the
# end-to-end tests and the dial tests take the programs and phonebooks from it; an
# installer packs the win32 build's stage, which is the shipping one:
#
#   ZRKQConfirmConnect.exe    the tool (i686 in the win32 build; its x86_64 twin in win64)
#   ZRCON64\ZRCON64.exe       the dial helper (always x86_64)
#   zrkqadmin.exe             the support CLI (the build's own: i686 in the win32 build)
#   CON7\ZRCON7  CON7\KQCON7  the phonebooks, encrypted with the phonebook key at build
#   CONV\ZRCONV  CONV\KQCONV  time from the templates in data/phonebooks
#   RouteLog\                 empty
#
# zrkq_install_layout(DESTINATION dir ADMIN command... [TOOL file] [HELPER file]
#                     [DEPENDS target-or-file...] [REQUIRE file... HINT text])
#   ADMIN    the zrkqadmin command line that encrypts the phonebooks
#   TOOL     the tool's executable, copied in (the host build has none: phonebooks only)
#   HELPER   the helper's executable, copied in
#   SUPPORT  zrkqadmin's executable, copied in
#   DEPENDS  what the copies and the encryption wait for
#   REQUIRE  files of another build that the layout takes; a build without them stops
#            with a message naming the missing file and HINT (what to build first)
#
# Run as a script (cmake -DFILES=a|b -DHINT=... -P InstallLayout.cmake) it is that check.
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" FILES "${FILES}")
  foreach(f IN LISTS FILES)
    if(NOT EXISTS "${f}")
      message(FATAL_ERROR "${f} is missing: ${HINT}")
    endif()
  endforeach()
  return()
endif()

set(ZRKQ_INSTALL_LAYOUT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# A custom target that stops the build with a clear message when a file of another build
# is missing (make's own "No rule to make target" would name no cause).
function(zrkq_require_files target hint)
  list(JOIN ARGN "|" files)
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files}" "-DHINT=${hint}" -P ${ZRKQ_INSTALL_LAYOUT_SCRIPT}
    VERBATIM)
endfunction()

function(zrkq_install_layout)
  cmake_parse_arguments(L "" "DESTINATION;TOOL;HELPER;SUPPORT;HINT" "ADMIN;DEPENDS;REQUIRE" ${ARGN})
  set(dest ${L_DESTINATION})
  set(outputs)
  foreach(book ZRCON7 ZRCONV KQCON7 KQCONV)
    string(REGEX REPLACE "^(ZR|KQ)CON" "" generation ${book})
    set(out ${dest}/CON${generation}/${book})
    set(template ${CMAKE_SOURCE_DIR}/data/phonebooks/${book}.pbk.txt)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}/CON${generation}
      COMMAND ${L_ADMIN} encrypt-file --key-name phonebook ${template} ${out}
      DEPENDS ${template} ${L_DEPENDS}
      COMMENT "Encrypting phonebook ${book}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  foreach(part TOOL HELPER SUPPORT)
    if(NOT L_${part})
      continue()
    endif()
    if(part STREQUAL TOOL)
      set(out ${dest}/ZRKQConfirmConnect.exe)
    elseif(part STREQUAL SUPPORT)
      set(out ${dest}/zrkqadmin.exe)
    else()
      set(out ${dest}/ZRCON64/ZRCON64.exe)
    endif()
    get_filename_component(dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${L_${part}} ${out}
      DEPENDS ${L_${part}} ${L_DEPENDS}
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(zrkq_stage ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}/RouteLog
    DEPENDS ${outputs}
    VERBATIM)
  if(L_REQUIRE)
    zrkq_require_files(zrkq_stage_inputs "${L_HINT}" ${L_REQUIRE})
    add_dependencies(zrkq_stage zrkq_stage_inputs)
  endif()
endfunction()
