#pragma once

// Builds the KDL chain of a serial robot model, so KDL's solvers can serve
// as an independent oracle (tests) and as the baseline (benchmarks). Header
// only: just the programs that link orocos-kdl include it.

#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/rigidbodyinertia.hpp>
#include <kdl/rotationalinertia.hpp>
#include <kdl/segment.hpp>

#include <stdexcept>
#include <vector>

#include "kinematics/elements.h"
#include "kinematics/kinematics.h"

namespace kemo_test {

inline KDL::Frame toKdlFrame(const Eigen::Matrix4d& m) {
  return KDL::Frame(KDL::Rotation(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)),
                    KDL::Vector(m(0, 3), m(1, 3), m(2, 3)));
}

struct KdlChain {
  KDL::Chain chain;
  // Per element: number of KDL segments up to and including its output.
  std::vector<unsigned> segmentsThroughElement;
};

// The model must be a chain whose joints sit at position 0 (a fresh model):
// each element becomes a fixed segment carrying its body (if any), then
// either its joint or its fixed output transform.
inline KdlChain toKdlChain(const kemo::kinematics::Kinematics& model) {
  using namespace kemo::kinematics;
  KdlChain out;
  for (const auto& element : model.elements()) {
    if (element->getOutputCount() > 1) {
      throw std::invalid_argument("not a chain");
    }
    if (const BaseBody* body = element->asBody()) {
      const Eigen::Matrix4d& c = body->comFrame;
      const Inertia& i = body->inertia;
      out.chain.addSegment(KDL::Segment(
          KDL::Joint(KDL::Joint::Fixed), KDL::Frame::Identity(),
          KDL::RigidBodyInertia(body->mass, KDL::Vector(c(0, 3), c(1, 3), c(2, 3)),
                                KDL::RotationalInertia(i[0], i[1], i[2], i[3], i[4], i[5]))));
    }
    const auto joints = element->getJoints();
    if (joints.empty()) {
      if (element->getOutputCount() == 1) {
        out.chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::Fixed), toKdlFrame(element->outputTransforms[0])));
      }
    } else {
      const BaseJoint& j = *joints.front();
      static const KDL::Joint::JointType kTypes[2][3] = {
          {KDL::Joint::TransX, KDL::Joint::TransY, KDL::Joint::TransZ},
          {KDL::Joint::RotX, KDL::Joint::RotY, KDL::Joint::RotZ}};
      // The joint's fixed part (an actuator's output offset) comes first.
      Eigen::Matrix4d fixed = element->outputTransforms[0];
      fixed.topLeftCorner<3, 3>().setIdentity();
      if (!fixed.isIdentity(0.0)) {
        out.chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::Fixed), toKdlFrame(fixed)));
      }
      out.chain.addSegment(KDL::Segment(KDL::Joint(kTypes[j.isRotational()][j.getAxis()], j.getPositionScale())));
    }
    out.segmentsThroughElement.push_back(out.chain.getNrOfSegments());
  }
  return out;
}

}  // namespace kemo_test
