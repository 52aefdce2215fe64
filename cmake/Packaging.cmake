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

set(CORVANE_PACKAGE_MAINTAINER "Corvane <support@corvane.com>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-register)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Registration form for Corvane software products")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Registers a Corvane software product with Corvane, over the Internet or by a
printed form to fax. The entries are kept for the next start.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The window-system plugins are loaded at run time, so no library scan finds them.
find_program(CORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(CORVANE_DPKG_SHLIBDEPS)
if(CORVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6widgets6, libqt6network6, libqt6printsupport6, libqt6gui6, libqt6core6, qt6-qpa-plugins")
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/;/\\\\.cache/")

include(CPack)

if(CORVANE_BUILD_TESTS)
  # Installs, validates, packs and starts the packaged program; needs the program built.
  add_test(NAME packaging
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/check-package.sh
            ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(packaging PROPERTIES LABELS package TIMEOUT 120)
endif()
