# Writes the Debian changelog from NEWS.md: the same entries, newest version first, each
# version signed by the Maintainer of debian/control on the day NEWS.md gives it.
#   cmake -DSOURCE=DIR -DOUTPUT=FILE -P packaging/news_to_changelog.cmake
#   cmake -DSOURCE=DIR -DCHECK=FILE -P packaging/news_to_changelog.cmake
# `./dev changelog` writes debian/changelog so; with CHECK it fails unless FILE is what
# it would write (a test checks debian/changelog so).
# NEWS.md: "## VERSION (YYYY-MM-DD)" starts a version, "- " an entry, indented lines
# continue it.

find_program(DATE date REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/control_fields.cmake)
tolwen_control_field("${SOURCE}/debian/control" Maintainer maintainer)

file(STRINGS "${SOURCE}/NEWS.md" lines ENCODING UTF-8)
set(changelog "")
set(version "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)")
    if(version)
      string(APPEND changelog "\n -- ${maintainer}  ${date}\n\n")
    endif()
    set(version "${CMAKE_MATCH_1}")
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
if(NOT version)
  message(FATAL_ERROR "NEWS.md names no version")
endif()
string(APPEND changelog "\n -- ${maintainer}  ${date}\n")
if(CHECK)
  file(READ "${CHECK}" kept)
  if(NOT kept STREQUAL changelog)
    message(FATAL_ERROR "${CHECK} does not agree with NEWS.md and debian/control: ./dev changelog writes it anew")
  endif()
else()
  file(WRITE "${OUTPUT}" "${changelog}")
endif()
