#include "platform/stderr_line.h"

#include <cstdio>

namespace kemo::platform {

void writeStderrLine(std::string_view text) noexcept {
  // flockfile is recursive, so the stdio calls below may take the lock again.
  flockfile(stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  funlockfile(stderr);
}

}  // namespace kemo::platform
