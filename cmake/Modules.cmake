# The folders of src/ are modules, one library each, whose headers are included by folder
# ("core/fields.h") from src/.
#
# The one boundary the build checks: a module declared with QT_ONLY (or corvane_qt_only()) may use
# only the Qt modules it names. Its link closure is checked when configuring, and it is linked
# whole, with nothing but that closure, into a small program (<module>_links_only_qt) at build
# time, so a widget used in a widget-free module is an undefined reference there even when every
# test that uses the module happens to link Widgets too.

set(_corvane_modules_dir ${CMAKE_CURRENT_LIST_DIR})

# A library for the src/ folder of the same name: `corvane_module(target [QT_ONLY Core Network])`.
function(corvane_module target)
  cmake_parse_arguments(M "" "" "QT_ONLY" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  endif()
  if(M_QT_ONLY)
    corvane_qt_only(${target} ${M_QT_ONLY})
  endif()
endfunction()

# `target` may use only the named Qt modules (Core, Network, Test, ...).
function(corvane_qt_only target)
  set_property(TARGET ${target} PROPERTY CORVANE_QT_ONLY ${ARGN})
  set_property(GLOBAL APPEND PROPERTY CORVANE_QT_ONLY_TARGETS ${target})
endfunction()

# Targets named in a link list, LINK_ONLY ones included; other generator expressions and flags skipped.
function(_corvane_link_entries entries out)
  set(result)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^\\$<LINK_ONLY:(.+)>$")
      list(APPEND result ${CMAKE_MATCH_1})
    elseif(NOT entry MATCHES "^\\$<" AND NOT entry MATCHES "^-")
      list(APPEND result ${entry})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every target `target` links, directly or through others.
function(_corvane_link_closure target out)
  get_target_property(type ${target} TYPE)
  set(property LINK_LIBRARIES)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(property INTERFACE_LINK_LIBRARIES)
  endif()
  get_target_property(direct ${target} ${property})
  set(queue)
  if(direct)
    _corvane_link_entries("${direct}" queue)
  endif()
  set(seen)
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(passed ${current} INTERFACE_LINK_LIBRARIES)
    if(passed)
      _corvane_link_entries("${passed}" found)
      list(APPEND queue ${found})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Call once, after every target is defined.
function(corvane_check_qt_only)
  get_property(targets GLOBAL PROPERTY CORVANE_QT_ONLY_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(allowed ${target} CORVANE_QT_ONLY)
    _corvane_link_closure(${target} closure)
    foreach(dependency IN LISTS closure)
      if(dependency MATCHES "^Qt6::(.+)$")
        set(qt ${CMAKE_MATCH_1})
        if(NOT qt IN_LIST allowed AND NOT qt MATCHES "^(Platform|GlobalConfig|.*Private)$")
          message(FATAL_ERROR "${target} may use only Qt ${allowed}, but its links reach ${dependency}")
        endif()
      endif()
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT CORVANE_FUZZ)
      set(check ${target}_links_only_qt)
      add_executable(${check} ${_corvane_modules_dir}/qt-only-check.cpp)
      target_link_libraries(${check} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
      set_target_properties(${check} PROPERTIES AUTOMOC OFF
                            RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/qt-only-checks)
    endif()
  endforeach()
endfunction()
