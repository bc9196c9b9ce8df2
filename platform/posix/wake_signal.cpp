#include "platform/wake_signal.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/eventfd.h>
#endif

namespace kemo::platform {

namespace {

#if !defined(__linux__)
bool setFlags(int descriptor) {
  const int status = ::fcntl(descriptor, F_GETFL);
  return status >= 0 && ::fcntl(descriptor, F_SETFL, status | O_NONBLOCK) == 0 &&
         ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) == 0;
}
#endif

}  // namespace

WakeSignal::~WakeSignal() { close(); }

#if defined(__linux__)

// One eventfd: its counter turns non-zero, and the descriptor readable, at
// the first write, and nothing ever reads it back down.
intptr_t WakeSignal::open() const noexcept {
  const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  signalled_ = descriptor >= 0 ? descriptor : -1;
  return signalled_;
}

void WakeSignal::signal() const noexcept {
  if (signalled_ < 0) return;
  const uint64_t one = 1;
  (void)!::write(static_cast<int>(signalled_), &one, sizeof one);
}

void WakeSignal::close() noexcept {
  if (signalled_ >= 0) ::close(static_cast<int>(signalled_));
}

#else

// A pipe: one byte written to its end makes the other end readable for good.
intptr_t WakeSignal::open() const noexcept {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  if (!setFlags(ends[0]) || !setFlags(ends[1])) {
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  signalled_ = ends[1];
  return ends[0];
}

void WakeSignal::signal() const noexcept {
  if (signalled_ < 0) return;
  const char byte = 1;
  (void)!::write(static_cast<int>(signalled_), &byte, 1);
}

void WakeSignal::close() noexcept {
  const intptr_t watched = watched_.load(std::memory_order_relaxed);
  if (watched >= 0) ::close(static_cast<int>(watched));
  if (signalled_ >= 0) ::close(static_cast<int>(signalled_));
}

#endif

}  // namespace kemo::platform
