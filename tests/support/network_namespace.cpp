/*
 * Re-runs the current test as a child process in a new user and network namespace and takes over
 * the child's outcome. runInNetworkNamespace is entered in both processes: the ordinary one spawns
 * the child and gets false, while the child gets true once its namespace proves to differ from the
 * parent's. Two environment variables carry the test's name and the parent's namespace across.
 * Under Windows the test is skipped instead.
 */
#include "support/network_namespace.h"

#if defined(_WIN32)

#include <gtest/gtest.h>

namespace kemo_test {

// Network namespaces are a Linux facility: under Windows every test that
// needs one is skipped, and nothing ever runs as if it were inside one.
bool insideTestNetworkNamespace() { return false; }

bool runInNetworkNamespace(const std::string&) {
  // GTEST_SKIP returns from the enclosing function without a value, which a bool function cannot
  // do, so it gets a void lambda of its own.
  [] { GTEST_SKIP() << "network namespaces are a Linux facility; the Windows build cannot make one"; }();
  return false;
}

}  // namespace kemo_test

#else

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace kemo_test {
namespace {

constexpr const char* kChildVariable = "KEMO_TEST_NETNS_CHILD";
constexpr const char* kParentNamespaceVariable = "KEMO_TEST_NETNS_PARENT";
// Exit code of the child shell when the namespace's set-up failed.
constexpr int kSetupFailed = 77;
constexpr std::chrono::seconds kChildTimeLimit{120};

std::string currentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// The link's text, such as net:[4026531840], is the same for processes that share a namespace and
// differs between namespaces. readlink adds no terminator, so the returned length is used; an
// empty result means the link could not be read.
std::string networkNamespaceId() {
  char target[256] = {};
  const ssize_t length = ::readlink("/proc/self/ns/net", target, sizeof(target) - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::string ownBinary() {
  if (const char* binary = std::getenv("KEMO_TEST_BINARY")) return binary;
  char path[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

struct ChildResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;
  std::string output;
};

// Runs argv with extra environment entries, collecting stdout and stderr.
ChildResult runChild(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
  ChildResult result;
  int pipeEnds[2];
  // Close-on-exec keeps these two descriptors out of the child's program; the dup2 copies on
  // stdout and stderr do not inherit the flag and stay open.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return result;

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The extra entries come first, so a lookup that takes the first match finds them before
  // inherited ones of the same name.
  std::vector<std::string> environmentTexts(extraEnvironment);
  for (char** entry = environ; *entry != nullptr; ++entry) environmentTexts.emplace_back(*entry);
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, since growing it could move the strings.
  for (std::string& entry : environmentTexts) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = -1;
  // The error comes back as the return value, not through errno, hence strerror(spawned) below.
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent must also drop its own write end: read reports the end of the output only when no
  // process holds one open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    result.output = std::string("cannot start ") + arguments[0] + ": " + std::strerror(spawned);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + kChildTimeLimit;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd entry{pipeEnds[0], POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout just loops back, so the deadline test above decides when to kill the child.
    if (ready <= 0) continue;
    const ssize_t count = ::read(pipeEnds[0], buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    result.output.append(buffer, static_cast<size_t>(count));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Follows the shell's convention for signals: a child ended by SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool namespacesPermitted(std::string* reason) {
  const ChildResult probe = runChild({"unshare", "-rn", "true"}, {});
  if (probe.started && probe.exitCode == 0) return true;
  *reason = probe.output.empty() ? "unshare -rn failed" : probe.output;
  return false;
}

// Runs the current test in a child inside a fresh namespace and turns the
// child's outcome into this test's outcome.
void runCurrentTestInNamespace(const std::string& setupScript) {
  std::string reason;
  if (!namespacesPermitted(&reason)) {
    GTEST_SKIP() << "network namespaces are not permitted here (" << reason << ")";
  }
  const std::string binary = ownBinary();
  ASSERT_FALSE(binary.empty()) << "cannot find the test program to re-run";
  // exec gives the shell's process to the test program, so the exit code seen here is then the
  // test's own. The argument "kemo-netns" fills $0, which makes the binary $1 and the filter $2.
  const std::string script = "(set -e\nip link set lo up\n" + setupScript + "\n) || exit " +
                             std::to_string(kSetupFailed) + "\nexec \"$1\" \"$2\"\n";
  const std::string test = currentTestName();
  const ChildResult child =
      runChild({"unshare", "-rn", "/bin/sh", "-c", script, "kemo-netns", binary, "--gtest_filter=" + test},
               {std::string(kChildVariable) + "=" + test,
                std::string(kParentNamespaceVariable) + "=" + networkNamespaceId()});
  ASSERT_TRUE(child.started) << child.output;
  ASSERT_FALSE(child.timedOut) << "the test did not finish in its namespace:\n" << child.output;
  // Has to come before the general non-zero check, which would report a failed set-up as a failed
  // test.
  if (child.exitCode == kSetupFailed) {
    GTEST_SKIP() << "the namespace could not be set up (needs iproute2 and veth support):\n" << child.output;
  }
  if (child.exitCode != 0) {
    ADD_FAILURE() << "failed inside its network namespace:\n" << child.output;
    return;
  }
  // A skipped test still exits with 0, so only the output tells it from a passed one.
  if (child.output.find("[  SKIPPED ]") != std::string::npos) {
    GTEST_SKIP() << "skipped inside its network namespace:\n" << child.output;
  }
  // A filter that matches no test can also exit with 0, so success needs the OK line of this very
  // test.
  EXPECT_NE(child.output.find("[       OK ] " + test), std::string::npos)
      << "the test did not run inside its namespace:\n" << child.output;
}

}  // namespace

bool insideTestNetworkNamespace() {
  const char* parent = std::getenv(kParentNamespaceVariable);
  if (std::getenv(kChildVariable) == nullptr || parent == nullptr || *parent == '\0') return false;
  const std::string own = networkNamespaceId();
  return !own.empty() && own != parent;
}

bool runInNetworkNamespace(const std::string& setupScript) {
  const char* child = std::getenv(kChildVariable);
  // The name is compared too, so a child started for one test does not run the body of another.
  if (child != nullptr && currentTestName() == child) {
    // Never let a body meant for a namespace run on the host's networks.
    if (insideTestNetworkNamespace()) return true;
    ADD_FAILURE() << "started as a namespace child but not inside a namespace of its own";
    return false;
  }
  runCurrentTestInNamespace(setupScript);
  return false;
}

}  // namespace kemo_test

#endif  // _WIN32
