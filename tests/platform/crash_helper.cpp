// A host program for the crash reporter's tests: it optionally installs a
// SIGSEGV handler of its own, then loads the library at run time (so that
// the library's load-time step reads KEMO_DEBUG as it stands now) and then
// commits the fault its argument names.
//
//   kemo_crash_helper <library> <fault> [host-handler]
//
// Faults: null-write, illegal-instruction, abort, stack-overflow,
// thread-null-write, unload-null-write (unloads the library first),
// library-thread-stack-overflow (on a thread the library started: the
// imitation group's thread calls a feedback handler that recurses without
// end), none.
// With host-handler, the program's own SIGSEGV handler prints "host handler
// reached" and exits with status 42.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kemo.h"

namespace kemo_test {

constexpr int kHostHandlerStatus = 42;

void onHostSegv(int) {
  static constexpr char kReached[] = "host handler reached\n";
  (void)!::write(STDERR_FILENO, kReached, sizeof kReached - 1);
  ::_exit(kHostHandlerStatus);
}

// The faulting functions are exported (default visibility, and the helper
// links with -rdynamic) so that dladdr, and with it the report, names them.
// The undefined-behaviour sanitizer would stop the null write itself; the
// fault has to reach the signal handler.
__attribute__((noinline, visibility("default"), no_sanitize("undefined"))) void writeThroughNull(int* volatile target) { *target = 1; }

// Never reached: it only tells the compiler that the recursion may end.
volatile int stopDepth = -1;

__attribute__((noinline, visibility("default"))) int overflowStack(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == stopDepth) {
    return 0;
  }
  // Using the result after the call keeps the recursion from becoming a loop.
  return overflowStack(depth + 1) + frame[0];
}

__attribute__((noinline, visibility("default"))) void executeIllegalInstruction() { __builtin_trap(); }

void overflowInHandler(KemoGroupFeedbackPtr, void*) { overflowStack(0); }

// Lets the library's imitation thread overflow its stack in a handler; the
// report ends the process, so this never returns.
int overflowOnLibraryThread(void* library) {
  auto create = reinterpret_cast<decltype(&kemoGroupCreateImitation)>(dlsym(library, "kemoGroupCreateImitation"));
  auto addHandler = reinterpret_cast<decltype(&kemoGroupRegisterFeedbackHandler)>(
      dlsym(library, "kemoGroupRegisterFeedbackHandler"));
  if (create == nullptr || addHandler == nullptr) {
    std::fprintf(stderr, "cannot find the group functions\n");
    return 3;
  }
  KemoGroupPtr group = create(1);
  addHandler(group, overflowInHandler, nullptr);
  for (;;) {
    ::pause();
  }
}

}  // namespace kemo_test

int main(int argc, char** argv) {
  using namespace kemo_test;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <library> <fault> [host-handler]\n", argv[0]);
    return 2;
  }
  if (argc > 3 && std::strcmp(argv[3], "host-handler") == 0) {
    struct sigaction action {};
    action.sa_handler = onHostSegv;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 3;
  }
  const char* fault = argv[2];
  if (std::strcmp(fault, "unload-null-write") == 0) {
    dlclose(library);
    writeThroughNull(nullptr);
  }
  if (std::strcmp(fault, "null-write") == 0) {
    writeThroughNull(nullptr);
  } else if (std::strcmp(fault, "illegal-instruction") == 0) {
    executeIllegalInstruction();
  } else if (std::strcmp(fault, "abort") == 0) {
    std::abort();
  } else if (std::strcmp(fault, "stack-overflow") == 0) {
    return overflowStack(0);
  } else if (std::strcmp(fault, "library-thread-stack-overflow") == 0) {
    return overflowOnLibraryThread(library);
  } else if (std::strcmp(fault, "thread-null-write") == 0) {
    std::thread([] { writeThroughNull(nullptr); }).join();
  } else if (std::strcmp(fault, "none") != 0) {
    std::fprintf(stderr, "unknown fault %s\n", fault);
    return 2;
  }
  return 0;
}
