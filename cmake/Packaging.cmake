# `cpack -G DEB` in a build tree makes one Debian package holding everything
# `cmake --install` puts in place, under /usr. Build the package from a tree
# configured with -DCMAKE_INSTALL_PREFIX=/usr so that the library lands in
# Debian's multiarch directory. The run-time dependencies of the commands
# are found by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VENDOR "The QUARNEL developers")
# The project has no mail address of its own, so none is made up: reports go
# to its issue tracker (see README.md).
set(CPACK_PACKAGE_CONTACT "QUARNEL developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "version check for install scripts, and a profile (INI) file tool and library")
# The summary above is the description's first line; these follow it.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "quarnel COMPONENT VERSION tells an install script, by its exit code alone,"
  "whether the version recorded for COMPONENT in orvane.ini satisfies VERSION."
  "quarnel-ini reads and changes profile (INI) files from shell scripts."
  "The package also holds the profile library (static, with a C interface),"
  "its header, a CMake package and a pkg-config file.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs built against the library need a C++ runtime at link time.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++")

include(CPack)
