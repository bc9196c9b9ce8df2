// The entry convention: error lines, failure values and the array helpers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/entry/c_array_util.h"
#include "runtime/entry/runtime_bridge.h"
#include "runtime/entry/runtime_entry.h"

namespace kemo_test {

using namespace kemo::runtime::entry;
namespace {

// Checks how errors leave the entry layer: an exception thrown in an entry's body becomes one line
// on standard error, and the caller gets the failure value it passed in. The printing is tested
// alone through the captured output of this helper, then through runEntry and runVoidEntry. The
// array helpers are called directly, so their errors arrive as RuntimeError.
std::string printed(const std::exception_ptr& error) {
  ::testing::internal::CaptureStderr();
  ExceptionHandlers::printErrorMessage(error);
  return ::testing::internal::GetCapturedStderr();
}

TEST(RuntimeEntry, ErrorLines) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    const char* line;
  };
  // Whatever has no text prints as "null": a RuntimeError without message, a thrown int and an
  // empty exception pointer.
  const Case cases[] = {
      {"message", std::make_exception_ptr(RuntimeError("Invalid handle")), "Invalid handle\n"},
      {"no message", std::make_exception_ptr(RuntimeError()), "null\n"},
      {"standard error", std::make_exception_ptr(std::invalid_argument("bad value")), "bad value\n"},
      {"not an exception", std::make_exception_ptr(42), "null\n"},
      {"nothing", std::exception_ptr(), "null\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printed(c.error), c.line) << c.name;
  }
}

TEST(RuntimeEntry, FailureValues) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  ::testing::internal::CaptureStderr();
  // The lambdas that only throw state their return type, because it would otherwise be deduced as
  // void and not match the failure value.
  EXPECT_EQ(runEntry(thread, 4, []() -> int { throw RuntimeError("a"); }), 4);
  EXPECT_EQ(runEntry(thread, 0.0, []() -> double { throw std::bad_alloc(); }), 0.0);
  EXPECT_EQ(runEntry(thread, static_cast<void*>(nullptr), []() -> void* { throw 1; }), nullptr);
  // A void entry returns nothing to check, so the flag proves that the body ran before it threw.
  bool ran = false;
  runVoidEntry(thread, [&] {
    ran = true;
    throw RuntimeError();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(runEntry(thread, -1, [] { return 3; }), 3);
  // One line for each failed call, in call order; the successful call that returned 3 adds none.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a\nstd::bad_alloc\nnull\nnull\n");
}

TEST(CArrayUtil, CopyFromReusesAnArrayOfExactlyN) {
  const double source[3] = {1.0, 2.0, 3.0};
  Eigen::VectorXd array = Eigen::VectorXd::Constant(3, 9.0);
  const double* storage = array.data();
  CArrayUtil::copyFromCArray(3, source, array);
  // With a matching length the values go into the existing buffer, so pointers to it stay valid.
  EXPECT_EQ(array.data(), storage);
  EXPECT_EQ(array, Eigen::Vector3d(1.0, 2.0, 3.0));
  CArrayUtil::copyFromCArray(2, source, array);
  EXPECT_EQ(array, Eigen::Vector2d(1.0, 2.0));

  std::vector<double> vector = {5.0};
  CArrayUtil::copyFromCArray(3, source, vector);
  EXPECT_EQ(vector, (std::vector<double>{1.0, 2.0, 3.0}));
  // A null source is accepted when nothing is to be copied; with a count of 1 it is an error, as
  // the next test shows.
  CArrayUtil::copyFromCArray(0, nullptr, vector);
  EXPECT_TRUE(vector.empty());
}

TEST(CArrayUtil, Errors) {
  auto message = [](auto&& call) -> std::string {
    try {
      call();
      return "(none)";
    } catch (const RuntimeError& e) {
      return e.what();
    }
  };
  Eigen::VectorXd array(2);
  array << 1.0, 2.0;
  double target[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(message([&] { CArrayUtil::copyFromCArray(-2, target, array); }), "Negative array size: -2");
  EXPECT_EQ(message([&] { CArrayUtil::copyFromCArray(1, nullptr, array); }), "null");
  // The message names the first index past the end: two elements occupy 0 and 1, so asking for
  // three fails at 2.
  EXPECT_EQ(message([&] { CArrayUtil::copyToCArray(array, 3, target); }), "Index 2 out of bounds for length 2");
  EXPECT_EQ(message([&] { CArrayUtil::copyToCArray(array, 1, nullptr); }), "null");
  EXPECT_EQ(message([&] { CArrayUtil::copyToCArray(array, 2, target); }), "(none)");
  EXPECT_EQ(target[1], 2.0);
  // Neither the refused copy of three nor the copy of two may touch the third element.
  EXPECT_EQ(target[2], 0.0);
}

}  // namespace
}  // namespace kemo_test
