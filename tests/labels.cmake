# ctest labels by test name, in one place. The stages of the test command
# choose their tests by label (scripts/test.sh): the TSan stage runs the
# `threads` tests, the Windows stage under Wine leaves out
# `in-process-modules`. `ctest -L <label>` runs a label's tests, `ctest -LE
# <label>` all others.
#
#   threads       the test starts threads. Name the suite (or the test) with
#                 "Thread" or "Concurrent" and the label follows.
#   namespace     the test re-runs itself in a network namespace it makes
#                 (support/network_namespace.h). Name the suite with
#                 "InNamespace" at its end and the label follows.
#   port-sharing  the test runs several simulated modules on port 16665, each
#                 on its own loopback address (directly, or through the
#                 lookups and groups built on them), or test peers that send
#                 from addresses of their own. Under Wine one socket bound to
#                 a loopback address holds its port for every address of the
#                 host, so there these run their modules and peers in a
#                 simulator process on the Linux side (the Windows build's
#                 KEMO_HOST_MODULE_SIM, sim/simulator_process.h); a Windows
#                 build without one must leave them out (ctest -LE
#                 port-sharing). The Linux build runs them in-process, and
#                 once more against a simulator process (SimulatorProcess.*).
#                 List the suite (or one test, as Suite.Test) below.
#   in-process-modules  the test needs its simulated modules in its own
#                 process, so it cannot run under Wine: it skips itself
#                 there (support/in_process_modules.h) and the Windows stage
#                 leaves it out. Each is listed below with its reason.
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
  Examples.NetworkDemoAgainstSimulatedModules
  Examples.NetworkDemoOnTheCoarseTick)

# Left out under Wine, each for its reason:
set(KEMO_IN_PROCESS_MODULE_TESTS
  # The edited reply is made by a C++ callable (setReplyEditor), which cannot
  # cross to the simulator process.
  SimulatedModuleThread.ReplyEditorEditsEachReplyLast
  # Four of its six cases edit the replies with a C++ callable.
  SynchronousConnectionThread.IgnoresRepliesThatDoNotAnswer
  # The empty answer is made by a C++ callable.
  PhysicalGroupThread.InfoRequestFailsOnAnEmptyAnswer)

# kemo_label_tests(<test name>...): gives each named test the labels its name
# earns.
function(kemo_label_tests)
  list(JOIN KEMO_PORT_SHARING_TESTS "|" port_sharing)
  string(REPLACE "." "\\." port_sharing "${port_sharing}")
  list(JOIN KEMO_IN_PROCESS_MODULE_TESTS "|" in_process)
  string(REPLACE "." "\\." in_process "${in_process}")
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
    if(test MATCHES "^(${in_process})$")
      list(APPEND labels in-process-modules)
    endif()
    if(labels)
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endfunction()
