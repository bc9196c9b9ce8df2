# The names the shared library exports, derived from the sources that
# declare them, for the builds whose linkers need them spelt out and for the
# tests that compare a built library with them:
#
#   - the C interface: every function include/kemo.h declares with KEMO_API
#     (src/exports.map lets exactly these out of libkemo.so by pattern);
#   - the runtime entry points, which the Windows and macOS builds export
#     too: the solver and trajectory entries (declared with
#     KEMO_RUNTIME_ENTRY under runtime/) and the placeholder table's rows
#     (exported as __kemo_<Name>).
#
# include() it for the functions, or run it as a script:
#   cmake -DKEMO_SOURCE_DIR=<tree> -DKEMO_NAMES=<kind> [-DKEMO_OUTPUT=<file>] -P export_names.cmake
# with <kind> one of header, runtime-entries, apple-exported-symbols; the
# names go to the file, one a line, or to standard output.

# The first group of `regex` in each item of ARGN that matches it, after
# `prefix`; sorted, each once.
function(_kemo_first_groups out_var regex prefix)
  set(found)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "${regex}")
      list(APPEND found ${prefix}${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Functions include/kemo.h declares with KEMO_API.
function(kemo_header_api_names source_dir out_var)
  file(READ "${source_dir}/include/kemo.h" text)
  # Preprocessor lines (the KEMO_API definition among them) declare nothing.
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\n" text "${text}")
  string(REPLACE "\n" " " text "${text}")
  string(REGEX MATCHALL "KEMO_API[^;{(]*\\(" declarations "${text}")
  _kemo_first_groups(names "([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\($" "" ${declarations})
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# Runtime entry points: declared with KEMO_RUNTIME_ENTRY, and one per row of
# the placeholder table.
function(kemo_runtime_entry_names source_dir out_var)
  set(lines)
  file(GLOB_RECURSE headers "${source_dir}/runtime/*.h")
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" declarations REGEX "KEMO_RUNTIME_ENTRY[^(;]*__kemo_[A-Za-z0-9_]+")
    list(APPEND lines ${declarations})
  endforeach()
  _kemo_first_groups(declared "KEMO_RUNTIME_ENTRY[^(;]*(__kemo_[A-Za-z0-9_]+)" "" ${lines})
  file(STRINGS "${source_dir}/runtime/placeholders/placeholder_entries.inc" rows REGEX "^KEMO_PLACEHOLDER\\(")
  _kemo_first_groups(placeholders "^KEMO_PLACEHOLDER\\([A-Za-z]+, *([A-Za-z0-9_]+)" "__kemo_" ${rows})
  # No placeholder row is declared anywhere else, so the two never overlap.
  set(${out_var} ${declared} ${placeholders} PARENT_SCOPE)
endfunction()

# Apple's exported-symbols list: the global patterns of src/exports.map (the
# Linux version script) and every runtime entry point, each with the leading
# underscore of Mach-O symbol names. Apple's linker takes the patterns'
# wildcards as they stand.
function(kemo_apple_exported_symbols source_dir out_var)
  file(READ "${source_dir}/src/exports.map" map)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" map "${map}")
  if(NOT map MATCHES "global:([^}]*)local:")
    message(FATAL_ERROR "src/exports.map has no global: section followed by local:")
  endif()
  string(REGEX MATCHALL "[A-Za-z0-9_*?]+" patterns "${CMAKE_MATCH_1}")
  kemo_runtime_entry_names("${source_dir}" entries)
  set(symbols)
  foreach(name IN LISTS patterns entries)
    list(APPEND symbols _${name})
  endforeach()
  set(${out_var} ${symbols} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(KEMO_NAMES STREQUAL "header")
    kemo_header_api_names("${KEMO_SOURCE_DIR}" names)
  elseif(KEMO_NAMES STREQUAL "runtime-entries")
    kemo_runtime_entry_names("${KEMO_SOURCE_DIR}" names)
  elseif(KEMO_NAMES STREQUAL "apple-exported-symbols")
    kemo_apple_exported_symbols("${KEMO_SOURCE_DIR}" names)
  else()
    message(FATAL_ERROR "KEMO_NAMES must be header, runtime-entries or apple-exported-symbols")
  endif()
  list(JOIN names "\n" text)
  if(KEMO_OUTPUT)
    file(WRITE "${KEMO_OUTPUT}" "${text}\n")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${text}")
  endif()
endif()
