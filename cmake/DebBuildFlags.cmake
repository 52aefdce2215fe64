# The flags a Debian package is built with, as dpkg-buildflags gives them with every hardening
# feature on: _FORTIFY_SOURCE, the stack protector, PIE, read-only relocations and immediate
# binding. Only the package build asks for them; the everyday build keeps its own flags.
find_program(CORVANE_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
mark_as_advanced(CORVANE_DPKG_BUILDFLAGS)
foreach(_kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  # From the source folder, so that -ffile-prefix-map maps it to "." as in a package build.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${CORVANE_DPKG_BUILDFLAGS} --get ${_kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _corvane_${_kind} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${_corvane_CPPFLAGS} ${_corvane_CXXFLAGS}")
string(APPEND CMAKE_C_FLAGS " ${_corvane_CPPFLAGS} ${_corvane_CFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_corvane_LDFLAGS}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_corvane_LDFLAGS}")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
message(STATUS "Package build flags: ${_corvane_CPPFLAGS} ${_corvane_CXXFLAGS} | ${_corvane_CFLAGS} | ${_corvane_LDFLAGS}")
