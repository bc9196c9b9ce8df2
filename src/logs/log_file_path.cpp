/*
 * Builds the path of a log file from an optional directory and an optional name. Without a name,
 * it takes a wall-clock instant in 100 ns ticks, held back until its millisecond differs from the
 * previous one handed out in this process, and formats it as local time.
 */
#include "logs/log_file_path.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/host.h"

namespace kemo::logs {

namespace {

constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr int64_t kTicksPerSecond = 10'000'000;

int64_t wallClockTicks() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Floor division, so instants before 1970 still fall into the right second.
int64_t floorDiv(int64_t value, int64_t divisor) {
  const int64_t q = value / divisor;
  // Division truncates toward zero, so a negative value with a remainder needs one less: -1 /
  // 10000 gives 0, corrected to -1.
  return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

}  // namespace

int64_t uniqueLogTimestamp() {
  static std::mutex mutex;
  static bool havePrevious = false;
  static int64_t previousMilliseconds = 0;

  // Held through the sleeps below, so concurrent callers queue and each compares with the one
  // before it.
  std::lock_guard<std::mutex> lock(mutex);
  int64_t ticks = wallClockTicks();
  while (havePrevious && floorDiv(ticks, kTicksPerMillisecond) == previousMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ticks = wallClockTicks();
  }
  havePrevious = true;
  previousMilliseconds = floorDiv(ticks, kTicksPerMillisecond);
  return ticks;
}

std::string defaultLogFileName(int64_t ticks) {
  const int64_t seconds = floorDiv(ticks, kTicksPerSecond);
  // Both floors round down, which keeps this in 0 to 999: 12,345,678 ticks give 1234 - 1 * 1000 =
  // 234, and -1 tick gives -1 + 1000 = 999.
  const int64_t millisecond = floorDiv(ticks, kTicksPerMillisecond) - seconds * 1000;
  std::tm local{};
  // Presets 1970-01-01, since a zeroed tm has day 0, which is no calendar day.
  local.tm_mday = 1;
  local.tm_year = 70;
  platform::localCalendarTime(static_cast<std::time_t>(seconds), local);
  char name[96];
  std::snprintf(name, sizeof name, "log_file_%04d-%02d-%02d_%02d-%02d-%02d.%03d.kemolog", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millisecond));
  return name;
}

std::string makeLogFilePath(const char* directory, const char* fileName) {
  std::string path = (directory == nullptr || *directory == '\0') ? std::string(".") : std::string(directory);
  path += platform::pathSeparator();
  // A given name is used as it stands, even when empty, and never waits for a fresh millisecond.
  path += fileName != nullptr ? std::string(fileName) : defaultLogFileName(uniqueLogTimestamp());
  return path;
}

}  // namespace kemo::logs
