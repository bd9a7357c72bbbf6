# CPack runs this on the staged files before the package is made, after its own strip
# (CPACK_STRIP_FILES): every ELF file also loses its .comment and .note sections, which only name
# the compiler and serve nothing at run time, as Debian's dh_strip leaves its binaries.
find_program(ZEPHTAL_STRIP NAMES strip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${ZEPHTAL_STRIP} --remove-section=.comment --remove-section=.note "${file}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip failed on ${file}")
    endif()
  endif()
endforeach()
