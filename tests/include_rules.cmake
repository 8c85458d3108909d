# The include rules the build cannot see: no include climbs out of its folder
# with "..", which would pass by the layers' include folders
# (cmake/Layers.cmake), and the commands include no header of the DOS layer
# or of the library's layers, only the public headers profile/profile.h and
# profile/profile.hpp. The build holds the rest: a header of a layer a target
# may not use is not found.
#
#   cmake -DSOURCE_DIR=<top of the tree> -P tests/include_rules.cmake
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h
  ${SOURCE_DIR}/checker/*.cpp ${SOURCE_DIR}/checker/*.h
  ${SOURCE_DIR}/dos/*.cpp ${SOURCE_DIR}/dos/*.h
  ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.h
  ${SOURCE_DIR}/ini/*.cpp ${SOURCE_DIR}/ini/*.h
  ${SOURCE_DIR}/profile/*.cpp ${SOURCE_DIR}/profile/*.h ${SOURCE_DIR}/profile/*.hpp
  ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h)
set(broken "")
foreach(source IN LISTS sources)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    if(line MATCHES "[\"<][^\">]*\\.\\.[/\\\\]")
      string(APPEND broken "\n  ${source}: ${line} (climbs out with ..)")
    endif()
    if(source MATCHES "^(checker|ini)/" AND line MATCHES "[\"<](dos|profile)/" AND NOT line MATCHES "[\"<]profile/profile\\.h(pp)?[\">]")
      string(APPEND broken "\n  ${source}: ${line} (a command includes the public headers alone)")
    endif()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "includes that break the layers:${broken}")
endif()
list(LENGTH sources count)
message(STATUS "include rules: ${count} files, none breaks them")
