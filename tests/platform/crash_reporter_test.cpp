// The crash reporter, end to end: each case runs a host program that loads
// libkemo.so with or without KEMO_DEBUG and then crashes on purpose; the test
// reads the child's standard error and its exit status. The Linux layer
// reports through its signal handlers; the macOS layer (built here over the
// BSD shim) installs no reporter, so KEMO_DEBUG must change nothing there.
#if defined(__linux__) && defined(KEMO_CRASH_HELPER)

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace kemo_test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// The address sanitizer's own handlers are switched off in the child (see
// runHelper); the thread sanitizer defers signals to its own points in the
// program, which a crash report cannot wait for.
#define SKIP_WHEN_SANITIZED()                                                                       \
  if (kThreadSanitizer) {                                                                           \
    GTEST_SKIP() << "the thread sanitizer intercepts signal delivery, so the crash reporter is not " \
                    "exercised under it";                                                           \
  }

constexpr int kHostHandlerStatus = 42;

struct Outcome {
  int status = -1;          // exit status when the child exited
  int signal = 0;           // terminating signal when it was killed
  bool stopped = false;     // the child stopped itself for a debugger
  std::string stderrText;
};

// Reads from `fd` until end of file, or until `until` appears in the text
// when it is given. A generous poll time-out keeps a broken reporter from
// hanging the suite.
bool readInto(int fd, std::string& text, const char* until) {
  char buffer[4096];
  for (;;) {
    if (until != nullptr && text.find(until) != std::string::npos) {
      return true;
    }
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 60000) <= 0) {
      return false;
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      return until == nullptr;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
}

// Runs the helper with KEMO_DEBUG set to `debugValue` (absent when empty
// optional). A child that stops itself is continued once the test has seen
// the stop.
Outcome runHelper(const std::optional<std::string>& debugValue, const std::string& fault, bool hostHandler = false) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("KEMO_DEBUG=", 0) != 0) {
      environment.emplace_back(*entry);
    }
  }
  if (debugValue) {
    environment.push_back("KEMO_DEBUG=" + *debugValue);
  }
  if (kAddressSanitizer) {
    // The sanitizer would catch these signals before any handler of the
    // program; the case under test is the program's (and the library's) own.
    static constexpr char kOwnHandlersOnly[] = "handle_segv=0:handle_sigill=0:handle_abort=0";
    auto options = std::find_if(environment.begin(), environment.end(),
                                [](const std::string& entry) { return entry.rfind("ASAN_OPTIONS=", 0) == 0; });
    if (options != environment.end()) {
      *options += std::string(":") + kOwnHandlersOnly;
    } else {
      environment.push_back(std::string("ASAN_OPTIONS=") + kOwnHandlersOnly);
    }
  }
  std::vector<char*> envp;
  for (auto& entry : environment) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::string helper = KEMO_CRASH_HELPER, library = KEMO_SHARED_LIBRARY, faultArg = fault, host = "host-handler";
  std::vector<char*> argv{helper.data(), library.data(), faultArg.data()};
  if (hostHandler) {
    argv.push_back(host.data());
  }
  argv.push_back(nullptr);

  Outcome outcome;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return outcome;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // Crashes on purpose: no core files.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  int waitStatus = 0;
  static constexpr char kStopNotice[] = "raising SIGSTOP -- waiting for debugger...\n";
  if (readInto(pipeFds[0], outcome.stderrText, kStopNotice)) {
    if (::waitpid(child, &waitStatus, WUNTRACED) == child && WIFSTOPPED(waitStatus)) {
      outcome.stopped = true;
      ::kill(child, SIGCONT);
    }
  }
  readInto(pipeFds[0], outcome.stderrText, nullptr);
  ::close(pipeFds[0]);
  while (::waitpid(child, &waitStatus, 0) == child) {
    if (WIFEXITED(waitStatus)) {
      outcome.status = WEXITSTATUS(waitStatus);
      break;
    }
    if (WIFSIGNALED(waitStatus)) {
      outcome.signal = WTERMSIG(waitStatus);
      break;
    }
  }
  return outcome;
}

