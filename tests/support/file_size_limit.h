#pragma once
// A limit on the size of every file the test process writes, for as long as
// the object lives: a write that would carry a file past it writes what fits
// and then fails (EFBIG) as on a full disk, and SIGXFSZ, which would end the
// process, is ignored meanwhile. Lowers only the soft limit, so the old one
// comes back at the end also without privileges. POSIX only; under Windows
// `available()` is false and nothing changes.

#include <cstdint>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

namespace kemo_test {

class FileSizeLimit {
 public:
#if !defined(_WIN32)
  explicit FileSizeLimit(std::uint64_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
      return;
    }
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    if (saved_.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved_.rlim_max) {
      lowered.rlim_cur = saved_.rlim_max;
    }
    active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    if (active_) {
      ::setrlimit(RLIMIT_FSIZE, &saved_);
    }
    if (previousHandler_ != SIG_ERR) {
      std::signal(SIGXFSZ, previousHandler_);
    }
  }
  bool available() const { return active_; }
#else
  explicit FileSizeLimit(std::uint64_t) {}
  bool available() const { return false; }
#endif
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
#if !defined(_WIN32)
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_ERR;
  bool active_ = false;
#endif
};

}  // namespace kemo_test
