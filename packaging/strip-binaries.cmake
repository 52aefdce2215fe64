# Run by cpack once the package's files are staged: strips every program as dh_strip does, which
# also drops the compiler's .comment and the .note section that a plain strip keeps.
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file ${_files})
  if(IS_SYMLINK ${_file})
    continue()
  endif()
  file(READ ${_file} _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_CORVANE_STRIP} --remove-section=.comment --remove-section=.note ${_file}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
