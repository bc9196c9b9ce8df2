// The forward-difference Jacobian and its step rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/solver/numerical_jacobian.h"
#include "runtime/entry/runtime_error.h"

namespace kemo_test {

using namespace kemo::runtime::entry;
using namespace kemo::runtime::solver;
namespace {

// out = x, recording every input it is called with.
class Identity : public FunctionNtoM {
 public:
  explicit Identity(int n) : n_(n) {}
  int numInputs() const override { return n_; }
  int numOutputs() const override { return n_; }
  void process(const double* x, double* out) override {
    calls.emplace_back(x, x + n_);
    std::memcpy(out, x, sizeof(double) * n_);
  }
  std::vector<std::vector<double>> calls;

 private:
  int n_;
};

TEST(NumericalJacobian, StepRuleAndRepresentedStep) {
  Identity f(5);
  DynamicNumericalJacobianForward jacobian;
  jacobian.setFunction(&f);
  Eigen::VectorXd x(5);
  x << 0.0, 2.0, 0.1, -1.0 / 3.0, 1e-322;  // the last one is subnormal
  const Eigen::VectorXd start = x;
  RowMajorMatrix j;
  jacobian.process(x, j);

  ASSERT_EQ(f.calls.size(), 1u + 5u);  // f(x), then one call per column
  EXPECT_EQ(f.calls[1][0], 0.001);
  EXPECT_EQ(f.calls[2][1], 2.002);
  EXPECT_EQ(f.calls[3][2], 0.1 + 0.0001);
  EXPECT_EQ(f.calls[5][4], 1e-322 + 0.001);  // a vanished relative step falls back to 0.001
  // Dividing by the represented step makes the identity's Jacobian exact.
  EXPECT_EQ(j, RowMajorMatrix::Identity(5, 5));
  EXPECT_EQ(std::memcmp(x.data(), start.data(), sizeof(double) * 5), 0);
}

TEST(NumericalJacobian, SizeLimit) {
  class Wide : public FunctionNtoM {
   public:
    int numInputs() const override { return 1 << 16; }
    int numOutputs() const override { return 1 << 15; }
    void process(const double*, double*) override {}
  } f;
  DynamicNumericalJacobianForward jacobian;
  jacobian.setFunction(&f);
  Eigen::VectorXd x(1);
  RowMajorMatrix j;
  try {
    jacobian.process(x, j);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), std::optional<std::string>("integer overflow"));
  }
}

}  // namespace
}  // namespace kemo_test
