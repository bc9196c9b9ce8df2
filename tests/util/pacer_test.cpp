// The pacer's arithmetic on a clock the test sets: periods of rates (cut as
// each schedule asks, never rounded to milliseconds), the deadline chain,
// skipped beats and the minimum lead.
#include "util/pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace kemo_test {
namespace {

using namespace std::chrono_literals;
using kemo::util::Pacer;

TEST(Pacer, PeriodsOfRates) {
  struct Case {
    double seconds;
    std::optional<Pacer::Duration> nanoseconds;  // exact
    std::optional<Pacer::Duration> microseconds;  // cut to whole microseconds
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.0 / 5.0, 200ms, 200ms},
      {1.0 / 1000.0, 1ms, 1ms},
      // Above 1 kHz the period stays exact: no rounding to whole milliseconds.
      {1.0 / 3000.0, 333333ns, 333us},
      {1.0 / 10000.0, 100us, 100us},
      // The single-precision period of 100 Hz, as the feedback pacer takes it.
      {static_cast<double>(1.0f / 100.0f), 9999999ns, 9999us},
      // Shorter than one unit: one unit.
      {1e-12, 1ns, 1us},
      {0.0, std::nullopt, std::nullopt},
      {-1.0, std::nullopt, std::nullopt},
      {nan, std::nullopt, std::nullopt},
      {inf, std::nullopt, std::nullopt},
      {1e300, std::nullopt, std::nullopt},  // too long to put on the clock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(Pacer::periodOf(c.seconds), c.nanoseconds);
    EXPECT_EQ(Pacer::periodOf<std::chrono::microseconds>(c.seconds), c.microseconds);
  }
  EXPECT_TRUE(Pacer::periodOf(std::chrono::duration<double>(Pacer::kLongestPeriod).count()).has_value());
}

TEST(Pacer, DeadlinesFollowTheChainAndSkipMissedBeats) {
  const Pacer::Clock::time_point t0{std::chrono::hours(1)};
  const Pacer::Duration period = 100us;
  Pacer pacer;
  pacer.restart(t0);
  EXPECT_EQ(pacer.deadline(), t0);
  // On time, or late by less than a period: the next beat keeps its place
  // on the chain, so the time the work took does not shift it.
  EXPECT_EQ(pacer.advance(period, t0 + 10us), t0 + 100us);
  EXPECT_EQ(pacer.advance(period, t0 + 190us), t0 + 200us);
  // Late by several periods: the missed beats are skipped, not made up.
  EXPECT_EQ(pacer.advance(period, t0 + 555us), t0 + 600us);
  // A beat that falls exactly on now is due now.
  EXPECT_EQ(pacer.advance(period, t0 + 700us), t0 + 700us);
  // Over many beats the chain keeps the exact rate.
  for (int i = 0; i < 10000; ++i) pacer.advance(period, pacer.deadline());
  EXPECT_EQ(pacer.deadline(), t0 + 700us + 10000 * period);
}

TEST(Pacer, MinimumLeadSkipsBeatsDueTooSoon) {
  const Pacer::Clock::time_point t0{std::chrono::hours(1)};
  Pacer pacer(50us);
  pacer.restart(t0);
  EXPECT_EQ(pacer.advance(1ms, t0 + 100us), t0 + 1ms);
  // Only 30 us ahead: too soon, so the beat after it.
  EXPECT_EQ(pacer.advance(1ms, t0 + 1970us), t0 + 3ms);
}

}  // namespace
}  // namespace kemo_test
