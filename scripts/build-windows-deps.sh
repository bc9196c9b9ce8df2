#!/usr/bin/env bash
# build-windows-deps.sh [PREFIX]: cross-builds the Windows x64 dependencies
# (protobuf lite runtime, pugixml, GoogleTest) from Debian's own source
# packages into PREFIX (default: ~/.cache/kemo/windows-deps), outside the
# source tree. Eigen is header-only and comes from the host. Does nothing
# when PREFIX already holds this set. Needs the MinGW-w64 cross compiler and
# a deb-src entry for apt-get source: when the system has none, it says so
# and then adds /etc/apt/sources.list.d/kemo-deb-src.sources (Debian's
# bookworm sources) and runs apt-get update. Runs that share PREFIX take
# turns (a lock file beside it), so two test runs never build into it at once.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-${KEMO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/kemo/windows-deps}}
stamp=$prefix/.kemo-deps-v1
[ -f "$stamp" ] && exit 0

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
if ! flock -n 9; then
  echo "Waiting for another build of the Windows dependencies in $prefix"
  flock 9
fi
[ -f "$stamp" ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
deb_src_file=/etc/apt/sources.list.d/kemo-deb-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  echo "No deb-src entry found: writing $deb_src_file (Debian bookworm sources) and running apt-get update"
  "${sudo_cmd[@]}" tee "$deb_src_file" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  "${sudo_cmd[@]}" apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix"
toolchain=$here/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DKEMO_WINDOWS_DEPS="$prefix")

cd "$work"
echo "Fetching Debian sources: protobuf pugixml"
apt-get source -qq --download-only protobuf pugixml >/dev/null 2>&1 || apt-get source --download-only protobuf pugixml
for dsc in *.dsc; do dpkg-source -x --skip-patches "$dsc" >/dev/null; done
protobuf_src=$(find . -maxdepth 1 -type d -name 'protobuf-*' | head -n1)
pugixml_src=$(find . -maxdepth 1 -type d -name 'pugixml-*' | head -n1)

echo "Building protobuf (lite runtime) for Windows x64"
cmake -S "$protobuf_src" -B build-protobuf "${common[@]}" -Dprotobuf_BUILD_TESTS=OFF \
  -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_SHARED_LIBS=OFF -Dprotobuf_WITH_ZLIB=OFF \
  -Dprotobuf_BUILD_EXAMPLES=OFF -Dprotobuf_MSVC_STATIC_RUNTIME=OFF >/dev/null
cmake --build build-protobuf -j "$jobs" --target libprotobuf-lite >/dev/null
cmake --install build-protobuf --component protobuf-headers >/dev/null
mkdir -p "$prefix/include" "$prefix/lib"
cp build-protobuf/libprotobuf-lite.a "$prefix/lib/"

echo "Building pugixml for Windows x64"
cmake -S "$pugixml_src" -B build-pugixml "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF >/dev/null
cmake --build build-pugixml -j "$jobs" >/dev/null
cmake --install build-pugixml >/dev/null

echo "Building GoogleTest for Windows x64"
cmake -S /usr/src/googletest -B build-gtest "${common[@]}" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >/dev/null
cmake --build build-gtest -j "$jobs" >/dev/null
cmake --install build-gtest >/dev/null

touch "$stamp"
echo "Windows dependencies ready in $prefix"
