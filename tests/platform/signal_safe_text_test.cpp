/*
 * Compares BoundedText's output with snprintf's for the same values, then overfills a small buffer
 * to check the cut.
 */
#if defined(__linux__)

#include "platform/linux/signal_safe_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kemo_test {
namespace {

using kemo::platform::BoundedText;

template <typename T>
std::string printed(const char* format, T value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The report's numbers must read exactly as the C library would print them.
TEST(BoundedText, NumbersMatchTheCLibrary) {
  // LLONG_MIN has no positive counterpart, so negating it as a long long would overflow.
  for (long long value : {0LL, 7LL, -7LL, 123456789LL, LLONG_MAX, LLONG_MIN}) {
    char buffer[64];
    BoundedText text(buffer, sizeof buffer);
    text.decimal(value, 2);
    EXPECT_EQ(text.data(), printed("%2lld", value));
    text.clear();
    text.hex(static_cast<unsigned long long>(value), 16);
    EXPECT_EQ(text.data(), printed("%016llx", value));
    text.clear();
    // Zero becomes a null pointer, which glibc prints as (nil), here padded to 16 columns.
    const void* address = reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
    text.pointer(address, 16);
    EXPECT_EQ(text.data(), printed("%16p", address)) << value;
  }
}

TEST(BoundedText, CutsAtTheCapacityAndStaysTerminated) {
  char buffer[9];
  // Sentinel just past the 8 bytes handed over; a write beyond the capacity would change it.
  buffer[8] = 'X';
  BoundedText text(buffer, 8);
  text.text("symbol").hex(0xabcdef).decimal(42);
  // Seven characters and the terminator fill the 8 bytes: symbol, then the first digit of abcdef;
  // 42 finds no room.
  EXPECT_STREQ(text.data(), "symbola");
  EXPECT_EQ(text.size(), 7U);
  EXPECT_EQ(buffer[8], 'X');
}

}  // namespace
}  // namespace kemo_test

#endif
