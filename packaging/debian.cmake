# The Debian package as CPack builds it (`./dev package`, or `cpack -G DEB` in a build):
# the installed tree under /usr, turned by debian_tree.cmake into what debhelper makes of
# it, so that it holds the same files as the package `dpkg-buildpackage` builds from
# debian/. The fields the two share are read from debian/control and the version and the
# date from debian/changelog, which is made from NEWS.md.
include(${CMAKE_CURRENT_LIST_DIR}/control_fields.cmake)
set(TOLWEN_CONTROL ${CMAKE_SOURCE_DIR}/debian/control)
set(TOLWEN_DEBIAN_CHANGELOG ${CMAKE_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLWEN_CONTROL} ${TOLWEN_DEBIAN_CHANGELOG})

tolwen_control_field(${TOLWEN_CONTROL} Maintainer control_maintainer)
tolwen_control_field(${TOLWEN_CONTROL} Homepage control_homepage)
set(TOLWEN_PACKAGE_MAINTAINER "${control_maintainer}" CACHE STRING
    "Maintainer field of the Debian package, NAME <ADDRESS> (default: that of debian/control)")
set(TOLWEN_HOMEPAGE "${control_homepage}" CACHE STRING
    "Homepage field of the Debian package (default: that of debian/control)")

# The changelog's newest version is the project's; its date is the package's time stamp.
file(STRINGS ${TOLWEN_DEBIAN_CHANGELOG} changelog_lines ENCODING UTF-8)
list(GET changelog_lines 0 changelog_top)
if(NOT changelog_top MATCHES "^tolwen \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog does not begin with a version of tolwen")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog begins with ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: "
                      "NEWS.md's newest version and project(VERSION) must agree, then ./dev changelog")
endif()
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .+  (.+)$")
    set(changelog_date "${CMAKE_MATCH_1}")
    break()
  endif()
endforeach()
execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE TOLWEN_CHANGELOG_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT TOLWEN_CHANGELOG_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "debian/changelog: no date in its first entry's last line")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolwen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
tolwen_control_description(${TOLWEN_CONTROL} CPACK_PACKAGE_DESCRIPTION_SUMMARY CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGE_CONTACT "${TOLWEN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLWEN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOLWEN_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
tolwen_control_field(${TOLWEN_CONTROL} Section CPACK_DEBIAN_PACKAGE_SECTION)
tolwen_control_field(${TOLWEN_CONTROL} Priority CPACK_DEBIAN_PACKAGE_PRIORITY)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# debian_tree.cmake strips the program as dh_strip does; CPack's own stripping would not
# keep its debug information apart.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends comes from the libraries the binary is linked with (dpkg-shlibdeps); libcups
# is loaded only at the first print run, so it is recommended, not required. The
# decompression libraries are loaded at the first compressed document, which is what
# most of /usr/share/doc holds, so they are named as required.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Those, like Recommends, are debian/control's, written before its substitutions
# (${shlibs:Depends} and the like), which are dh_gencontrol's business: CPack works out
# the libraries itself and puts them after the ones named.
tolwen_control_field(${TOLWEN_CONTROL} Depends control_depends)
string(REGEX REPLACE "(, *)?\\$\\{[^}]*\\}" "" control_depends "${control_depends}")
string(REGEX REPLACE "^, *" "" CPACK_DEBIAN_PACKAGE_DEPENDS "${control_depends}")
tolwen_control_field(${TOLWEN_CONTROL} Recommends CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# Runs on the staged tree before it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_tree.cmake)
set(CPACK_TOLWEN_DEBIAN_CHANGELOG ${TOLWEN_DEBIAN_CHANGELOG})
set(CPACK_TOLWEN_STRIP ${CMAKE_CURRENT_LIST_DIR}/strip_program.sh)
# The program's debug information, kept apart as the -dbgsym package of debhelper has it.
set(CPACK_TOLWEN_DEBUG_DIR ${CMAKE_BINARY_DIR}/debug/usr/lib/debug)
# Reproducible by default: the files' times in the package are the changelog's date
# unless SOURCE_DATE_EPOCH says otherwise.
set(CPACK_TOLWEN_SOURCE_DATE_EPOCH ${TOLWEN_CHANGELOG_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_config.cmake)

include(CPack)
