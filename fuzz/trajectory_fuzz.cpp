// Trajectories on arbitrary numbers: creation from waypoints (free, infinite,
// huge and tiny values, any times), sampling, extrema and rescaling, the
// constant-velocity moves and segment-time estimation through the C
// interface. Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kemo.h"

namespace {

constexpr double kFree = std::numeric_limits<double>::quiet_NaN();

// Reads doubles off the input, 0 once it runs out.
class Numbers {
 public:
  Numbers(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  double next() {
    double v = 0.0;
    if (pos_ + sizeof v <= size_) {
      std::memcpy(&v, data_ + pos_, sizeof v);
      pos_ += sizeof v;
    } else {
      pos_ = size_;
    }
    return v;
  }
  std::vector<double> many(size_t count) {
    std::vector<double> out(count);
    for (double& v : out) {
      v = next();
    }
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void exercise(KemoTrajectoryPtr t, Numbers& in) {
  if (t == nullptr) {
    return;
  }
  double p, v, a, low, high;
  for (int i = 0; i < 4; ++i) {
    kemoTrajectoryGetState(t, in.next(), &p, &v, &a);
  }
  kemoTrajectoryGetMaxVelocity(t, &v);
  kemoTrajectoryGetMaxAcceleration(t, &a);
  kemoTrajectoryGetMinMaxPosition(t, &low, &high);
  kemoTrajectoryRescale(t, in.next());
  kemoTrajectoryGetState(t, in.next(), &p, &v, &a);
  kemoTrajectoryGetMinMaxPosition(t, &low, &high);
  (void)kemoTrajectoryGetDuration(t);
  kemoTrajectoryRelease(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Numbers in(data, size);
  const uint8_t shape = in.byte();
  const size_t n = (shape & 0x1f) % 24;
  std::vector<double> positions = in.many(n), velocities = in.many(n), accelerations = in.many(n),
                      times = in.many(n);
  // Raw doubles seldom make usable times or free values; half the inputs
  // get increasing times, and each waypoint a mask of free values.
  if (shape & 0x80) {
    for (size_t i = 1; i < n; ++i) {
      times[i] = times[i - 1] + (times[i] < 0 ? -times[i] : times[i]);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t mask = in.byte();
    positions[i] = (mask & 1) ? kFree : positions[i];
    velocities[i] = (mask & 2) ? kFree : velocities[i];
    accelerations[i] = (mask & 4) ? kFree : accelerations[i];
  }
  exercise(kemoTrajectoryCreateUnconstrainedQp(n, positions.data(), (shape & 0x20) ? velocities.data() : nullptr,
                                               (shape & 0x40) ? accelerations.data() : nullptr, times.data()),
           in);

  const std::vector<double> move = in.many(10);
  exercise(kemoTrajectoryCreateConstantVelocity(move[0], move[1], move[2], move[3], move[4], move[5], move[6],
                                                move[7], move[8]),
           in);
  (void)kemoTrajectoryGetConstantVelocitySegmentTime(move[0], move[1], move[9], move[2], move[4], move[5], move[6],
                                                     move[7], move[8]);

  const size_t joints = 1 + in.byte() % 3;
  const size_t waypoints = in.byte() % 6;
  const std::vector<double> table = in.many(joints * waypoints), vmax = in.many(joints), amax = in.many(joints);
  std::vector<double> segmentTimes(waypoints > 0 ? waypoints - 1 : 0);
  const KemoSegmentTimesOptions options{static_cast<int32_t>(in.byte() % 3), in.next()};
  double scratch = 0.0;
  kemoEstimateSegmentTimes(table.data(), vmax.data(), amax.data(), joints, waypoints,
                           segmentTimes.empty() ? &scratch : segmentTimes.data(), in.next(), &options);
  return 0;
}
