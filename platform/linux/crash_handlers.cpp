// The Linux crash reporter: when KEMO_DEBUG is set at load, SIGSEGV, SIGILL
// and SIGABRT print a report (banner, signal details, the interrupted
// thread's registers, a symbolised backtrace) to standard error and end the
// process with exit status 1.
//
// The report is written from the signal handler, so it keeps to what is safe
// there wherever it can: every line is composed in a buffer on the stack and
// written with write(2), the frame store lives in the handler's own frame,
// and nothing takes a lock of ours. The symbol lookup (dladdr) and the
// demangler are the exceptions the report cannot do without; both are called
// once at install so that no lazy binding or first-use set-up happens later.
// The handlers run on an alternate signal stack so that a stack overflow is
// reported too: the loading thread gets one at install, and every thread the
// library starts gets its own (ThreadAltStack, held by the thread owner).
#include "platform/crash_handlers.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux/signal_safe_text.h"
#include "platform/thread_alt_stack.h"

namespace kemo::platform {
namespace {

constexpr int kMaxFrames = 64;
constexpr size_t kSymbolTextSize = 256;
constexpr size_t kDemangleBufferSize = 1024;
// Room for the report itself plus the demangler's own stack use.
constexpr size_t kAlternateStackSize = 256 * 1024;

constexpr char kBanner[] =
    "** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **\n"
    "** ** ** ** ** ** ** ** ** KEMO Bug Catcher  ** ** ** ** ** ** ** ** **\n";

bool waitForDebugger = false;

// Set once the handlers are installed; from then on every thread the library
// starts takes an alternate stack of its own.
std::atomic<bool> reporterInstalled{false};

// Set aside at install; reports take turns (see reportingThread), so one
// buffer serves them all. __cxa_demangle replaces it with a larger block when
// a name does not fit; the report then prints the raw name.
char* demangleBuffer = nullptr;
size_t demangleBufferSize = 0;

// The thread whose report is running, 0 when none: a second thread that
// crashes meanwhile waits for the first report to end the process, so two
// reports never interleave.
std::atomic<long> reportingThread{0};
static_assert(std::atomic<long>::is_always_lock_free, "the handler may only use a lock-free atomic");

long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

struct FrameStore {
  uintptr_t addresses[kMaxFrames];
  int count = 0;
};

_Unwind_Reason_Code collectBacktraceFrame(struct _Unwind_Context* context, void* store) {
  auto* frames = static_cast<FrameStore*>(store);
  const uintptr_t ip = _Unwind_GetIP(context);
  if (ip == 0) {
    return _URC_NO_REASON;
  }
  if (frames->count == kMaxFrames) {
    return _URC_END_OF_STACK;
  }
  frames->addresses[frames->count++] = ip;
  return _URC_NO_REASON;
}

const char* codeName(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
      switch (code) {
        case 1: return "SEGV_MAPERR";
        case 2: return "SEGV_ACCERR";
      }
      break;
    case SIGILL:
      switch (code) {
        case 1: return "ILL_ILLOPC";
        case 2: return "ILL_ILLOPN";
        case 3: return "ILL_ILLADR";
        case 4: return "ILL_ILLTRP";
        case 5: return "ILL_PRVOPC";
        case 6: return "ILL_PRVREG";
        case 7: return "ILL_COPROC";
        case 8: return "ILL_BADSTK";
      }
      break;
    case SIGABRT:
      switch (code) {
        case 0: return "SI_USER";
        case 128: return "SI_KERNEL";
        case -1: return "SI_QUEUE";
        case -2: return "SI_TIMER";
        case -3: return "SI_MESGQ";
        case -4: return "SI_ASYNCIO";
        case -5: return "SI_SIGIO";
        case -6: return "SI_TKILL";
        case -60: return "SI_ASYNCNL";
      }
      break;
  }
  return "?";
}

// The eight bytes at the faulting instruction, read without risking a second
// fault: the instruction may sit at the very end of its mapping. Bytes that
// cannot be read count as 0.
uint64_t instructionBytes(const void* address) {
  uint64_t value = 0;
  if (address == nullptr) {
    return value;
  }
  iovec local{&value, sizeof value};
  iovec remote{const_cast<void*>(address), sizeof value};
  if (::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  // Without that system call, read what lies on the instruction's own page,
  // which is mapped since the processor fetched from it.
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t pageEnd = (start / pageSize + 1) * pageSize;
  const size_t readable = pageEnd - start < sizeof value ? pageEnd - start : sizeof value;
  value = 0;
  std::memcpy(&value, address, readable);
  return value;
}

void printSignalDetails(SignalSafeWriter& out, int signal, const siginfo_t* info) {
  out.line().text(kBanner);
  out.flush();
  out.line().text("pid: ").decimal(::getpid()).text(" tid: ").decimal(currentThreadId()).text("\n");
  out.flush();
  BoundedText& line = out.line();
  line.text("Signal ").decimal(signal);
  switch (signal) {
    case SIGSEGV: line.text(" (SIGSEGV)"); break;
    case SIGILL: line.text(" (SIGILL)"); break;
    default: line.text(" (SIGABRT)"); break;
  }
  line.text(" code ").decimal(info->si_code).text(" (").text(codeName(signal, info->si_code)).text(")");
  switch (signal) {
    case SIGSEGV:
      line.text(" fault addr ").pointer(info->si_addr, 16).text("\nsi_errno: ").decimal(info->si_errno).text("\n");
      break;
    case SIGILL:
      line.text(" fault inst memory ").hex(instructionBytes(info->si_addr), 16);
      line.text("\nsi_errno: ").decimal(info->si_errno).text(" \n");
      break;
    default:
      line.text(" si_errno: ").decimal(info->si_errno).text("\n");
      break;
  }
  out.flush();
}

void printCrashRegisters(SignalSafeWriter& out, const void* interrupted) {
#if defined(__x86_64__)
  const auto* context = static_cast<const ucontext_t*>(interrupted);
  const greg_t* g = context->uc_mcontext.gregs;
  struct Register {
    const char* label;
    int index;
  };
  static constexpr Register kRows[6][3] = {
      {{"Rip ", REG_RIP}, {" Rsp ", REG_RSP}, {" Rbp ", REG_RBP}},
      {{"Rax ", REG_RAX}, {" Rcx ", REG_RCX}, {" Rdx ", REG_RDX}},
      {{"Rbx ", REG_RBX}, {" Rsi ", REG_RSI}, {" Rdi ", REG_RDI}},
      {{"R8  ", REG_R8}, {" R9  ", REG_R9}, {" R10 ", REG_R10}},
      {{"R11 ", REG_R11}, {" R12 ", REG_R12}, {" R13 ", REG_R13}},
      {{"R14 ", REG_R14}, {" R15 ", REG_R15}, {" cr2 ", REG_CR2}},
  };
  for (const auto& row : kRows) {
    for (const Register& reg : row) {
      out.line().text(reg.label).hex(static_cast<unsigned long long>(g[reg.index]), 16);
    }
    out.line().text("\n");
    out.flush();
  }
  // Cs, Gs and Fs share one saved word, 16 bits each from the bottom.
  const auto segments = static_cast<unsigned long long>(g[REG_CSGSFS]);
  out.line().text("Cs  ").hex(segments & 0xffff, 16).text(" Gs  ").hex((segments >> 16) & 0xffff, 16);
  out.line().text(" Fs  ").hex((segments >> 32) & 0xffff, 16).text("\n");
  out.flush();
  const auto* fp = context->uc_mcontext.fpregs;
  out.line().text("mxcsr ").hex(fp != nullptr ? fp->mxcsr : 0, 16).text("\n");
  out.flush();
  for (int pair = 0; pair < 8; ++pair) {
    for (int half = 0; half < 2; ++half) {
      const int n = pair * 2 + half;
      BoundedText& line = out.line();
      line.text(half == 0 ? "XMM" : " XMM").decimal(n).text(n < 10 ? "  " : " ");
      for (int word = 3; word >= 0; --word) {
        line.hex(fp != nullptr ? fp->_xmm[n].element[word] : 0, 8);
      }
    }
    out.line().text("\n");
    out.flush();
  }
#else
  (void)interrupted;
  out.line().text("registers: not decoded on this processor\n");
  out.flush();
#endif
}

// Composes the symbol text of one frame: the (demangled) function and the
// distance from its start, or "???" without a symbol.
void composeSymbolText(BoundedText& symbol, const void* address, const Dl_info& info, bool found) {
  if (!found || info.dli_sname == nullptr) {
    symbol.text("???");
    return;
  }
  const char* name = info.dli_sname;
  if (demangleBuffer != nullptr) {
    size_t length = demangleBufferSize;
    int status = -1;
    char* result = abi::__cxa_demangle(info.dli_sname, demangleBuffer, &length, &status);
    if (status == 0 && result == demangleBuffer) {
      name = demangleBuffer;
    } else if (result != nullptr && result != demangleBuffer) {
      // The name did not fit and the demangler moved the buffer: keep the
      // new block as the buffer, print the raw name.
      demangleBuffer = result;
      demangleBufferSize = length;
    }
  }
  char offsetBuffer[24];
  BoundedText offset(offsetBuffer, sizeof offsetBuffer);
  if (address != info.dli_saddr) {
    offset.text("+").hex(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr));
  }
  // A name too long for the line is cut so that the offset still shows.
  const size_t room = kSymbolTextSize - 1 - offset.size();
  symbol.text(name, std::min(std::strlen(name), room)).text(offset.data());
}

void printCrashBacktrace(SignalSafeWriter& out, const uintptr_t* frames, int count) {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&installCrashHandlers), &self) != 0) {
    out.line().text("libkemo image base address: ").pointer(self.dli_fbase, 16).text("\n");
    out.flush();
  }
  for (int i = 0; i < count; ++i) {
    const void* address = reinterpret_cast<const void*>(frames[i]);
    Dl_info info{};
    const bool found = ::dladdr(address, &info) != 0;
    char symbolBuffer[kSymbolTextSize];
    BoundedText symbol(symbolBuffer, sizeof symbolBuffer);
    composeSymbolText(symbol, address, info, found);
    out.line().text("  #").decimal(i, 2).text(": ").pointer(address, 16).text("  ").text(symbol.data());
    out.line().text(" [").text(found && info.dli_fname != nullptr ? info.dli_fname : "???").text("]\n");
    out.flush();
  }
}

