#!/usr/bin/env bash
# Installs the Debian packages the build, tests, benchmarks and example need
# (and the checks of the Windows and macOS builds), and a comma-decimal
# locale for the locale-independence tests. Each change to the system is
# announced on standard output before it is made: the package installation
# (apt-get update refreshes the package lists, then apt-get install), and the
# locale (localedef adds de_DE.UTF-8 to the system's compiled locales,
# /usr/lib/locale). The script writes nothing under /etc itself (the
# packages' own installers may). Silent and quick when everything is already
# there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libprotobuf-dev protobuf-compiler
  libpugixml-dev libeigen3-dev
  googletest libgmock-dev libbenchmark-dev
  locales iproute2 util-linux binutils
  liborocos-kdl-dev
  clang libclang-rt-14-dev python3 python3-scipy
  g++-mingw-w64-x86-64-posix wine64 dpkg-dev
  # The macOS arm64 build check: aarch64 C and C++ headers, Mach-O linker and tools.
  libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross lld-14 llvm-14
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Missing Debian packages: ${missing[*]}"
  echo "Running apt-get update, then apt-get install of these packages"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A locale whose decimal separator is a comma, used to prove number parsing
# ignores the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Adding the de_DE.UTF-8 locale to the system's compiled locales (localedef -i de_DE -f UTF-8)"
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