constexpr char kBanner[] =
    "** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **\n"
    "** ** ** ** ** ** ** ** ** KEMO Bug Catcher  ** ** ** ** ** ** ** ** **\n";

#if KEMO_SIGNAL_CRASH_REPORTER

bool matches(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

int countFrames(const std::string& text) {
  int frames = 0;
  for (size_t at = text.find("\n  #"); at != std::string::npos; at = text.find("\n  #", at + 1)) {
    ++frames;
  }
  return frames;
}

void expectRegistersAndBacktrace(const std::string& report) {
  EXPECT_TRUE(matches(report, "\nRip [0-9a-f]{16} Rsp [0-9a-f]{16} Rbp [0-9a-f]{16}\n")) << report;
  EXPECT_TRUE(matches(report, "\nR14 [0-9a-f]{16} R15 [0-9a-f]{16} cr2 [0-9a-f]{16}\n")) << report;
  EXPECT_TRUE(matches(report, "\nCs  0{12}[0-9a-f]{4} Gs  0{12}[0-9a-f]{4} Fs  0{12}[0-9a-f]{4}\n")) << report;
  // mxcsr after start-up holds 0x1f80 (all exceptions masked).
  EXPECT_TRUE(matches(report, "\nmxcsr 0{10}[0-9a-f]{6}\n")) << report;
  EXPECT_TRUE(matches(report, "\nXMM14 [0-9a-f]{32} XMM15 [0-9a-f]{32}\n")) << report;
  EXPECT_TRUE(matches(report, "\nlibkemo image base address: +0x[0-9a-f]+\n")) << report;
  EXPECT_GE(countFrames(report), 1) << report;
}

struct FaultCase {
  const char* name;
  const char* fault;
  const char* signalLine;  // regular expression for the signal details
  const char* frame;       // a symbolised frame the backtrace must show
};

class CrashReport : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashReport, ReportsSignalRegistersAndFramesThenExitsWithStatusOne) {
  SKIP_WHEN_SANITIZED();
  const FaultCase& c = GetParam();
  const Outcome outcome = runHelper(std::string("verbose;net;"), c.fault);
  EXPECT_EQ(outcome.signal, 0) << outcome.stderrText;
  EXPECT_EQ(outcome.status, 1) << outcome.stderrText;
  EXPECT_FALSE(outcome.stopped);
  const std::string& report = outcome.stderrText;
  ASSERT_EQ(report.rfind(kBanner, 0), 0U) << report;
  EXPECT_TRUE(matches(report, "\npid: [0-9]+ tid: [0-9]+\n")) << report;
  EXPECT_TRUE(matches(report, c.signalLine)) << report;
  expectRegistersAndBacktrace(report);
  EXPECT_TRUE(matches(report, std::string("\n  #[ 0-9]{2}: +0x[0-9a-f]+  ") + c.frame + "(\\+[0-9a-f]+)? \\[/"))
      << report;
  EXPECT_EQ(report.find("raising SIGSTOP"), std::string::npos);
}

