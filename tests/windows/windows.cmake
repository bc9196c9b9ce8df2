# The Windows build's timing checks under Wine (tests/CMakeLists.txt includes
# this after the test programs). Every Windows test program links the coarse
# tick count (coarse_tick_count.c, the object library kemo_coarse_tick_count
# made before the test programs), so the Windows stage runs on the tick of a
# real Windows machine, not on Wine's much finer one.

# kemo.dll once more with the coarse tick, in bin/coarse-tick/ with a copy
# of the network demo beside it (Windows loads the DLL beside the program).
# The shipped kemo.dll stays as it is.
set(_coarse_dir ${CMAKE_BINARY_DIR}/bin/coarse-tick)
add_library(kemo_coarse_tick SHARED $<TARGET_OBJECTS:kemo_coarse_tick_count>)
set_target_properties(kemo_coarse_tick PROPERTIES
  LINKER_LANGUAGE CXX OUTPUT_NAME kemo PREFIX "" IMPORT_PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${_coarse_dir}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/coarse-tick)
target_link_libraries(kemo_coarse_tick PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kemo_core>")
target_link_options(kemo_coarse_tick PRIVATE -Wl,--no-undefined)
if(TARGET kemo_network_demo)
  add_custom_command(OUTPUT ${_coarse_dir}/kemo_network_demo.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kemo_network_demo> ${_coarse_dir}/kemo_network_demo.exe
    DEPENDS kemo_network_demo kemo_coarse_tick)
  add_custom_target(kemo_network_demo_coarse_tick ALL DEPENDS ${_coarse_dir}/kemo_network_demo.exe)
endif()

# The emulation takes kernel32's place only where the linker meets its
# import slot first: proved on the test copy and on a test program.
add_test(NAME WindowsTiming.TestBuildsRunOnTheCoarseTick
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_coarse_tick_linked.sh $<TARGET_FILE:kemo>
          $<TARGET_FILE:kemo_coarse_tick> $<TARGET_FILE:kemo_util_tests>)

# The imitation group's pacing and the feedback ring's lone-reply hand-over,
# with Wine's tick and with the coarse one (floors on the latter).
add_executable(kemo_timing_probe ${CMAKE_CURRENT_LIST_DIR}/timing_probe.cpp)
target_include_directories(kemo_timing_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kemo_timing_probe PRIVATE kemo_core kemo_coarse_tick_count)
add_test(NAME WindowsTiming.PacingAndLoneRepliesOnTheCoarseTick
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kemo_timing_probe>)

# The network demo through the coarse-tick kemo.dll: it must keep most of
# the 1 kHz asked (the run through the shipped kemo.dll, on Wine's tick,
# keeps its loose floor).
if(TARGET kemo_network_demo AND KEMO_HOST_MODULE_SIM)
  add_test(NAME Examples.NetworkDemoOnTheCoarseTick
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/examples/network_demo_under_wine.sh ${KEMO_HOST_MODULE_SIM}
            ${CMAKE_CROSSCOMPILING_EMULATOR} ${_coarse_dir}/kemo_network_demo.exe 500)
endif()
