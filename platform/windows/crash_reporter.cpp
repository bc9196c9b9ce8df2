// The Windows crash reporter: a vectored exception handler that prints each
// processor exception, the registers and a symbolised stack trace to
// standard error, then lets the exception go on as if it were not there.
// Only the Windows build compiles this file.
#if defined(_WIN32)

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/crash_handlers.h"
#include "platform/stderr_line.h"

namespace {

using kemo::platform::writeStderrText;

// Formats into a buffer on the stack (the heap may be what broke) and writes
// the text to standard error through the library's one writer.
void report(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length > 0) writeStderrText(std::string_view(text, std::min<size_t>(length, sizeof text - 1)));
}

// DbgHelp is not safe for concurrent use: reports from several threads at
// once take turns for the symbol part.
CRITICAL_SECTION symbolLock;

void printCrashRecord(const EXCEPTION_RECORD& record) {
  report("Code %08lx Flags %08lx Address %016llx Parameters %d\n", static_cast<unsigned long>(record.ExceptionCode),
         static_cast<unsigned long>(record.ExceptionFlags),
         static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)),
         static_cast<int>(record.NumberParameters));
}

void printCrashRegisters(const CONTEXT& c) {
  report("Rip %016llx Rsp %016llx Rbp %016llx\nRax %016llx Rcx %016llx Rdx %016llx\n"
         "Rbx %016llx Rsi %016llx Rdi %016llx\nR8  %016llx R9  %016llx R10 %016llx\n"
         "R11 %016llx R12 %016llx R13 %016llx\nR14 %016llx R15 %016llx\n"
         "Dr0 %016llx Dr1 %016llx Dr2 %016llx\nDr3 %016llx Dr6 %016llx Dr7 %016llx\n",
         c.Rip, c.Rsp, c.Rbp, c.Rax, c.Rcx, c.Rdx, c.Rbx, c.Rsi, c.Rdi, c.R8, c.R9, c.R10, c.R11, c.R12, c.R13, c.R14,
         c.R15, c.Dr0, c.Dr1, c.Dr2, c.Dr3, c.Dr6, c.Dr7);
  report("Cs  %04x             Ds  %04x             Es  %04x\n"
         "Fs  %04x             Gs  %04x             Ss  %04x\n"
         "ContextFlags %08lx MxCsr %08lx\n",
         c.SegCs, c.SegDs, c.SegEs, c.SegFs, c.SegGs, c.SegSs, static_cast<unsigned long>(c.ContextFlags),
         static_cast<unsigned long>(c.MxCsr));
}

void printStackTrace(const CONTEXT& context) {
  EnterCriticalSection(&symbolLock);
  HANDLE process = GetCurrentProcess();
  SymInitialize(process, nullptr, TRUE);
  constexpr DWORD kMaxName = 511;
  auto* symbol = static_cast<IMAGEHLP_SYMBOL64*>(std::calloc(1, sizeof(IMAGEHLP_SYMBOL64) + kMaxName + 1));
  if (symbol != nullptr) {
    symbol->SizeOfStruct = sizeof(IMAGEHLP_SYMBOL64);
    symbol->MaxNameLength = kMaxName;
    STACKFRAME64 frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.AddrPC.Offset = context.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    // The walk changes the context it is given; the exception's own stays
    // untouched.
    CONTEXT walkContext = context;
    for (int number = 0; StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &walkContext,
                                     nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr);
         ++number) {
      DWORD64 displacement = 0;
      SymGetSymFromAddr64(process, frame.AddrPC.Offset, &displacement, symbol);
      report("%i: %s - 0x%016llx\n", number, symbol->Name, static_cast<unsigned long long>(symbol->Address));
    }
    std::free(symbol);
  }
  LeaveCriticalSection(&symbolLock);
}

LONG WINAPI onCrashException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  const CONTEXT& context = *exception->ContextRecord;
  writeStderrText("\n"
                  "** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **\n"
                  "** ** ** ** ** ** ** ** ** KEMO Bug Catcher  ** ** ** ** ** ** ** ** **\n"
                  "\n");
  printCrashRecord(record);
  writeStderrText("\n");
  printCrashRegisters(context);
  writeStderrText("\n"
                  "Stack Trace:\n");
  if (record.ExceptionCode == STATUS_STACK_OVERFLOW) {
    report("Note --- Stack Overflow occurred (rip = 0x%016llx)\n", static_cast<unsigned long long>(context.Rip));
  }
  printStackTrace(context);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

namespace kemo::platform {

// The stop for a debugger is a Linux facility; here a debugger attaches to
// the running process instead.
void installCrashHandlers(const CrashReportOptions&) {
  InitializeCriticalSection(&symbolLock);
  AddVectoredExceptionHandler(0, onCrashException);
}

}  // namespace kemo::platform

#endif  // _WIN32
