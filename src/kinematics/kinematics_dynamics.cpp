// Masses, limits, payloads and the compensation torques built on the
// centre-of-mass Jacobians.
#include <cmath>
#include <optional>

#include "kinematics/kinematics.h"

namespace kemo::kinematics {

namespace {
// Payloads this light (in magnitude) are treated as absent.
constexpr double kPayloadThreshold = 0.001;
// Time step of the finite differences of the dynamics compensation.
constexpr double kStep = 0.01;
// Must stay equal to kStep * kStep. Changing only one of the two would mis-scale the
// velocity-dependent part of the finite differences below, while the part due to joint
// accelerations would still cancel out.
constexpr double kStepSquared = 1e-4;
}  // namespace

void Kinematics::massesIn(const TreeRange& range, double* out) const {
  for (size_t i = 0; i < range.bodyCount; ++i) {
    out[i] = bodies_[range.firstBody + i]->mass;
  }
}

void Kinematics::maxSpeedsIn(const TreeRange& range, double* out) const {
  for (size_t i = 0; i < range.dofCount; ++i) {
    out[i] = dofs_[range.firstDoF + i]->maxSpeed;
  }
}

void Kinematics::maxEffortsIn(const TreeRange& range, double* out) const {
  for (size_t i = 0; i < range.dofCount; ++i) {
    out[i] = dofs_[range.firstDoF + i]->maxEffort;
  }
}

std::vector<bool> Kinematics::isRotationalIn(const TreeRange& range) const {
  std::vector<bool> flags(range.dofCount);
  for (size_t i = 0; i < range.dofCount; ++i) {
    flags[i] = dofs_[range.firstDoF + i]->isRotational();
  }
  return flags;
}

// The index counts from the view's first end effector and is not checked here, so callers must
// keep it below range.endEffectorCount. The reference is mutable although the method is const,
// which is how payloads get written through it.
EndEffector& Kinematics::endEffectorIn(const TreeRange& range, size_t i) const {
  return *endEffectors_[range.firstEndEffector + i];
}

void Kinematics::payloadsIn(const TreeRange& range, double* out) const {
  for (size_t i = 0; i < range.endEffectorCount; ++i) {
    out[i] = endEffectorIn(range, i).payloadMass;
  }
}

// Stores the values unchecked; RobotModelHandle::setPayloads tests that they are finite before
// calling this.
void Kinematics::setPayloadsIn(const TreeRange& range, const double* values) {
  for (size_t i = 0; i < range.endEffectorCount; ++i) {
    endEffectorIn(range, i).payloadMass = values[i];
  }
}

// Adds the transposed Jacobian times the force to the torques, so the caller must zero them first.
// Only the linear rows 0 to 2 count, because the force acts at the frame's own origin and brings
// no moment. A column with linear part (0, 0.5, 0) and a force (0, 10, 0) adds 5 to that DoF.
template <KemoMatrixOrdering Ordering>
void Kinematics::accumulateTransposed(JacobianWrapper<Ordering>& jacobian, size_t frame, const double* force,
                                      double* torques, size_t columns) const {
  for (size_t c = 0; c < columns; ++c) {
    torques[c] += jacobian(frame, 0, c) * force[0] + jacobian(frame, 1, c) * force[1] + jacobian(frame, 2, c) * force[2];
  }
}

void Kinematics::gravityCompensationIn(const TreeRange& range, ConstDoubleSpan positions, const double* gravity,
                                       double* torques) {
  const size_t n = range.dofCount;
  const size_t bodies = range.bodyCount;
  // Zeroing is required, not just sizing: jacobianIn writes only the columns of DoFs between a
  // frame and the base, and writes nothing when the number of positions differs from the DoF
  // count.
  jacobianScratch_.assign(bodies * 6 * n, 0.0);
  JacobianWrapper<KemoMatrixOrderingColumnMajor> jacobian(jacobianScratch_.data(), n, bodies);
  jacobianIn(range, KemoFrameTypeCenterOfMass, positions, jacobian);
  std::fill(torques, torques + n, 0.0);
  for (size_t j = 0; j < bodies; ++j) {
    const double m = bodies_[range.firstBody + j]->mass;
    // The force opposes gravity, so the torques hold the model up: a mass of 2 under gravity (0,
    // 0, -9.81) gives +19.62 along z.
    const double force[3] = {-m * gravity[0], -m * gravity[1], -m * gravity[2]};
    accumulateTransposed(jacobian, j, force, torques, n);
  }

  const size_t effectors = range.endEffectorCount;
  if (effectors == 0) {
    return;
  }
  // Overwrites the body Jacobians, whose torques are already summed by now.
  jacobianScratch_.assign(effectors * 6 * n, 0.0);
  JacobianWrapper<KemoMatrixOrderingColumnMajor> payloadJacobian(jacobianScratch_.data(), n, effectors);
  jacobianIn(range, KemoFrameTypePayloadCenterOfMass, positions, payloadJacobian);
  for (size_t j = 0; j < effectors; ++j) {
    const double m = endEffectorIn(range, j).payloadMass;
    if (std::fabs(m) > kPayloadThreshold) {
      const double force[3] = {-m * gravity[0], -m * gravity[1], -m * gravity[2]};
      accumulateTransposed(payloadJacobian, j, force, torques, n);
    }
  }
}

// Yields the torques for the inertial forces alone, without gravity. The Jacobians are taken at
// `jacobianPositions`, the accelerations around `positions`, and the two may differ. Velocities
// and accelerations need at least as many entries as positions.
void Kinematics::dynamicsCompensationIn(const TreeRange& range, ConstDoubleSpan jacobianPositions,
                                        ConstDoubleSpan positions, ConstDoubleSpan velocities,
                                        ConstDoubleSpan accelerations, double* torques) {
  const size_t n = range.dofCount;
  std::vector<double>& previous = positionScratch_[0];
  std::vector<double>& next = positionScratch_[1];
  previous.resize(positions.size());
  next.resize(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const double half = 0.5 * accelerations[i] * kStepSquared;
    // Second-order steps backward and forward in time. Position 1, velocity 2 and acceleration 10
    // give 0.9805 and 1.0205, whose second difference (0.9805 + 1.0205 - 2) / 1e-4 returns the 10.
    previous[i] = positions[i] - kStep * velocities[i] + half;
    next[i] = kStep * velocities[i] + positions[i] + half;
  }
  std::fill(torques, torques + n, 0.0);

  // One pass for the bodies, one for the payloads: the finite-difference
  // acceleration of each centre of mass times its mass, mapped through its
  // Jacobian.
  const auto addInertialForces = [&](KemoFrameType type, size_t frames, auto massOf) {
    jacobianScratch_.assign(frames * 6 * n, 0.0);
    JacobianWrapper<KemoMatrixOrderingColumnMajor> jacobian(jacobianScratch_.data(), n, frames);
    jacobianIn(range, type, jacobianPositions, jacobian);
    // Each query recomputes the model's shared output frames, so the three results need lists of
    // their own to be compared afterwards.
    framesIn(range, type, previous, stepScratch_[0]);
    framesIn(range, type, positions, stepScratch_[1]);
    framesIn(range, type, next, stepScratch_[2]);
    for (size_t j = 0; j < frames && j < stepScratch_[1].size(); ++j) {
      const std::optional<double> m = massOf(j);
      if (!m) {
        continue;  // a payload too light to count
      }
      double force[3];
      for (int r = 0; r < 3; ++r) {
        // Central second difference of the translation column; the rotation of the frame is
        // ignored, so no rotational inertia enters the torques.
        const double a =
            (stepScratch_[0][j](r, 3) + stepScratch_[2][j](r, 3) - 2.0 * stepScratch_[1][j](r, 3)) / kStepSquared;
        force[r] = *m * a;
      }
      accumulateTransposed(jacobian, j, force, torques, n);
    }
  };

  // Bodies count whatever their mass; the threshold applies to payloads only.
  addInertialForces(KemoFrameTypeCenterOfMass, range.bodyCount,
                    [&](size_t j) { return std::optional<double>(bodies_[range.firstBody + j]->mass); });
  if (range.endEffectorCount > 0) {
    addInertialForces(KemoFrameTypePayloadCenterOfMass, range.endEffectorCount, [&](size_t j) {
      const double m = endEffectorIn(range, j).payloadMass;
      return std::fabs(m) > kPayloadThreshold ? std::optional<double>(m) : std::nullopt;
    });
  }
}

}  // namespace kemo::kinematics
