# The Debian package (`./dev package`, or `cpack -G DEB` in a build): the installed tree
# under /usr, with the manual page and the change list compressed as Debian has them.

set(TOLWEN_PACKAGE_MAINTAINER "the tolwen authors <tolwen@users.noreply.invalid>" CACHE STRING
    "Maintainer field of the Debian package: NAME <ADDRESS>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolwen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode browser for the documents of a software disk")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tolwen shows the documentation files of a folder (TXT, DOC, DOK, BES, ME) in a"
  "menu on an 80 x 25 code page 437 text screen, in German. The chosen document"
  "can be scrolled, paged, searched and printed through CUPS. A catalogue file,"
  "TOLWEN.INF, gives the menu and each document a title.")
set(CPACK_PACKAGE_CONTACT "${TOLWEN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLWEN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends comes from the libraries the binary is linked with (dpkg-shlibdeps); libcups
# is loaded only at the first print run, so it is recommended, not required. The
# decompression libraries are loaded at the first compressed document, which is what
# most of /usr/share/doc holds, so they are named here as required.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g, liblzma5, libbz2-1.0, libzstd1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libcups2)
# Runs on the staged tree before it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_tree.cmake)
set(CPACK_TOLWEN_NEWS_FILE ${CMAKE_SOURCE_DIR}/NEWS.md)

include(CPack)
