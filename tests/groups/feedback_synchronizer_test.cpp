// Report orders in, group feedbacks out.
#include "groups/feedback_synchronizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "kemo.h"

namespace {

using kemo::groups::Feedback;
using kemo::groups::GroupFeedback;
using kemo::groups::GroupFeedbackSynchronizer;

// A record that tells which report of which module it was.
Feedback report(size_t module, int serial) {
  // Module 2 with serial 1 gives 201. The callback below subtracts 100 times the slot index, so a
  // record that landed in another module's slot comes out as a serial that is off by hundreds.
  Feedback record;
  record.float_fields[0] = static_cast<float>(module * 100 + serial);
  return record;
}

struct OrderCase {
  const char* name;
  size_t modules;
  std::vector<size_t> reports;  // module index of each report, in order
  // Per hand-over, the serial (0-based per module) each module contributed.
  std::vector<std::vector<int>> handOvers;
};

// In the first case module 0 reports serials 0, 1 and 2 before module 2 completes the set, so the
// single hand-over carries {2, 0, 0}. Reports that follow the last complete set produce nothing.
TEST(FeedbackSynchronizer, HandsOverOnlyCompleteSetsOfLatestRecords) {
  const OrderCase cases[] = {
      {"latest record of a module that repeated", 3, {0, 0, 1, 0, 2}, {{2, 0, 0}}},
      {"a silent module blocks every hand-over", 3, {0, 1, 0, 1, 0, 1}, {}},
      {"after a hand-over the next needs all again", 3, {0, 1, 2, 0, 0, 1}, {{0, 0, 0}}},
      {"two full cycles", 3, {2, 1, 0, 0, 1, 2}, {{0, 0, 0}, {1, 1, 1}}},
      {"one module hands over every report", 1, {0, 0, 0}, {{0}, {1}, {2}}},
      {"an index outside the group is ignored", 2, {0, 5, 1}, {{0, 0}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    GroupFeedbackSynchronizer synchronizer(c.modules);
    std::vector<std::vector<int>> seen;
    synchronizer.setCallback([&](const GroupFeedback& group) {
      std::vector<int> serials;
      for (size_t i = 0; i < group.size(); ++i) {
        serials.push_back(static_cast<int>(group[i].float_fields[0]) - static_cast<int>(i * 100));
      }
      seen.push_back(serials);
    });
    // Eight counters, more than a group has modules, because one case reports index 5 to a group
    // of two. The serial advances for ignored reports as well.
    std::vector<int> serial(8, 0);
    for (size_t module : c.reports) {
      synchronizer.onModuleFeedback(module, report(module, serial[module % 8]++));
    }
    EXPECT_EQ(seen, c.handOvers);
  }
}

TEST(FeedbackSynchronizer, ACycleWithoutCallbackIsLostButResets) {
  GroupFeedbackSynchronizer synchronizer(2);
  synchronizer.onModuleFeedback(0, report(0, 0));
  synchronizer.onModuleFeedback(1, report(1, 0));  // completes, no callback
  int calls = 0;
  synchronizer.setCallback([&](const GroupFeedback&) { ++calls; });
  // Had the completed set kept its marks when nobody was listening, this single report would
  // already trigger a call. Zero calls here and one after module 1 reports show that both marks
  // were cleared.
  synchronizer.onModuleFeedback(0, report(0, 1));
  EXPECT_EQ(calls, 0);
  synchronizer.onModuleFeedback(1, report(1, 1));
  EXPECT_EQ(calls, 1);
}

}  // namespace
