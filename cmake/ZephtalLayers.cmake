# Each layer's library sees only the headers of the layers below it. All sources include headers
# as "<folder>/<Name>.h" from the top of the tree; instead of that top, every layer gets an include
# folder of its own in the build tree that holds links to just the folders or files it offers.
# A layer that includes a header of a layer above it then fails to compile, rather than growing a
# dependency nobody drew.
#
#   zephtal_layer_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder or file>...)
#
# Paths are relative to the top of the tree: a folder offers all its headers, a file only itself.
function(zephtal_layer_headers target scope)
  string(TOLOWER "${scope}" kind)
  set(root ${CMAKE_BINARY_DIR}/layers/${target}/${kind})
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "zephtal_layer_headers: ${path} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
