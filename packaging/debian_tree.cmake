# Turns the staged install tree into what debhelper makes of it for the package built from
# debian/: the Debian changelog beside the documentation, the manual page and every
# document above 4 kB (and every changelog and NEWS file) compressed as dh_compress does,
# and the program stripped as dh_strip does, its debug information kept apart. CPack runs
# this with its variables set (CPACK_TEMPORARY_INSTALL_DIRECTORY: the staged tree).

find_program(GZIP gzip REQUIRED)

# Compresses a file in place, without name or time stamp (reproducible).
function(gzip_in_place file)
  execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${file}")
  endif()
endfunction()

set(tree "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${tree}/bin/tolwen")
  message(FATAL_ERROR "no staged program under ${tree}")
endif()

configure_file("${CPACK_TOLWEN_DEBIAN_CHANGELOG}" "${tree}/share/doc/tolwen/changelog" COPYONLY)
file(GLOB_RECURSE pages "${tree}/share/man/*")
foreach(file IN LISTS pages)
  if(NOT file MATCHES "\\.gz$")
    gzip_in_place("${file}")
  endif()
endforeach()
file(GLOB_RECURSE documents "${tree}/share/doc/*")
foreach(file IN LISTS documents)
  get_filename_component(name "${file}" NAME)
  file(SIZE "${file}" size)
  if(NOT name MATCHES "\\.gz$" AND NOT name STREQUAL "copyright"
     AND (size GREATER 4096 OR name MATCHES "^(changelog|NEWS)"))
    gzip_in_place("${file}")
  endif()
endforeach()

file(REMOVE_RECURSE "${CPACK_TOLWEN_DEBUG_DIR}")
execute_process(COMMAND "${CPACK_TOLWEN_STRIP}" "${tree}/bin/tolwen" "${CPACK_TOLWEN_DEBUG_DIR}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot strip ${tree}/bin/tolwen")
endif()
