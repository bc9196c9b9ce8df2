/*
 * Checks how a log file gets its path and how the module table finds modules by address and port.
 * makeLogFilePath joins directory and name, and a null name is replaced by a default built from a
 * timestamp. Timestamps count 10,000 ticks to the millisecond, and the name shows nothing finer,
 * so uniqueLogTimestamp has to give out a different millisecond on every call for names to differ.
 */
#include "logs/log_file_path.h"

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host.h"

#include "logs/log_module_table.h"

namespace {

using kemo::logs::defaultLogFileName;
using kemo::logs::makeLogFilePath;
using kemo::logs::uniqueLogTimestamp;

const std::regex kDefaultName(R"(log_file_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.\d{3}\.kemolog)");

TEST(LogFilePath, DirectoryAndNameRules) {
  struct Case {
    const char* directory;
    const char* name;
    std::string expected;
  };
  // The directory and the name are joined with the platform's separator.
  const std::string sep(1, kemo::platform::pathSeparator());
  // A null or empty directory becomes ".". An empty name, in contrast, is kept as it is; the
  // default name is for a null one.
  const Case cases[] = {
      {"", "x.bin", "." + sep + "x.bin"},
      {nullptr, "x.bin", "." + sep + "x.bin"},
      {"/tmp", "", "/tmp" + sep},
      {"/tmp/", "a b.kemolog", "/tmp/" + sep + "a b.kemolog"},  // taken as given: nothing is normalised
      {"rel/dir", "../up.log", "rel/dir" + sep + "../up.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(makeLogFilePath(c.directory, c.name), c.expected) << (c.directory ? c.directory : "(null)");
  }
}

TEST(LogFilePath, MissingNameGetsTheTimestampedDefault) {
  // The cast gives the braced list a single element type; a bare nullptr would keep it from being
  // deduced.
  for (const char* directory : {static_cast<const char*>(nullptr), "", "/var/log"}) {
    const std::string path = makeLogFilePath(directory, nullptr);
    const std::string prefix =
        ((directory && *directory) ? std::string(directory) : std::string(".")) + kemo::platform::pathSeparator();
    // Stops here on a short or different path, before substr cuts off the prefix.
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    EXPECT_TRUE(std::regex_match(path.substr(prefix.size()), kDefaultName)) << path;
  }
}

TEST(LogFilePath, DefaultNameIsLocalTimeToTheMillisecond) {
  // 2024-05-06 07:08:09.010 local time, rebuilt from the calendar so the test
  // holds in every time zone.
  std::tm local{};
  // Years count from 1900 and months from 0, so 124 and 4 mean May 2024.
  local.tm_year = 124;
  local.tm_mon = 4;
  local.tm_mday = 6;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  // Leaves it to mktime to work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  // 10 milliseconds are 100,000 ticks, and the extra 9,999 stop one tick short of the eleventh.
  // The name must still end in .010, so the rest is cut off and not rounded.
  const int64_t ticks = static_cast<int64_t>(seconds) * 10'000'000 + 10 * 10'000 + 9'999;
  EXPECT_EQ(defaultLogFileName(ticks), "log_file_2024-05-06_07-08-09.010.kemolog");
}

TEST(LogFilePath, TimestampsNeverShareAMillisecond) {
  std::vector<int64_t> milliseconds;
  for (int i = 0; i < 20; ++i) {
    milliseconds.push_back(uniqueLogTimestamp() / 10'000);
  }
  // Looks for a neighbour that is equal or smaller. Finding none proves the values strictly
  // increase, which is more than being distinct.
  EXPECT_TRUE(std::adjacent_find(milliseconds.begin(), milliseconds.end(),
                                 [](int64_t a, int64_t b) { return b <= a; }) == milliseconds.end());
}

TEST(LogFilePathConcurrent, TimestampsFromManyThreadsAreDistinctMilliseconds) {
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::vector<int64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each thread appends to its own list, and the outer vector has its full size before the
        // threads start, so no lock is needed.
        seen[t].push_back(uniqueLogTimestamp() / 10'000);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::set<int64_t> all;
  for (const auto& list : seen) {
    all.insert(list.begin(), list.end());
  }
  // The set drops duplicates, so 4 * 10 = 40 entries mean that no two threads shared a
  // millisecond.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(LogModuleTable, Ipv4TextAsNumber) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  // Text that is not exactly four decimal parts of 0 to 255 gives 0, and so do leading zeros and
  // spaces. The result cannot tell such text from the all-zero address.
  const Case cases[] = {
      {"10.0.0.1", 0x0A000001u},     {"192.168.1.20", 0xC0A80114u}, {"255.255.255.255", 0xFFFFFFFFu},
      {"0.0.0.0", 0},                {"127.1.2.3", 0x7F010203u},    {"256.0.0.1", 0},
      {"1.2.3", 0},                  {"1.2.3.4.5", 0},              {"01.2.3.4", 0},
      {"1.2.3.4 ", 0},               {" 1.2.3.4", 0},               {"1..3.4", 0},
      {"", 0},                       {"::1", 0},                    {"1.2.3.1000", 0},
      {"a.b.c.d", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kemo::logs::ipv4Number(c.text), c.expected) << c.text;
  }
}

// A module listed more than once: its key gives the first copy, and the
// copies lead from one to the next in a ring.
TEST(LogModuleTable, RepeatedKeyLeadsThroughItsCopies) {
  kemo::logs::LogModuleTable table;
  ASSERT_TRUE(table.assignFromModules(
      {{"10.0.0.1", 5}, {"10.0.0.2", 5}, {"10.0.0.1", 5}, {"10.0.0.3", 5}, {"10.0.0.1", 5}}));
  EXPECT_EQ(table.size(), 5u);
  EXPECT_EQ(table.indexOf(0x0A000001u, 5), 0);
  EXPECT_EQ(table.indexOf(0x0A000002u, 5), 1);
  EXPECT_EQ(table.indexOf(0x0A000002u, 6), -1);
  // Elements 0, 2 and 4 are the same module, so the ring runs 0, 2, 4 and back to 0. Modules 1 and
  // 3 have no copy and lead to themselves.
  const size_t next[] = {2, 1, 4, 3, 0};
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table.nextCopy(i), next[i]) << i;
  // An empty list is refused, and the earlier contents are gone as well.
  EXPECT_FALSE(table.assignFromModules({}));
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
