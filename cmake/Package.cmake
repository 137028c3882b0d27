# The Debian package of zrkqadmin for Linux users (make deb, from the host-release preset):
# the program in /usr/bin and a manual page made from its --help by help2man. Nothing
# else of the build is installed.
install(TARGETS zrkqadmin RUNTIME DESTINATION bin COMPONENT zrkqadmin)
# The package needs zrkqadmin and its page (make deb builds them), not the whole tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

find_program(ZRKQ_HELP2MAN help2man)
find_program(ZRKQ_GZIP gzip)
set(ZRKQ_MANPAGE ${CMAKE_BINARY_DIR}/man/zrkqadmin.1.gz)
if(ZRKQ_HELP2MAN AND ZRKQ_GZIP)
  # gzip -n: no name or time stamp in the compressed page.
  add_custom_command(
    OUTPUT ${ZRKQ_MANPAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZRKQ_HELP2MAN} --no-info --section=1 "--name=support and provisioning tool of ZRKQConfirmConnect"
            --output=${CMAKE_BINARY_DIR}/man/zrkqadmin.1 $<TARGET_FILE:zrkqadmin>
    COMMAND ${ZRKQ_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/zrkqadmin.1
    DEPENDS zrkqadmin
    VERBATIM)
else()
  add_custom_command(
    OUTPUT ${ZRKQ_MANPAGE}
    COMMAND ${CMAKE_COMMAND} -E echo "the manual page needs help2man and gzip (make deps installs them)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
add_custom_target(zrkq_manpage DEPENDS ${ZRKQ_MANPAGE})
install(FILES ${ZRKQ_MANPAGE} DESTINATION share/man/man1 COMPONENT zrkqadmin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrkqadmin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${ZRKQ_COMPANY_NAME})
set(CPACK_PACKAGE_CONTACT "${ZRKQ_COMPANY_NAME} support")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Support and provisioning tool of ZRKQConfirmConnect")
set(CPACK_PACKAGE_DESCRIPTION
    "zrkqadmin decodes the tool's logs and encrypted files, writes and checks its settings\nfiles, and diagnoses an install folder copied from a workstation.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL zrkqadmin)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the libraries it links (OpenSSL, the C and C++ runtimes)
# libcurl is loaded (dlopen of libcurl.so.4) by the commands that talk to the service, so
# dpkg-shlibdeps does not see it: declared here. 7.85.0 is the first with
# CURLOPT_PROTOCOLS_STR, which keeps the transport to http and https.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
include(CPack)
