// Separate models may be queried on separate threads at once: no query
// shares scratch across models.
#include <gtest/gtest.h>

#include <thread>

#include "kemo.h"
#include "model_fixtures.h"

namespace {

using namespace kemo_test;

// Runs the three kinds of query on one model and returns frames, Jacobians and torques joined in
// that fixed order. The positions depend only on the DoF count and the seed, so two equal models
// given the same seed can be compared value by value.
std::vector<double> queryEverything(RobotModelHandle& model, double seed) {
  KemoRobotModelPtr c = toHandle(&model);
  const size_t n = model.getNumDoFs();
  const auto q = samplePositions(n, seed);
  const double gravity[3] = {0, 0, -9.81};
  std::vector<double> frames(16 * model.getNumFrames(KemoFrameTypeOutput));
  std::vector<double> jacobians(6 * n * model.getNumFrames(KemoFrameTypeCenterOfMass));
  std::vector<double> torques(n);
  std::vector<double> all;
  // Each round overwrites the same buffers, so only the last round's values are returned; the
  // repeats lengthen the time in which threads overlap.
  for (int round = 0; round < 50; ++round) {
    kemoRobotModelGetForwardKinematics(c, KemoFrameTypeOutput, q.data(), frames.data(), KemoMatrixOrderingRowMajor);
    kemoRobotModelGetJacobians(c, KemoFrameTypeCenterOfMass, q.data(), jacobians.data(), KemoMatrixOrderingRowMajor);
    kemoRobotModelGetGravityCompensationTorques(c, q.data(), gravity, torques.data());
  }
  all.insert(all.end(), frames.begin(), frames.end());
  all.insert(all.end(), jacobians.begin(), jacobians.end());
  all.insert(all.end(), torques.begin(), torques.end());
  return all;
}

TEST(ConcurrentModels, ThreadsWithTheirOwnModelsAgreeWithOneThread) {
  constexpr int kThreads = 4;
  std::vector<std::vector<double>> expected;
  // The baseline runs one model after another. Even indices use the arm and odd ones the branched
  // model, so t = 3 is the branched model with seed 0.3 or so.
  for (int t = 0; t < kThreads; ++t) {
    auto model = t % 2 == 0 ? catalogueArm6() : branchedModel();
    expected.push_back(queryEverything(*model, 0.1 * t));
  }
  std::vector<std::vector<double>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. results already has its full
    // size, so no slot moves while each thread writes its own.
    threads.emplace_back([t, &results] {
      auto model = t % 2 == 0 ? catalogueArm6() : branchedModel();
      results[static_cast<size_t>(t)] = queryEverything(*model, 0.1 * t);
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // Exact comparison with no tolerance: a single differing bit pattern in value, or a NaN, fails
  // the test.
  EXPECT_EQ(results, expected);
}

}  // namespace
