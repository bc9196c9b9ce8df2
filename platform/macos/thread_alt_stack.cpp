#include "platform/thread_alt_stack.h"

namespace kemo::platform {

// The macOS build installs no crash reporter.
ThreadAltStack::ThreadAltStack() noexcept = default;
ThreadAltStack::~ThreadAltStack() = default;

}  // namespace kemo::platform
