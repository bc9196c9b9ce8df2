#pragma once

// Counts the heap allocations (global operator new, every form) made on the
// calling thread. A test program that calls allocationsOnThisThread() links
// allocation_counter.cpp, whose replacement allocation functions then serve
// the whole program; programs that do not call it keep the default ones.

#include <cstddef>

namespace kemo_test {

// Allocations made on the calling thread since it started; compare two
// readings around the code under test.
std::size_t allocationsOnThisThread();

}  // namespace kemo_test
