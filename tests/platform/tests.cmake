# The crash reporter's tests run a small host program that loads libkemo.so
# at run time and then crashes on purpose. The Linux layer installs its
# signal reporter then; the macOS layer (here built for Linux over the BSD
# shim) installs none, which the same program shows.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(kemo_crash_helper ${CMAKE_CURRENT_LIST_DIR}/crash_helper.cpp)
  set_target_properties(kemo_crash_helper PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(kemo_crash_helper PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  target_include_directories(kemo_crash_helper PRIVATE ${PROJECT_SOURCE_DIR}/include)
  add_dependencies(kemo_platform_tests kemo_crash_helper kemo)
  if(KEMO_PLATFORM_LAYER STREQUAL "linux")
    set(_kemo_signal_reporter 1)
  else()
    set(_kemo_signal_reporter 0)
  endif()
  target_compile_definitions(kemo_platform_tests PRIVATE
    KEMO_CRASH_HELPER="$<TARGET_FILE:kemo_crash_helper>"
    KEMO_SHARED_LIBRARY="$<TARGET_FILE:kemo>"
    KEMO_SIGNAL_CRASH_REPORTER=${_kemo_signal_reporter})
endif()

# The macOS arm64 library built as far as this machine allows: every library
# source compiled for arm64-apple-macos11 against Debian's aarch64 headers
# and our Darwin declarations, linked into a Mach-O library whose exports
# are checked. Once per build flavour is enough: not in sanitizer builds nor
# in the macOS-layer build.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT KEMO_SANITIZE AND NOT KEMO_MACOS_LAYER_ON_LINUX)
  add_test(NAME Platform.MacosLibraryBuildsForArm64
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_darwin_build.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} 8)
  set_tests_properties(Platform.MacosLibraryBuildsForArm64 PROPERTIES PROCESSORS 8 COST 1000 LABELS macos)
endif()
