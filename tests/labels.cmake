# ctest labels by test name, in one place. The stages of the test command
# choose their tests by label (scripts/test.sh): the TSan stage runs the
# `threads` tests, the Windows stage under Wine leaves out `port-sharing`.
# `ctest -L <label>` runs a label's tests, `ctest -LE <label>` all others.
#
#   threads       the test starts threads. Name the suite (or the test) with
#                 "Thread" or "Concurrent" and the label follows.
#   namespace     the test re-runs itself in a network namespace it makes
#                 (support/network_namespace.h). Name the suite with
#                 "InNamespace" at its end and the label follows.
#   port-sharing  the test runs several simulated modules on port 16665, each
#                 on its own loopback address (directly, or through the
#                 lookups and groups built on them). Under Wine one socket
#                 bound to a loopback address holds its port for every
#                 address of the host, so these cannot run there. List the
#                 suite (or one test, as Suite.Test) below.
#
# Read by tests/CMakeLists.txt for the tests it declares and, at ctest time,
# after each test program's tests are discovered.

set(KEMO_PORT_SHARING_TESTS
  SimulatedModuleThread
  DatagramChannelLoopback
  DatagramChannelConcurrent
  SynchronousConnectionThread
  SynchronousConnectionConcurrent
  PhysicalGroupThread
  PhysicalGroupConcurrent
  FeedbackConnectionThread
  GroupLogApiThread
  LookupThread
  LookupApiThread
  GroupCreationThread
  GroupCreationApiThread
  Examples.NetworkDemoAgainstSimulatedModules)

# kemo_label_tests(<test name>...): gives each named test the labels its name
# earns.
function(kemo_label_tests)
  list(JOIN KEMO_PORT_SHARING_TESTS "|" port_sharing)
  string(REPLACE "." "\\." port_sharing "${port_sharing}")
  foreach(test IN LISTS ARGN)
    set(labels)
    if(test MATCHES "Thread|Concurrent")
      list(APPEND labels threads)
    endif()
    if(test MATCHES "^[A-Za-z0-9_]*InNamespace\\.")
      list(APPEND labels namespace)
    endif()
    if(test MATCHES "^(${port_sharing})(\\.|$)")
      list(APPEND labels port-sharing)
    endif()
    if(labels)
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endfunction()
