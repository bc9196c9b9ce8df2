#pragma once
// Text composed without the heap, locks or stdio, for use inside a signal
// handler: a fixed buffer on the caller's stack and write(2).

#include <cstddef>
#include <cstdint>

namespace kemo::platform {

// Writes all of `length` bytes to `fd`, going on after partial writes and
// interruptions; gives up silently on any other failure.
void writeAll(int fd, const char* text, size_t length) noexcept;

// A bounded text. Appends that do not fit are cut at the capacity (one byte
// is kept for the terminating NUL); nothing is ever written beyond it.
class BoundedText {
 public:
  BoundedText(char* buffer, size_t capacity) noexcept;

  BoundedText& text(const char* s) noexcept;
  BoundedText& text(const char* s, size_t length) noexcept;
  // printf's %d / %ld, right-aligned in `width` spaces.
  BoundedText& decimal(long long value, int width = 0) noexcept;
  // printf's %0<width>llx (lower-case digits, zero-padded).
  BoundedText& hex(unsigned long long value, int width = 0) noexcept;
  // printf's %<width>p as the C library prints it: "0x" and the hexadecimal
  // address, "(nil)" for null, right-aligned in `width` spaces.
  BoundedText& pointer(const void* value, int width = 0) noexcept;

  const char* data() const noexcept { return buffer_; }
  size_t size() const noexcept { return size_; }
  void clear() noexcept;

 private:
  BoundedText& padded(const char* digits, size_t length, int width, char pad) noexcept;

  char* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};

// A report line by line: each line is composed in a stack buffer and written
// to `fd` with write(2) when it is ended.
class SignalSafeWriter {
 public:
  explicit SignalSafeWriter(int fd) noexcept : fd_(fd), line_(buffer_, sizeof buffer_) {}
  ~SignalSafeWriter() { flush(); }
  SignalSafeWriter(const SignalSafeWriter&) = delete;
  SignalSafeWriter& operator=(const SignalSafeWriter&) = delete;

  BoundedText& line() noexcept { return line_; }
  void flush() noexcept;

 private:
  int fd_;
  char buffer_[1024];
  BoundedText line_;
};

}  // namespace kemo::platform
