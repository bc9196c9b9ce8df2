# The macOS platform layer built for Linux (KEMO_MACOS_LAYER_ON_LINUX=ON):
# the platform layer compiles platform/common, platform/posix and
# platform/macos, as on a Mac (platform/CMakeLists.txt), over the BSD shim
# of tests/platform/bsd_shim (the interface list as macOS lays it out, with
# link-level AF_LINK records, and the BSD thread stack queries), so
# that the test suite runs through the macOS interface scan, hardware-address
# lookup and thread-stack code. Included from CMakeLists.txt once kemo_core
# exists. A test and development build only: the library it makes is no
# product.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "KEMO_MACOS_LAYER_ON_LINUX builds the macOS layer over a Linux shim: Linux only")
endif()
set(_kemo_bsd ${CMAKE_CURRENT_SOURCE_DIR}/tests/platform)

# The shim itself sees the host's own interface list.
add_library(kemo_bsd_shim STATIC ${_kemo_bsd}/bsd_shim/bsd_shim.cpp)
target_include_directories(kemo_bsd_shim PUBLIC ${_kemo_bsd}/bsd_headers PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)

# The library reaches the interface list through the shim (system/ifaddrs.h
# renames getifaddrs and freeifaddrs) and finds the BSD declarations.
target_include_directories(kemo_platform BEFORE PRIVATE ${_kemo_bsd}/bsd_shim/system)
target_include_directories(kemo_platform PRIVATE ${_kemo_bsd}/bsd_headers)
target_link_libraries(kemo_core PUBLIC kemo_bsd_shim)
