/*
 * Composes text in a caller's buffer by plain byte copies and hands it to write(2). Numbers are
 * built backwards in a local array, pass through padded() for alignment and end in text(), where
 * the capacity is checked. Flushing a SignalSafeWriter sends the composed text and empties the
 * buffer for the next line.
 */
#include "platform/linux/signal_safe_text.h"

#include <errno.h>
#include <unistd.h>

namespace kemo::platform {

void writeAll(int fd, const char* text, size_t length) noexcept {
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
}

BoundedText::BoundedText(char* buffer, size_t capacity) noexcept : buffer_(buffer), capacity_(capacity) { clear(); }

void BoundedText::clear() noexcept {
  size_ = 0;
  if (capacity_ > 0) {
    buffer_[0] = '\0';
  }
}

BoundedText& BoundedText::text(const char* s, size_t length) noexcept {
  if (capacity_ == 0) {
    return *this;
  }
  // With capacity 8, copying stops at size_ 7, which leaves buffer_[7] for the NUL.
  for (size_t i = 0; i < length && size_ + 1 < capacity_; ++i) {
    buffer_[size_++] = s[i];
  }
  buffer_[size_] = '\0';
  return *this;
}

BoundedText& BoundedText::text(const char* s) noexcept {
  size_t length = 0;
  while (s[length] != '\0') {
    ++length;
  }
  return text(s, length);
}

BoundedText& BoundedText::padded(const char* digits, size_t length, int width, char pad) noexcept {
  // The width is a minimum: "-42" in width 5 gets two spaces, in width 2 none.
  for (int i = static_cast<int>(length); i < width; ++i) {
    text(&pad, 1);
  }
  return text(digits, length);
}

BoundedText& BoundedText::decimal(long long value, int width) noexcept {
  char digits[24];
  size_t at = sizeof digits;
  // Work on the magnitude as unsigned so that the most negative value has one.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  // The body runs once even for 0, which gives "0" rather than no digits.
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    digits[--at] = '-';
  }
  return padded(digits + at, sizeof digits - at, width, ' ');
}

BoundedText& BoundedText::hex(unsigned long long value, int width) noexcept {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[16];
  size_t at = sizeof digits;
  do {
    digits[--at] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  return padded(digits + at, sizeof digits - at, width, '0');
}

BoundedText& BoundedText::pointer(const void* value, int width) noexcept {
  char composed[24];
  // Composed apart first, so that the padding goes before the "0x" and not between it and the
  // digits.
  BoundedText address(composed, sizeof composed);
  if (value == nullptr) {
    address.text("(nil)");
  } else {
    address.text("0x").hex(reinterpret_cast<uintptr_t>(value));
  }
  return padded(address.data(), address.size(), width, ' ');
}

// Adds no newline, so the text must carry its own. With nothing composed it writes nothing, so the
// destructor's flush after an explicit one repeats no output.
void SignalSafeWriter::flush() noexcept {
  writeAll(fd_, line_.data(), line_.size());
  line_.clear();
}

}  // namespace kemo::platform
