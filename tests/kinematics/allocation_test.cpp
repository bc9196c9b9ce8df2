// Hot queries reuse their scratch: after one warm-up call they allocate
// nothing, counted on this thread.
#include <gtest/gtest.h>

#include "kemo.h"
#include "model_fixtures.h"
#include "support/allocation_counter.h"

namespace {

using namespace kemo_test;

// Keeps a result alive so the call is not optimised away.
template <typename T>
void keep(const T& value) {
  volatile bool sink = value.empty();
  (void)sink;
}

// Runs the query once to let scratch and output buffers reach their size, then returns how many
// allocations three more runs made. The std::function is built before the call, so any allocation
// that takes is outside the count.
size_t allocationsDuring(const std::function<void()>& query) {
  query();  // warm-up
  const size_t before = allocationsOnThisThread();
  // Several runs also catch a query that gives its scratch back and has to allocate it again on a
  // later call.
  for (int i = 0; i < 3; ++i) {
    query();
  }
  return allocationsOnThisThread() - before;
}

TEST(QueriesAfterWarmUp, AllocateNothing) {
  auto model = catalogueArm6();
  KemoRobotModelPtr c = toHandle(model.get());
  const size_t n = model->getNumDoFs();
  const auto q = samplePositions(n);
  const std::vector<double> zero(n, 0.0);
  const double gravity[3] = {0, 0, -9.81};
  // The output buffers are sized outside the measured queries, with room for 20 frames: 16 values
  // for a transform and 6 x n for a Jacobian.
  std::vector<double> torques(n), frames(16 * 20), jacobians(6 * n * 20);
  // Shared by the frame queries, which ask for differing frame types. The warm-up run in each
  // measurement lets it grow to that query's size before counting starts.
  Frames out;
  // Kept in a local because the reference taken below refers into it.
  const std::unique_ptr<RobotModelHandle> subtreeHandle = model->subtreeAt(4);
  ASSERT_TRUE(subtreeHandle);
  RobotModelHandle& subtree = *subtreeHandle;

  // The counter sees allocations at all: this query hands out a new list.
  EXPECT_GT(allocationsDuring([&] { keep(model->getIsRotational()); }), 0u);

  EXPECT_EQ(allocationsDuring([&] { model->getFrames(KemoFrameTypeCenterOfMass, q, out); }), 0u);
  EXPECT_EQ(allocationsDuring([&] { model->getFrames(KemoFrameTypeOutput, q, out); }), 0u);
  EXPECT_EQ(allocationsDuring([&] { model->getFrames(KemoFrameTypeEndEffector, q, out); }), 0u);
  EXPECT_EQ(allocationsDuring([&] {
              kemoRobotModelGetJacobians(c, KemoFrameTypeEndEffector, q.data(), jacobians.data(),
                                         KemoMatrixOrderingColumnMajor);
            }),
            0u);
  // The subtree takes the first four positions of the whole arm, passed as a pointer and a length
  // so that making the argument copies no values.
  EXPECT_EQ(allocationsDuring([&] { subtree.getFrames(KemoFrameTypeEndEffector, {q.data(), 4}, out); }), 0u);
  EXPECT_EQ(allocationsDuring([&] {
              kemoRobotModelGetForwardKinematics(c, KemoFrameTypeOutput, q.data(), frames.data(),
                                                 KemoMatrixOrderingRowMajor);
            }),
            0u);
  EXPECT_EQ(allocationsDuring([&] {
              kemoRobotModelGetJacobians(c, KemoFrameTypeCenterOfMass, q.data(), jacobians.data(),
                                         KemoMatrixOrderingColumnMajor);
            }),
            0u);
  EXPECT_EQ(allocationsDuring([&] {
              kemoRobotModelGetGravityCompensationTorques(c, q.data(), gravity, torques.data());
            }),
            0u);
  EXPECT_EQ(allocationsDuring([&] {
              kemoRobotModelGetDynamicsCompensationTorques(c, q.data(), q.data(), zero.data(), zero.data(),
                                                           torques.data());
            }),
            0u);
}

}  // namespace
