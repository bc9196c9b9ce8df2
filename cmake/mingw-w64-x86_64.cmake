# Cross-build for Windows x64 with Debian's MinGW-w64 (posix thread model, so
# std::thread and std::mutex work). Dependencies come from KEMO_WINDOWS_DEPS,
# the prefix that scripts/build-windows-deps.sh fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT KEMO_WINDOWS_DEPS AND DEFINED ENV{KEMO_WINDOWS_DEPS})
  set(KEMO_WINDOWS_DEPS $ENV{KEMO_WINDOWS_DEPS})
endif()
set(KEMO_WINDOWS_DEPS "${KEMO_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built dependencies")
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_triple} ${KEMO_WINDOWS_DEPS})
set(CMAKE_PREFIX_PATH ${KEMO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and the DLL carry the MinGW runtime inside, so they need only
# system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run under Wine; the wrapper retries a program Wine failed to start.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
