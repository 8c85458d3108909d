# What `cmake --install` puts where: the commands in bin, the library and its
# public headers (C and C++), a CMake package (find_package(Quarnel) -> quarnel::profile),
# a pkg-config file (quarnel-profile), the manual pages quarnel(1) and
# quarnel-ini(1), quarnel-ini's bash completion, and the licence as
# share/doc/quarnel/copyright.
#
# Both package descriptions find the prefix from their own location, so an
# install tree can be moved or installed with --prefix or DESTDIR and still
# describe itself.
include(CMakePackageConfigHelpers)

set_target_properties(quarnel_profile PROPERTIES EXPORT_NAME profile)

install(TARGETS quarnel quarnel-ini
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quarnel_profile EXPORT QuarnelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES profile/profile.h profile/profile.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/profile)

set(QUARNEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quarnel)
install(EXPORT QuarnelTargets
  NAMESPACE quarnel::
  DESTINATION ${QUARNEL_CMAKE_DIR})
configure_package_config_file(cmake/QuarnelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuarnelConfig.cmake
  INSTALL_DESTINATION ${QUARNEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuarnelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/QuarnelConfig.cmake
  ${PROJECT_BINARY_DIR}/QuarnelConfigVersion.cmake
  DESTINATION ${QUARNEL_CMAKE_DIR})

# Manual pages, compressed as Debian wants them; man reads them either way.
set(QUARNEL_MAN_PAGES)
foreach(page quarnel.1 quarnel-ini.1)
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/man/${page} > ${compressed}
    DEPENDS man/${page}
    COMMENT "Compressing ${page}")
  list(APPEND QUARNEL_MAN_PAGES ${compressed})
endforeach()
add_custom_target(quarnel_man_pages ALL DEPENDS ${QUARNEL_MAN_PAGES})
install(FILES ${QUARNEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# quarnel-ini's bash completion, where bash-completion looks for it: under
# the command's own name, loaded when the command is first completed.
install(FILES ini/quarnel-ini.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME quarnel-ini)

# The licence, where Debian looks for a package's copyright file.
install(FILES LICENSE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quarnel
  RENAME copyright)

# pkg-config: the prefix is ${pcfiledir} walked back to the top of the
# install tree. Absolute install directories are written as they are.
set(QUARNEL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${QUARNEL_PC_DIR}")
  set(QUARNEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH QUARNEL_PC_UP "/${QUARNEL_PC_DIR}" "/")
  string(REGEX REPLACE "/$" "" QUARNEL_PC_UP "${QUARNEL_PC_UP}")
  set(QUARNEL_PC_PREFIX "\${pcfiledir}/${QUARNEL_PC_UP}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(QUARNEL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(QUARNEL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(cmake/quarnel-profile.pc.in ${PROJECT_BINARY_DIR}/quarnel-profile.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quarnel-profile.pc
  DESTINATION ${QUARNEL_PC_DIR})
