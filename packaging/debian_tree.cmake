# Turns the staged install tree into what a Debian package holds: the manual page
# compressed, and the change list as the Debian changelog, compressed. CPack runs this
# with its variables set (CPACK_TEMPORARY_INSTALL_DIRECTORY: the staged tree).

find_program(GZIP gzip REQUIRED)
find_program(DATE date REQUIRED)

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
gzip_in_place("${tree}/share/man/man1/tolwen.1")

# NEWS.md: "## VERSION (YYYY-MM-DD)" starts a version, "- " an entry, indented lines
# continue it. The Debian changelog has the same entries, newest version first.
file(STRINGS "${CPACK_TOLWEN_NEWS_FILE}" lines ENCODING UTF-8)
set(changelog "")
set(version "")
set(newest "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)")
    if(version)
      string(APPEND changelog "\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n\n")
    endif()
    set(version "${CMAKE_MATCH_1}")
    if(NOT newest)
      set(newest "${version}")
    endif()
    execute_process(COMMAND ${DATE} -u -R -d "${CMAKE_MATCH_2} 00:00:00 UTC" OUTPUT_VARIABLE date
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "NEWS.md: no date in '${line}'")
    endif()
    string(APPEND changelog "tolwen (${version}) unstable; urgency=medium\n\n")
  elseif(version AND line MATCHES "^- (.*)")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(version AND line MATCHES "^  +(.*)")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "NEWS.md does not begin with version ${CPACK_PACKAGE_VERSION}")
endif()
string(APPEND changelog "\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
file(WRITE "${tree}/share/doc/tolwen/changelog" "${changelog}")
gzip_in_place("${tree}/share/doc/tolwen/changelog")
