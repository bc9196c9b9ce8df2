#include "util/pacer.h"

namespace kemo::util {

Pacer::Clock::time_point Pacer::advance(Duration period, Clock::time_point now) {
  deadline_ += period;
  const Clock::time_point earliest = now + minimumLead_;
  if (deadline_ < earliest) {
    // Skip the beats that are already due, or due too soon.
    deadline_ += period * ((earliest - deadline_) / period + 1);
  }
  return deadline_;
}

}  // namespace kemo::util
