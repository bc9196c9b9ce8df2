# The macOS shared library's link, included from CMakeLists.txt on APPLE once
# the kemo target exists. Apple's linker takes neither a version script nor
# --no-undefined:
#   - exports: an exported-symbols list made from the same sources as the
#     Linux version script (the global patterns of src/exports.map) plus every
#     runtime entry point __kemo_*, which the macOS build exports like the
#     Windows one (cmake/export_names.cmake derives both);
#   - undefined symbols are errors (-undefined error, also the default);
#   - install name @rpath/libkemo.<major>.dylib, so programs find the library
#     through their own rpath; programs installed beside it (bin/) look in
#     ../lib.
# tests/api/check_macos_exports.sh checks the result.
include(${CMAKE_CURRENT_LIST_DIR}/export_names.cmake)
kemo_apple_exported_symbols(${CMAKE_CURRENT_SOURCE_DIR} _kemo_symbols)
list(JOIN _kemo_symbols "\n" _kemo_symbols)
set(_kemo_symbols_file ${CMAKE_CURRENT_BINARY_DIR}/kemo.exported_symbols)
file(CONFIGURE OUTPUT ${_kemo_symbols_file} CONTENT "${_kemo_symbols}\n" @ONLY)
# The list follows its sources: editing one reconfigures.
file(GLOB_RECURSE _kemo_entry_headers ${CMAKE_CURRENT_SOURCE_DIR}/runtime/*.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/exports.map
  ${CMAKE_CURRENT_SOURCE_DIR}/runtime/placeholders/placeholder_entries.inc
  ${_kemo_entry_headers})

target_link_options(kemo PRIVATE
  "LINKER:-exported_symbols_list,${_kemo_symbols_file}"
  "LINKER:-undefined,error")
set_property(TARGET kemo APPEND PROPERTY LINK_DEPENDS ${_kemo_symbols_file})
set_target_properties(kemo PROPERTIES MACOSX_RPATH ON INSTALL_NAME_DIR "@rpath")
set(CMAKE_INSTALL_RPATH "@loader_path/../${CMAKE_INSTALL_LIBDIR}")
