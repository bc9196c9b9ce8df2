#pragma once

// Counts heap allocations (operator new) made on chosen threads while
// counting is on. The replacement operators live in allocation_counter.cpp
// and apply to the whole benchmark program.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace kemo_bench {

// The threads whose allocations count (at most 256; set before counting).
void watchThreads(const std::vector<pid_t>& threadIds);
void setCounting(bool on);
uint64_t countedAllocations();

}  // namespace kemo_bench