[[noreturn]] void onCrashSignal(int signal, siginfo_t* info, void* interrupted) {
  const long self = currentThreadId();
  long idle = 0;
  if (!reportingThread.compare_exchange_strong(idle, self)) {
    if (idle == self) {
      // The report itself faulted: end without a second one.
      static constexpr char kNested[] = "crash report interrupted by a further fault\n";
      writeAll(STDERR_FILENO, kNested, sizeof kNested - 1);
      ::_exit(1);
    }
    // Another thread is reporting and will end the process.
    for (;;) {
      const timespec pause{1, 0};
      ::nanosleep(&pause, nullptr);
    }
  }
  {
    SignalSafeWriter out(STDERR_FILENO);
    printSignalDetails(out, signal, info);
    printCrashRegisters(out, interrupted);
    FrameStore frames;
    _Unwind_Backtrace(collectBacktraceFrame, &frames);
    printCrashBacktrace(out, frames.addresses, frames.count);
    if (waitForDebugger) {
      out.line().text("raising SIGSTOP -- waiting for debugger...\n");
      out.flush();
      ::raise(SIGSTOP);
    }
  }
  std::exit(1);
}

// Gives the calling thread a fresh alternate signal stack of the report's
// size. The stack, or null when none was made (the thread then keeps what
// it had); `previous` (may be null) receives the one it replaced.
void* installAlternateStack(stack_t* previous) noexcept {
  void* stack = ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) {
    return nullptr;
  }
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kAlternateStackSize;
  if (::sigaltstack(&alternate, previous) != 0) {
    ::munmap(stack, kAlternateStackSize);
    return nullptr;
  }
  return stack;
}

