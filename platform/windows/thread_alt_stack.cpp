// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/thread_alt_stack.h"

namespace kemo::platform {

// The vectored exception handler runs on the faulting thread's own stack;
// the system raises a stack overflow with the stack's guard region left for
// handling it, so there is no alternate stack to set up per thread.
ThreadAltStack::ThreadAltStack() noexcept = default;
ThreadAltStack::~ThreadAltStack() = default;

}  // namespace kemo::platform

#endif  // _WIN32
