# CPack runs this on the staged files before the package is made: every manual page under
# share/man is compressed with gzip -9n (no name or time stamp inside, so the same page gives the
# same bytes), as Debian ships them.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(file MATCHES "/share/man/([a-zA-Z_@.]+/)?man[0-9]/[^/]+\\.[0-9][a-z]*$")
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip failed on ${file}")
    endif()
  endif()
endforeach()
