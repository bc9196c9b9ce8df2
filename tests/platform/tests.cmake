# The crash reporter's tests run a small host program that loads libkemo.so
# at run time and then crashes on purpose.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(kemo_crash_helper ${CMAKE_CURRENT_LIST_DIR}/crash_helper.cpp)
  set_target_properties(kemo_crash_helper PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(kemo_crash_helper PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
  target_include_directories(kemo_crash_helper PRIVATE ${PROJECT_SOURCE_DIR}/include)
  add_dependencies(kemo_platform_tests kemo_crash_helper kemo)
  target_compile_definitions(kemo_platform_tests PRIVATE
    KEMO_CRASH_HELPER="$<TARGET_FILE:kemo_crash_helper>"
    KEMO_SHARED_LIBRARY="$<TARGET_FILE:kemo>")
endif()
