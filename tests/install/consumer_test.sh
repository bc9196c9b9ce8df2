#!/usr/bin/env bash
# consumer_test.sh MODE BUILD_DIR SOURCE_DIR: installs the build into a fresh
# temporary prefix, builds the C example outside the tree against that
# prefix (MODE cmake: find_package(kemo CONFIG); MODE pkg-config: the .pc
# file), checks that the program loads the installed library, and runs it.
set -euo pipefail
mode=$1 build=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$work/consumer"
cp "$src/examples/kemo_demo.c" "$work/consumer/"
cd "$work/consumer"
case "$mode" in
  cmake)
    cat > CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(kemo_consumer C)
find_package(kemo CONFIG REQUIRED)
add_executable(kemo_demo kemo_demo.c)
set_target_properties(kemo_demo PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_link_libraries(kemo_demo PRIVATE kemo::kemo m)
CMAKE
    cmake -S . -B build -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build build >/dev/null
    program=build/kemo_demo
    ;;
  pkg-config)
    export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name kemo.pc)")
    [ "$(pkg-config --modversion kemo)" = "$(cat "$build/kemo_version.txt")" ]
    # shellcheck disable=SC2046
    cc -std=c99 -o kemo_demo kemo_demo.c $(pkg-config --cflags --libs kemo) -lm \
      -Wl,-rpath,"$(pkg-config --variable=libdir kemo)"
    program=./kemo_demo
    ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
# The program must resolve libkemo from the prefix, not from the build tree.
loaded=$(ldd "$program" | awk '/libkemo/ {print $3}')
case "$(readlink -f "$loaded")" in
  "$(readlink -f "$prefix")"/*) ;;
  *) echo "loads $loaded instead of the installed library"; exit 1 ;;
esac
# The SONAME links are installed.
libdir=$(dirname "$loaded")
[ -L "$libdir/libkemo.so" ] && [ -e "$libdir/libkemo.so.2" ]
[ -f "$prefix/include/kemo.h" ]
cd "$src"
"$work/consumer/$program"
echo "installed consumer ($mode) ran"
