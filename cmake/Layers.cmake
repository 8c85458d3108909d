# The layers, held by the build. Each target that compiles the project's own
# code is given one include folder, made here in the build tree, holding links
# to the folders of the layers it may use and to nothing else: an include of
# any other layer's header fails to compile. Headers are named from the top
# of the tree ("dos/dos.h", "profile/scan/profile_scan.h") wherever they are
# included, so a link folder sees exactly what it links. The public header
# profile/profile.h is the one header every target sees, through the
# library's own include folder (see CMakeLists.txt). Tests and fuzz targets
# reach every layer from the top of the tree, on purpose.
#
#   quarnel_layers(TARGET LAYER...)   LAYER: a folder of the tree, such as
#                                     dos or profile/scan
function(quarnel_layers target)
  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  foreach(layer IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${layer})
      message(FATAL_ERROR "quarnel_layers(${target}): no folder ${layer}")
    endif()
    get_filename_component(parent ${view}/${layer} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${view}/${layer} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()
