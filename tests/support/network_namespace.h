#pragma once

// Runs a test inside a network namespace of its own, so that it may scan
// interfaces, add virtual ones and broadcast without touching the host's
// networks.
//
//   TEST(ScanInNamespace, VethWithBroadcast) {
//     KEMO_RUN_IN_NETWORK_NAMESPACE(
//         "ip link add kemo0 type veth peer name kemo1\n"
//         "ip addr add 10.77.0.1/24 brd + dev kemo0\n");
//     ... the body runs only inside the namespace ...
//   }
//
// How: the test first runs in the ordinary process, where the macro re-runs
// the same test program under `unshare -rn` (a new user and network
// namespace; no privileges needed where unprivileged namespaces are
// allowed), brings `lo` up, runs the set-up script with /bin/sh (`set -e`),
// and then runs only this test, whose outcome (pass, failure with the
// child's output, or skip) becomes this test's outcome. Inside the child the
// macro checks that the process really is in another network namespace than
// its parent before letting the body run. Where namespaces are not permitted,
// or the set-up script fails (no `ip`, no veth support), the test is skipped
// with a message saying why.

#include <string>

namespace kemo_test {

// True in the child that runs inside the namespace: the body should run.
// Otherwise runs the child, reports its outcome through the current test,
// and returns false: the body must not run.
bool runInNetworkNamespace(const std::string& setupScript);

// True when this process was started by runInNetworkNamespace and sits in a
// network namespace other than the one of the process that started it.
bool insideTestNetworkNamespace();

}  // namespace kemo_test

#define KEMO_RUN_IN_NETWORK_NAMESPACE(setupScript)                  \
  do {                                                              \
    if (!::kemo_test::runInNetworkNamespace(setupScript)) return;   \
  } while (false)
