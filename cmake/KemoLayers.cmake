# The library's layers as build targets. Each layer is an object library
# whose include path holds only what the layer may see: its own folders and
# the public face of the layers below it. Includes keep naming folders from
# the top ("messages/command.h", "platform/connection.h",
# "runtime/entry_points.h"), so each include root a layer exposes is a small
# folder in the build tree, build/layers/<root>/, with symbolic links to
# exactly the source folders and headers that root offers. An include that
# goes the wrong way finds nothing there and does not compile.

set(KEMO_LAYER_INCLUDE_DIR ${CMAKE_BINARY_DIR}/layers)

# kemo_include_root(<root> BASE <folder> PATHS <path>...)
# Makes build/layers/<root>/ hold <path>... (folders or files, relative to
# <folder>), each a link to the source, and sets KEMO_INCLUDE_ROOT_<root>
# to that folder. It is made afresh at every configure; the sources are
# never touched (removing the root removes the links only).
function(kemo_include_root root)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BASE" "PATHS")
  set(dir ${KEMO_LAYER_INCLUDE_DIR}/${root})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(path IN LISTS arg_PATHS)
    if(NOT EXISTS ${arg_BASE}/${path})
      message(FATAL_ERROR "include root ${root}: ${arg_BASE}/${path} does not exist")
    endif()
    get_filename_component(parent ${dir}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${arg_BASE}/${path} ${dir}/${path} SYMBOLIC)
  endforeach()
  set(KEMO_INCLUDE_ROOT_${root} ${dir} PARENT_SCOPE)
endfunction()

# kemo_layer_sources(<out-var> <folder>...): the .cpp files below each
# folder (relative to the current source folder); a new file needs no edit.
function(kemo_layer_sources out)
  set(sources)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
