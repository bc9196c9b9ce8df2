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

namespace {

void writeLocked(std::FILE* stream, std::string_view text) noexcept {
  flockfile(stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  funlockfile(stream);
}

}  // namespace

void writeStdoutText(std::string_view text) noexcept {
  writeLocked(stdout, text);
}

void writeStderrText(std::string_view text) noexcept {
  writeLocked(stderr, text);
}

}  // namespace kemo::platform
