#include "platform/stderr_line.h"

#include <cstdio>

#include "platform/common/stream_lock.h"

namespace kemo::platform {

namespace {

// The whole text and then a flush under one hold of the stream's lock, so a
// concurrent writer's text never lands in the middle.
void writeLocked(std::FILE* stream, std::string_view text, bool endLine) noexcept {
  lockStream(stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  if (endLine) {
    // The standard streams are text-mode streams: where the platform's line
    // separator is carriage return and line feed, the C library writes this
    // line feed as both.
    std::fputc('\n', stream);
  }
  std::fflush(stream);
  unlockStream(stream);
}

}  // namespace

void writeStderrLine(std::string_view text) noexcept {
  writeLocked(stderr, text, true);
}

void writeStdoutText(std::string_view text) noexcept {
  writeLocked(stdout, text, false);
}

void writeStderrText(std::string_view text) noexcept {
  writeLocked(stderr, text, false);
}

}  // namespace kemo::platform
