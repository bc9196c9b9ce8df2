#include "kinematics/ik/ik_target_residual.h"

#include <Eigen/SVD>
#include <cmath>
#include <limits>

namespace kemo::kinematics::ik {

namespace {

bool isTarget(ObjectiveKind kind) {
  switch (kind) {
    case ObjectiveKind::EndEffectorPosition:
    case ObjectiveKind::EndEffectorOrientation:
    case ObjectiveKind::FramePosition:
    case ObjectiveKind::FrameOrientation:
      return true;
    default:
      return false;
  }
}

}  // namespace

TargetResidual::TargetResidual(IkSolveContext& context) : context_(context) {
  int offset = 0;
  for (const Objective* objective : context.objectives) {
    const int count = objective->getNumResiduals();
    if (isTarget(objective->getKey().kind) && count > 0) {
      targets_.emplace_back(offset, count);
      targetRows_ += count;
    }
    offset += count;
  }
}

TargetResidual::Measure TargetResidual::measure(const std::vector<double>& x) {
  if (targetRows_ == 0) {
    return {};
  }
  const int n = context_.numDoFs;
  residuals_.resize(static_cast<size_t>(context_.numResiduals));
  jacobian_.resize(static_cast<size_t>(context_.numResiduals) * static_cast<size_t>(n));
  context_.evaluate(x.data(), residuals_.data());
  Eigen::VectorXd r(targetRows_);
  Eigen::MatrixXd j(targetRows_, n);
  if (n > 0) {
    context_.jacobian(x.data(), jacobian_.data());
  }
  int row = 0;
  for (const auto& [offset, count] : targets_) {
    for (int i = 0; i < count; ++i, ++row) {
      r[row] = residuals_[static_cast<size_t>(offset + i)];
      for (int k = 0; k < n; ++k) {
        j(row, k) = jacobian_[static_cast<size_t>(offset + i) * static_cast<size_t>(n) + static_cast<size_t>(k)];
      }
    }
  }
  if (!r.allFinite() || !j.allFinite()) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    return {kNaN, kNaN};
  }
  if (n == 0) {
    return {r.norm(), r.norm()};
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(j, Eigen::ComputeThinU);
  const Eigen::VectorXd& strengths = svd.singularValues();
  Eigen::VectorXd left = r;
  for (Eigen::Index i = 0; i < strengths.size(); ++i) {
    if (strengths[i] > kWeakDirection * strengths[0]) {
      const auto u = svd.matrixU().col(i);
      left -= u * u.dot(r);
    }
  }
  return {r.norm(), left.norm()};
}

}  // namespace kemo::kinematics::ik
