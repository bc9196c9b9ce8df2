#!/usr/bin/env bash
# check_darwin_build.sh SOURCE_DIR BUILD_DIR [JOBS]
#
# Builds the macOS arm64 library as far as this machine allows: every library
# source (src/, runtime/, platform/common/, platform/posix/, platform/macos/
# and the protocol classes generated in BUILD_DIR) is compiled for
# arm64-apple-macos11 with clang, in parallel, and the objects are linked
# into libkemo.<major>.dylib with LLVM's Mach-O linker, the exported-symbols
# list the macOS build uses (cmake/export_names.cmake) and the macOS install
# name; then
# tests/api/check_macos_exports.sh checks the library's exports.
#
# There is no Apple SDK here: Debian's aarch64 C and C++ headers stand in,
# with our own declarations of what macOS has and they lack
# (tests/platform/darwin_headers, tests/platform/bsd_headers), and the link
# leaves the system's and the dependencies' symbols to be found at load
# (-undefined dynamic_lookup) where a Mac links them. What this proves: the
# macOS choices of the sources and the build compile (platform folders, the
# Apple branches of our headers and of the dependencies' headers, int64_t
# being long long), the library's own symbols are all defined, and the
# export list lets out exactly the C interface and the runtime entries.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
jobs=${3:-8}

cxx=${KEMO_DARWIN_CHECK_CXX:-clang++}
llvm_bin=$(dirname "$(readlink -f "$(command -v "$cxx")")")
cross=/usr/aarch64-linux-gnu/include
for need in "$cross/c++" "$cross/stdio.h" "$llvm_bin/ld64.lld" "$llvm_bin/llvm-nm" "$llvm_bin/llvm-otool"; do
  if [ ! -e "$need" ]; then
    echo "missing $need (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross, lld-14, llvm-14): run scripts/install-deps.sh"
    exit 1
  fi
done
gcc_version=$(ls "$cross/c++" | sort -V | tail -n 1)
resource=$("$cxx" -print-resource-dir)
generated=$build/protocol/gen
if [ ! -f "$generated/Core.pb.h" ] || [ ! -f "$build/generated/util/version.h" ]; then
  echo "generated headers missing in $build: build the library first"
  exit 1
fi

work=$build/darwin-check
rm -rf "$work/obj"
mkdir -p "$work/obj" "$work/deps"
# The dependencies' headers live in /usr/include beside the host's C library,
# which must stay out of the search: a folder of links to just them.
for item in google pugixml.hpp pugiconfig.hpp; do
  ln -sfn "/usr/include/$item" "$work/deps/$item"
done

flags=(
  --target=arm64-apple-macos11 -std=c++17 -O0 -g0 -Wall -Wextra -Werror
  -fvisibility=hidden -fvisibility-inlines-hidden -fPIC
  -nostdinc -nostdinc++ -DKEMO_BUILDING_LIBRARY
  # clang names Darwin's nullability qualifier __nonnull; glibc's headers
  # use that name for their own attribute.
  -U__nonnull
  # macOS's headers show POSIX and the BSD extensions by default; glibc does
  # so under _DEFAULT_SOURCE. GNU extensions stay hidden, as on a Mac (a
  # compiler for Linux would show them through _GNU_SOURCE).
  -D_DEFAULT_SOURCE
  -isystem "$src/tests/platform/darwin_headers"
  -isystem "$src/tests/platform/bsd_headers"
  -isystem "$cross/c++/$gcc_version"
  -isystem "$cross/c++/$gcc_version/aarch64-linux-gnu"
  -isystem "$cross/c++/$gcc_version/backward"
  -isystem "$resource/include"
  -isystem "$cross"
  -isystem "$work/deps"
  -isystem /usr/include/eigen3
  -isystem "$generated"
  -I "$src/include" -I "$src/src" -I "$build/generated" -I "$src"
)

list=$work/sources.txt
{
  find "$src/src" "$src/runtime" "$src/platform/common" "$src/platform/posix" "$src/platform/macos" -name '*.cpp'
  find "$generated" -name '*.pb.cc'
} | sort >"$list"
count=$(wc -l <"$list")

log=$work/failures.txt
: >"$log"
# One compiler per source; a failing source appends its diagnostics to the
# log. Generated code, as in the real build, is not ours to keep
# warning-clean.
export cxx log src build work
if ! xargs -a "$list" -P "$jobs" -I{} bash -c '
    file=$1; shift
    relative=${file#"$src"/}; relative=${relative#"$build"/}
    object=$work/obj/$(echo "$relative" | tr / _).o
    extra=(); case "$file" in *.pb.cc) extra=(-w) ;; esac
    if ! out=$("$cxx" "$@" "${extra[@]}" -c "$file" -o "$object" 2>&1); then
      { echo "== $file"; echo "$out"; } >>"$log"
      exit 1
    fi' _ {} "${flags[@]}"; then
  cat "$log"
  echo "$(grep -c '^== ' "$log") of $count sources do not compile for arm64-apple-macos11"
  exit 1
fi
echo "all $count library sources compile for arm64-apple-macos11"

# Debian's libstdc++ (the stand-in for libc++) keeps std::call_once's state
# in thread-local variables of its own shared library; Mach-O code reaches
# thread-locals through relocations the linker must resolve, so the link
# gets local definitions of them (hidden, never exported).
printf '%s\n' 'namespace std { __thread void* __once_callable; __thread void (*__once_call)(); }' >"$work/stand_in_tls.cpp"
"$cxx" "${flags[@]}" -c "$work/stand_in_tls.cpp" -o "$work/obj/stand_in_tls.o"

major=$(sed -nE 's/^project\(kemo VERSION ([0-9]+)\..*/\1/p' "$src/CMakeLists.txt")
dylib=$work/libkemo.$major.dylib
cmake -DKEMO_SOURCE_DIR="$src" -DKEMO_NAMES=apple-exported-symbols -DKEMO_OUTPUT="$work/exported_symbols.txt" \
  -P "$src/cmake/export_names.cmake"
"$llvm_bin/ld64.lld" -arch arm64 -platform_version macos 11.0 11.0 -dylib -o "$dylib" \
  -install_name "@rpath/libkemo.$major.dylib" -exported_symbols_list "$work/exported_symbols.txt" \
  -undefined dynamic_lookup "$work"/obj/*.o
NM="$llvm_bin/llvm-nm" OTOOL="$llvm_bin/llvm-otool" "$src/tests/api/check_macos_exports.sh" "$dylib" "$src"
