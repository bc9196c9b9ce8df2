/*
 * Splits the target residuals at a point into what joint moves can still remove and what they
 * cannot. The constructor records which residual rows belong to targets; measure evaluates the
 * whole problem through the solve context, picks out those rows and projects their residuals off
 * the strong directions of their Jacobian.
 */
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

// The offsets repeat the order of IkSolveContext::evaluate, so the context's objectives must be
// complete before this runs and unchanged afterwards.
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

TargetResidual::Measure TargetResidual::measure(const std::vector<double>& x, double met) {
  if (targetRows_ == 0) {
    return {};
  }
  const int n = context_.numDoFs;
  residuals_.resize(static_cast<size_t>(context_.numResiduals));
  jacobian_.resize(static_cast<size_t>(context_.numResiduals) * static_cast<size_t>(n));
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  context_.evaluate(x.data(), residuals_.data());
  Eigen::VectorXd r(targetRows_);
  int row = 0;
  for (const auto& [offset, count] : targets_) {
    for (int i = 0; i < count; ++i, ++row) {
      r[row] = residuals_[static_cast<size_t>(offset + i)];
    }
  }
  const double length = r.allFinite() ? r.norm() : kNaN;
  if (std::isnan(length)) {
    return {kNaN, kNaN};
  }
  // Without joints nothing can be moved, so the whole length is unmet.
  if (length <= met || n == 0) {
    return {length, length};
  }
  context_.jacobian(x.data(), jacobian_.data());
  Eigen::MatrixXd j(targetRows_, n);
  row = 0;
  for (const auto& [offset, count] : targets_) {
    for (int i = 0; i < count; ++i, ++row) {
      for (int k = 0; k < n; ++k) {
        j(row, k) = jacobian_[static_cast<size_t>(offset + i) * static_cast<size_t>(n) + static_cast<size_t>(k)];
      }
    }
  }
  if (!j.allFinite()) {
    return {length, kNaN};
  }
  // Thin U is enough: residual parts outside its columns are beyond the reach of any joint and
  // simply stay in `left`.
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(j, Eigen::ComputeThinU);
  const Eigen::VectorXd& strengths = svd.singularValues();
  Eigen::VectorXd left = r;
  for (Eigen::Index i = 0; i < strengths.size(); ++i) {
    // Singular values come in decreasing order, so the first is the strongest. If it is 2,
    // directions at 0.002 or below are skipped and their residual stays unmet. With an all-zero
    // Jacobian the strict comparison skips every direction, leaving all of r.
    if (strengths[i] > kWeakDirection * strengths[0]) {
      const auto u = svd.matrixU().col(i);
      left -= u * u.dot(r);
    }
  }
  return {length, left.norm()};
}

}  // namespace kemo::kinematics::ik
