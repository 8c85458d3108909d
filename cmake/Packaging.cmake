# `cpack -G DEB` in a build tree makes one Debian package holding everything
# `cmake --install` puts in place, under /usr. Build the package from a tree
# configured with -DCMAKE_INSTALL_PREFIX=/usr so that the library lands in
# Debian's multiarch directory. The run-time dependencies of the commands
# are found by dpkg-shlibdeps (package dpkg-dev): none for the static ones.
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VENDOR "The QUARNEL developers")
# A Debian maintainer field is a name and a mail address that reaches the
# one who answers for the package. The project has no address of its own,
# and none is made up: whoever builds the package answers for it, as
# Debian's own tools have it, from QUARNEL_PACKAGE_MAINTAINER ("Name
# <address>"), else DEBEMAIL (an address, or "Name <address>") with
# DEBFULLNAME or NAME for the name. With neither, the field says that
# nobody was named, with an address in the domain "invalid", which is
# reserved for names that reach no one: the login and host of whoever
# happened to build it (root@vm) are no address, and would make the package
# differ from builder to builder. It is worked out at each configure, never
# kept in the cache, so a maintainer given later takes effect in the same
# build directory. Reports about QUARNEL itself go to its issue tracker
# (see README.md).
set(QUARNEL_PACKAGE_MAINTAINER "" CACHE STRING
  "Name <address> of whoever answers for the Debian package (empty: DEBEMAIL, else nobody named)")
# Build directories configured before kept the builder's login and host
# here, as if given: such a value is dropped.
if(QUARNEL_PACKAGE_MAINTAINER MATCHES "^QUARNEL package builder <")
  set_property(CACHE QUARNEL_PACKAGE_MAINTAINER PROPERTY VALUE "")
  set(QUARNEL_PACKAGE_MAINTAINER "")
endif()
if(QUARNEL_PACKAGE_MAINTAINER)
  set(quarnel_maintainer "${QUARNEL_PACKAGE_MAINTAINER}")
elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(quarnel_maintainer "$ENV{DEBEMAIL}")
  else()
    set(quarnel_name "$ENV{DEBFULLNAME}")
    if(quarnel_name STREQUAL "")
      set(quarnel_name "$ENV{NAME}")
    endif()
    if(quarnel_name STREQUAL "")
      set(quarnel_name "QUARNEL package builder")
    endif()
    set(quarnel_maintainer "${quarnel_name} <$ENV{DEBEMAIL}>")
  endif()
else()
  set(quarnel_maintainer "Unnamed QUARNEL package builder <unnamed@quarnel.invalid>")
endif()
string(STRIP "${quarnel_maintainer}" QUARNEL_DEBIAN_MAINTAINER)
message(STATUS "Debian package maintainer: ${QUARNEL_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGE_CONTACT "${QUARNEL_DEBIAN_MAINTAINER}")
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
# The package needs nothing at run time: both commands are linked
# statically (QUARNEL_STATIC_COMMAND) and the library is a static archive.
# Commands linked dynamically get their dependencies from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs built against the library need a C++ runtime at link time.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++")

# What Debian asks of a package's documentation: a changelog (a native
# package's is changelog.gz), and the reason for each lintian warning kept
# on purpose. Only a package built for /usr carries them.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
    COMMENT "Compressing the package's changelog")
  add_custom_target(quarnel_package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quarnel)
  install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME quarnel)
endif()

include(CPack)