// Runs each piece of the report's machinery once outside any signal, so
// that lazy symbol binding, the unwinder's first-use set-up and the
// demangler's code are in place before a crash needs them.
void warmUp() {
  FrameStore frames;
  _Unwind_Backtrace(collectBacktraceFrame, &frames);
  Dl_info info{};
  const bool found = ::dladdr(reinterpret_cast<void*>(&std::exit), &info) != 0;
  char symbolBuffer[kSymbolTextSize];
  BoundedText symbol(symbolBuffer, sizeof symbolBuffer);
  Dl_info mangled{};
  mangled.dli_sname = "_ZN4kemo8platform21installCrashHandlersERKNS0_18CrashReportOptionsE";
  composeSymbolText(symbol, nullptr, mangled, true);
  symbol.clear();
  composeSymbolText(symbol, nullptr, info, found);
  (void)currentThreadId();
}

}  // namespace

void installCrashHandlers(const CrashReportOptions& options) {
  waitForDebugger = options.waitForDebugger;
  demangleBuffer = static_cast<char*>(std::malloc(kDemangleBufferSize));
  demangleBufferSize = demangleBuffer != nullptr ? kDemangleBufferSize : 0;

  // The loading thread (normally the main thread) keeps its alternate stack
  // for the life of the process. The handlers ask for the alternate stack in
  // any case: a thread that has none runs them on its own stack.
  installAlternateStack(nullptr);
  warmUp();

  // The handlers point into this library: keep it mapped even if the host
  // unloads it, so that a later crash still finds them.
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&installCrashHandlers), &self) != 0 && self.dli_fname != nullptr) {
    ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }

  for (int signal : {SIGSEGV, SIGILL, SIGABRT}) {
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  reporterInstalled.store(true, std::memory_order_release);
}

ThreadAltStack::ThreadAltStack() noexcept {
  if (!reporterInstalled.load(std::memory_order_acquire)) {
    return;
  }
  stack_t previous{};
  stack_ = installAlternateStack(&previous);
  if (stack_ != nullptr) {
    size_ = kAlternateStackSize;
    previousStack_ = previous.ss_sp;
    previousSize_ = previous.ss_size;
    previousDisabled_ = (previous.ss_flags & SS_DISABLE) != 0;
  }
}

ThreadAltStack::~ThreadAltStack() {
  if (stack_ == nullptr) {
    return;
  }
  // Give the thread back what it had (a sanitizer frees its own stack at
  // thread exit and looks for it here) before ours goes.
  stack_t restored{};
  restored.ss_sp = previousStack_;
  restored.ss_size = previousSize_;
  restored.ss_flags = previousDisabled_ ? SS_DISABLE : 0;
  ::sigaltstack(&restored, nullptr);
  ::munmap(stack_, size_);
}

}  // namespace kemo::platform
