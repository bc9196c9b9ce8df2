#pragma once

#include <chrono>
#include <cmath>
#include <optional>

namespace kemo::util {

// The schedule of every periodic thread of the library: a chain of
// deadlines on the monotonic clock, each one period after the previous
// deadline (not after the moment the work of a beat ended), so that time
// spent working does not shift later beats. A beat that could only come
// late is skipped instead of being made up in a burst. Periods are kept to
// the nanosecond, so rates above 1 kHz keep their exact period.
//
// The pacer only computes deadlines; the thread sleeps until them through
// its owner (ThreadContext::sleepUntil), so a stop ends the wait.
//
// Threading: belongs to the one thread whose schedule it keeps.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;

  // The longest period a schedule takes (about 31 years); a longer one
  // cannot be added to the clock safely and counts as no schedule at all.
  static constexpr Duration kLongestPeriod = std::chrono::hours(24 * 365 * 31);

  // The period of `seconds`, cut to whole `Unit`s (at least one); none for a
  // period that is not positive, not finite, or longer than kLongestPeriod:
  // the caller then waits for a change instead of a deadline.
  template <typename Unit = Duration>
  static std::optional<Duration> periodOf(double seconds) {
    const std::chrono::duration<double> period(seconds);
    if (!(seconds > 0.0) || !std::isfinite(seconds) || period > kLongestPeriod) return std::nullopt;
    const Unit whole = std::chrono::duration_cast<Unit>(period);
    return std::chrono::duration_cast<Duration>(whole > Unit::zero() ? whole : Unit(1));
  }

  // `minimumLead`: how far ahead of now the next deadline must at least lie;
  // beats closer than that are skipped too.
  explicit Pacer(Duration minimumLead = Duration::zero()) : minimumLead_(minimumLead) {}

  // Starts the chain again from `now`: the current beat is due at once.
  void restart(Clock::time_point now = Clock::now()) { deadline_ = now; }

  // Moves on by one period from the current deadline, and by as many more
  // as needed to lie at least the minimum lead after `now`. The new
  // deadline.
  Clock::time_point advance(Duration period, Clock::time_point now = Clock::now());

  Clock::time_point deadline() const { return deadline_; }

 private:
  const Duration minimumLead_;
  Clock::time_point deadline_ = Clock::now();
};

}  // namespace kemo::util
