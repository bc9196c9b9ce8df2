// Whole lines on standard error in the Windows build.
// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/stderr_line.h"

#include <cstdio>

namespace kemo::platform {

void writeStderrLine(std::string_view text) noexcept {
  // The stream lock is recursive, so the stdio calls below may take it again.
  _lock_file(stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Standard error is a text-mode stream: the C runtime writes this line feed
  // as carriage return and line feed, the platform's line separator.
  std::fputc('\n', stderr);
  std::fflush(stderr);
  _unlock_file(stderr);
}

namespace {

void writeLocked(std::FILE* stream, std::string_view text) noexcept {
  _lock_file(stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  _unlock_file(stream);
}

}  // namespace

void writeStdoutText(std::string_view text) noexcept {
  writeLocked(stdout, text);
}

void writeStderrText(std::string_view text) noexcept {
  writeLocked(stderr, text);
}

}  // namespace kemo::platform

#endif  // _WIN32
