# Desktop integration (icons, menu entry, software-centre metadata) and the Debian package.
# Everything here goes with the program; the developer tools install under their own component.

set(_corvane_icons ${PROJECT_SOURCE_DIR}/resources/icons)
foreach(_size 16 32 48)
  install(FILES ${_corvane_icons}/corvane-register-${_size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
    RENAME corvane-register.png)
endforeach()
install(FILES ${_corvane_icons}/corvane-register.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.corvane.register.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.corvane.register.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the changelog go compressed as Debian wants them: gzip -9, no name or time
# in the header, so the same sources always give the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/packaging/corvane-register.1.in
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/corvane-register.1 @ONLY)
set(_corvane_gzipped)
foreach(_doc ${CMAKE_CURRENT_BINARY_DIR}/packaging/corvane-register.1 ${PROJECT_SOURCE_DIR}/packaging/changelog)
  get_filename_component(_name ${_doc} NAME)
  set(_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/${_name}.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND gzip -9nc ${_doc} > ${_gz}
    DEPENDS ${_doc} VERBATIM)
  list(APPEND _corvane_gzipped ${_gz})
endforeach()
add_custom_target(corvane_package_docs ALL DEPENDS ${_corvane_gzipped})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/corvane-register.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvane-register.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME corvane-register)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CORVANE_PACKAGE_MAINTAINER "Corvane <support@corvane.com>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-register)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Registration form for Corvane software products")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as dh_strip does it, in strip-binaries.cmake, so the compiler's notes go too.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip-binaries.cmake)
set(CPACK_CORVANE_STRIP ${CMAKE_STRIP})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Registers a Corvane software product with Corvane, over the Internet or by a
printed form to fax. The entries are kept for the next start.

The package brings the Liberation Sans font, whose metrics the window is laid
out for. It recommends libproxy's plugins, through which the program follows
the proxy set in GNOME's or KDE's settings or by a PAC script; without them it
follows only the http_proxy, https_proxy and no_proxy environment variables.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Depends and Recommends are kept in packaging/relations, which scripts/debian-cache reads too.
set(_corvane_relations ${PROJECT_SOURCE_DIR}/packaging/relations)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_corvane_relations})
file(READ ${_corvane_relations} _corvane_relations_text)
string(REGEX REPLACE "(^|\n)#[^\n]*" "\\1" _corvane_relations_text "${_corvane_relations_text}")
string(REGEX REPLACE "\n[ \t]+" " " _corvane_relations_text "${_corvane_relations_text}")
foreach(_field Libraries Depends Recommends)
  if(NOT _corvane_relations_text MATCHES "(^|\n)${_field}:[ \t]*([^\n]*)")
    message(FATAL_ERROR "packaging/relations has no ${_field} field")
  endif()
  string(STRIP "${CMAKE_MATCH_2}" _corvane_${_field})
endforeach()

find_program(CORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(CORVANE_DPKG_SHLIBDEPS)
if(CORVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_corvane_Depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_corvane_Libraries}, ${_corvane_Depends}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${_corvane_Recommends}")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/;/\\\\.cache/")

include(CPack)

if(CORVANE_BUILD_TESTS)
  # Builds the package as scripts/package does, in a folder of its own beside this build, with the
  # same compiler, then checks it, installs it in a scratch root and starts it.
  set(_corvane_package_options -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND _corvane_package_options -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  if(CMAKE_C_COMPILER_LAUNCHER)
    list(APPEND _corvane_package_options -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
  endif()
  add_test(NAME packaging
    COMMAND ${CORVANE_TEST_GUARD} -- bash ${PROJECT_SOURCE_DIR}/packaging/tests/check-package.sh
            ${CMAKE_BINARY_DIR}/package ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${_corvane_package_options})
  # It compiles the whole program again: it runs alone rather than starve the tests that wait on time-outs.
  set_tests_properties(packaging PROPERTIES LABELS package TIMEOUT 1200 RUN_SERIAL TRUE)
endif()