const FaultCase kFaults[] = {
    {"NullWrite", "null-write",
     "\nSignal 11 \\(SIGSEGV\\) code 1 \\(SEGV_MAPERR\\) fault addr {12}\\(nil\\)\nsi_errno: 0\n",
     "kemo_test::writeThroughNull\\(int\\*\\)"},
    // ud2: its two bytes 0f 0b are the low bytes of the little-endian word.
    {"IllegalInstruction", "illegal-instruction",
     "\nSignal 4 \\(SIGILL\\) code 2 \\(ILL_ILLOPN\\) fault inst memory [0-9a-f]{12}0b0f\nsi_errno: 0 \n",
     "kemo_test::executeIllegalInstruction\\(\\)"},
    {"Abort", "abort", "\nSignal 6 \\(SIGABRT\\) code -6 \\(SI_TKILL\\) si_errno: 0\n", "abort"},
    {"NullWriteInSecondThread", "thread-null-write",
     "\nSignal 11 \\(SIGSEGV\\) code 1 \\(SEGV_MAPERR\\) fault addr {12}\\(nil\\)\n",
     "kemo_test::writeThroughNull\\(int\\*\\)"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CrashReport, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(CrashReportStackOverflow, ReportedFromTheAlternateStackWithTheInnermost64Frames) {
  SKIP_WHEN_SANITIZED();
  const Outcome outcome = runHelper(std::string(), "stack-overflow");
  const std::string& report = outcome.stderrText;
  EXPECT_EQ(outcome.status, 1) << report;
  EXPECT_TRUE(matches(report, "\nSignal 11 \\(SIGSEGV\\) code [12] \\(SEGV_(MAP|ACC)ERR\\) fault addr +0x[0-9a-f]+\n"))
      << report;
  expectRegistersAndBacktrace(report);
  EXPECT_EQ(countFrames(report), 64) << report;
  EXPECT_TRUE(matches(report, "\n  #63: +0x[0-9a-f]+  kemo_test::overflowStack\\(int\\)\\+[0-9a-f]+ \\[/")) << report;
}

// A thread the library started overflows its stack (the imitation group's
// thread, in a feedback handler that recurses without end): the thread has
// an alternate stack of its own, so the report is printed from it.
TEST(CrashReportStackOverflow, ReportedOnAThreadTheLibraryStarted) {
  SKIP_WHEN_SANITIZED();
  const Outcome outcome = runHelper(std::string(), "library-thread-stack-overflow");
  const std::string& report = outcome.stderrText;
  EXPECT_EQ(outcome.signal, 0) << report;
  EXPECT_EQ(outcome.status, 1) << report;
  ASSERT_EQ(report.rfind(kBanner, 0), 0U) << report;
  EXPECT_TRUE(matches(report, "\nSignal 11 \\(SIGSEGV\\) code [12] \\(SEGV_(MAP|ACC)ERR\\) fault addr +0x[0-9a-f]+\n"))
      << report;
  expectRegistersAndBacktrace(report);
  EXPECT_EQ(countFrames(report), 64) << report;
  EXPECT_TRUE(matches(report, "\n  #63: +0x[0-9a-f]+  kemo_test::overflowStack\\(int\\)\\+[0-9a-f]+ \\[/")) << report;
  std::smatch ids;
  ASSERT_TRUE(std::regex_search(report, ids, std::regex("\npid: ([0-9]+) tid: ([0-9]+)\n"))) << report;
  EXPECT_NE(ids[1].str(), ids[2].str()) << "not the main thread";
}

TEST(CrashReportThreadIds, SecondThreadReportsItsOwnThreadId) {
  SKIP_WHEN_SANITIZED();
  const Outcome outcome = runHelper(std::string(), "thread-null-write");
  std::smatch ids;
  ASSERT_TRUE(std::regex_search(outcome.stderrText, ids, std::regex("\npid: ([0-9]+) tid: ([0-9]+)\n")))
      << outcome.stderrText;
  EXPECT_NE(ids[1].str(), ids[2].str());
}

struct DebuggerCase {
  const char* value;
  bool stops;
};

class CrashReportDebuggerStop : public ::testing::TestWithParam<DebuggerCase> {};

TEST_P(CrashReportDebuggerStop, StopsOnlyForAClosedDebuggerToken) {
  SKIP_WHEN_SANITIZED();
  const DebuggerCase& c = GetParam();
  const Outcome outcome = runHelper(std::string(c.value), "abort");
  EXPECT_EQ(outcome.stopped, c.stops) << outcome.stderrText;
  EXPECT_EQ(outcome.stderrText.find("raising SIGSTOP -- waiting for debugger...\n") != std::string::npos, c.stops);
  // Continued after the stop, the process still ends with status 1.
  EXPECT_EQ(outcome.status, 1) << outcome.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Values, CrashReportDebuggerStop,
                         ::testing::Values(DebuggerCase{"debugger;", true}, DebuggerCase{"verbose;net;debugger;", true},
                                           DebuggerCase{"debugger;unended", true}, DebuggerCase{"debugger", false},
                                           DebuggerCase{"Debugger;", false}, DebuggerCase{"debugger ;", false},
                                           DebuggerCase{"", false}));

TEST(CrashReportSwitch, WithoutTheVariableTheHostHandlerStaysAndIsReached) {
  SKIP_WHEN_SANITIZED();
  const Outcome outcome = runHelper(std::nullopt, "null-write", /*hostHandler=*/true);
  EXPECT_EQ(outcome.status, kHostHandlerStatus) << outcome.stderrText;
  EXPECT_NE(outcome.stderrText.find("host handler reached"), std::string::npos);
  EXPECT_EQ(outcome.stderrText.find("KEMO Bug Catcher"), std::string::npos);
}

TEST(CrashReportSwitch, WithoutTheVariableTheDefaultActionStays) {
  SKIP_WHEN_SANITIZED();
  const Outcome outcome = runHelper(std::nullopt, "null-write");
  EXPECT_EQ(outcome.signal, SIGSEGV) << outcome.stderrText;
  EXPECT_EQ(outcome.stderrText.find("KEMO Bug Catcher"), std::string::npos);
}

TEST(CrashReportSwitch, WithTheVariableTheReporterReplacesTheHostHandler) {
  SKIP_WHEN_SANITIZED();
  const Outcome outcome = runHelper(std::string(), "null-write", /*hostHandler=*/true);
  EXPECT_EQ(outcome.status, 1) << outcome.stderrText;
  EXPECT_NE(outcome.stderrText.find("KEMO Bug Catcher"), std::string::npos);
}

TEST(CrashReportSwitch, HandlersStayUsableAfterTheHostUnloadsTheLibrary) {
  SKIP_WHEN_SANITIZED();
  const Outcome outcome = runHelper(std::string(), "unload-null-write");
  EXPECT_EQ(outcome.status, 1) << outcome.stderrText;
  EXPECT_NE(outcome.stderrText.find("(SIGSEGV) code 1 (SEGV_MAPERR)"), std::string::npos) << outcome.stderrText;
}

TEST(CrashReportSwitch, LoadingWithTheVariableAndNoFaultExitsNormally) {
  SKIP_WHEN_SANITIZED();
  const Outcome outcome = runHelper(std::string("debugger;"), "none");
  EXPECT_EQ(outcome.status, 0) << outcome.stderrText;
  EXPECT_TRUE(outcome.stderrText.empty()) << outcome.stderrText;
}

#else  // no crash reporter in this layer

struct QuietCase {
  const char* name;
  std::optional<std::string> value;  // KEMO_DEBUG, absent when none
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

class NoCrashReporter : public ::testing::TestWithParam<QuietCase> {};

TEST_P(NoCrashReporter, KemoDebugChangesNothing) {
  SKIP_WHEN_SANITIZED();
  const std::optional<std::string>& value = GetParam().value;

  const Outcome hosted = runHelper(value, "null-write", /*hostHandler=*/true);
  EXPECT_EQ(hosted.status, kHostHandlerStatus) << hosted.stderrText;
  EXPECT_NE(hosted.stderrText.find("host handler reached"), std::string::npos);

  const Outcome fault = runHelper(value, "null-write");
  EXPECT_EQ(fault.signal, SIGSEGV) << fault.stderrText;

  const Outcome aborted = runHelper(value, "abort");
  EXPECT_EQ(aborted.signal, SIGABRT) << aborted.stderrText;
  EXPECT_FALSE(aborted.stopped);

  const Outcome quiet = runHelper(value, "none");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_TRUE(quiet.stderrText.empty()) << quiet.stderrText;

  for (const Outcome* outcome : {&hosted, &fault, &aborted}) {
    EXPECT_EQ(outcome->stderrText.find(kBanner), std::string::npos) << outcome->stderrText;
  }
}

INSTANTIATE_TEST_SUITE_P(Values, NoCrashReporter,
                         ::testing::Values(QuietCase{"Absent", std::nullopt}, QuietCase{"Empty", std::string()},
                                           QuietCase{"Debugger", std::string("debugger;")},
                                           QuietCase{"Tokens", std::string("verbose;net;debugger;")}),
                         [](const ::testing::TestParamInfo<QuietCase>& info) { return info.param.name; });

#endif  // KEMO_SIGNAL_CRASH_REPORTER

}  // namespace
}  // namespace kemo_test

#endif
