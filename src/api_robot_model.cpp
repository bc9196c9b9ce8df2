// C interface: robot models and their elements.
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "api_guard.h"
#include "kemo.h"
#include "kinematics/catalogue.h"
#include "kinematics/elements.h"
#include "kinematics/robot_model_handle.h"
#include "platform/thread_local_object.h"
#include "util/copy_string_out.h"

using kemo::kinematics::ConstDoubleSpan;
using kemo::kinematics::Frames;
using kemo::kinematics::fromHandle;
using kemo::kinematics::Inertia;
using kemo::kinematics::Kinematics;
using kemo::kinematics::Matrix4;
using kemo::kinematics::matrixFromArray;
using kemo::kinematics::matrixToArray;
using kemo::kinematics::RobotModelHandle;
using kemo::kinematics::toHandle;
using kemo::kinematics::TransformGenerator;
using kemo::kinematics::TreeRange;

namespace {

using kemo::api::guard;

// An element factory's result handed to the caller (null when refused).
template <typename Make>
KemoRobotModelElementPtr newElement(Make&& make) noexcept {
  // release() gives up the factory's ownership, so from here the caller owns the element and must
  // end it exactly once, by kemoRobotModelElementRelease or by handing it to kemoRobotModelAdd.
  // The function is noexcept, so anything that escaped the guard would end the process.
  return guard([&] { return toHandle(make().release()); });
}

// Element factories and the base frame read row-major for 0, column-major
// for anything else.
bool rowMajor(KemoMatrixOrdering ordering) { return ordering == KemoMatrixOrderingRowMajor; }

// The per-body, per-DoF and per-end-effector list getters: null checks,
// then the values of the handle's view.
template <typename Fill>
KemoStatusCode listOut(KemoRobotModelPtr model, double* out, Fill fill) {
  // The fill function gets the whole kinematics together with the handle's range, so a subtree
  // handle lists its own part only. The length of out is not passed in: the caller must size it
  // from the count getters of the same handle.
  return guard([&] {
    if (model == nullptr || out == nullptr) {
      return KemoStatusInvalidArgument;
    }
    const RobotModelHandle& handle = *fromHandle(model);
    fill(handle.kinematics(), handle.range(), out);
    return KemoStatusSuccess;
  });
}

// The compensation getters' per-thread copies of their inputs.
struct GravityScratch;
// Four vectors, because all four copies are in use during one computation; a shared one would be
// overwritten by the next copy. GravityScratch above stays an incomplete type, as it serves purely
// as a tag that gives the gravity query its own vector.
struct DynamicsScratch {
  std::vector<double> inputs[4];
};

// Copies a caller's DoF-count input before anything is written, so an output
// array that shares memory with an input (torques computed in place over the
// positions) cannot change what the computation reads.
ConstDoubleSpan copyOf(std::vector<double>& scratch, const double* values, size_t count) {
  // assign reuses the capacity left by earlier calls. The returned span points into scratch and
  // goes stale with the next copy into the same vector, so it must not be kept beyond the query.
  scratch.assign(values, values + count);
  return ConstDoubleSpan(scratch);
}

// Reads as many doubles as Inertia holds, in that type's own storage order. The matrix ordering
// that callers pass for frames has no effect here.
Inertia inertiaFrom(const double* values) {
  Inertia inertia;
  std::memcpy(inertia.data(), values, sizeof(double) * inertia.size());
  return inertia;
}

}  // namespace

extern "C" {

// The new model belongs to the caller until kemoRobotModelRelease.
KEMO_API KemoRobotModelPtr kemoRobotModelCreate(void) {
  return guard([] { return toHandle(kemo::kinematics::makeRobotModel().release()); });
}

// The result is a handle of its own and needs its own kemoRobotModelRelease. Null comes back for a
// null model and also when subtreeAt yields nothing, so the caller cannot tell the two apart.
KEMO_API KemoRobotModelPtr kemoRobotModelCreateSubtreeFromElement(KemoRobotModelPtr model, int32_t element_index) {
  if (model == nullptr) {
    return nullptr;
  }
  return guard([&] { return toHandle(fromHandle(model)->subtreeAt(element_index).release()); });
}

KEMO_API void kemoRobotModelRelease(KemoRobotModelPtr model) {
  guard([&] { delete fromHandle(model); });
}

// Ownership of new_element moves into a unique_ptr before the first check, so each early return
// deletes it. After this call the caller must neither release the element nor add it again, even
// when the status reports a failure.
KEMO_API KemoStatusCode kemoRobotModelAdd(KemoRobotModelPtr model, KemoRobotModelElementPtr parent,
                                          size_t output_index, KemoRobotModelElementPtr new_element) {
  // The element is consumed whatever the answer.
  std::unique_ptr<TransformGenerator> element(fromHandle(new_element));
  // An output index past the parent's outputs answers before anything else.
  if (Kinematics::outputOutOfRange(fromHandle(parent), output_index)) {
    // This test comes before the one for a null model, so a call with both mistakes answers
    // ArgumentOutOfRange and not InvalidArgument. It needs just the parent, not the model.
    return KemoStatusArgumentOutOfRange;
  }
  if (model == nullptr) {
    return KemoStatusInvalidArgument;
  }
  // The element is moved on to the model, so from here addElement decides whether it is kept. The
  // range result is mapped again because the model may report it too.
  return guard([&] {
    switch (fromHandle(model)->addElement(fromHandle(parent), std::move(element), output_index)) {
      case Kinematics::AddResult::Added:
        return KemoStatusSuccess;
      case Kinematics::AddResult::OutputOutOfRange:
        return KemoStatusArgumentOutOfRange;
      case Kinematics::AddResult::Refused:
        // Leaves the switch for the shared InvalidArgument below, which also gives the lambda a
        // return value on each path.
        break;
    }
    return KemoStatusInvalidArgument;
  });
}

// Writes 16 doubles. For a usual homogeneous transform the x translation is frame[3] in row-major
// order and frame[12] in column-major order.
KEMO_API KemoStatusCode kemoRobotModelGetBaseFrame(KemoRobotModelPtr model, double* frame, KemoMatrixOrdering ordering) {
  return guard([&] {
    if (model == nullptr || frame == nullptr) {
      return KemoStatusInvalidArgument;
    }
    matrixToArray(fromHandle(model)->kinematics().getBaseFrame(), frame, rowMajor(ordering));
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoRobotModelSetBaseFrame(KemoRobotModelPtr model, const double* frame,
                                                   KemoMatrixOrdering ordering) {
  return guard([&] {
    if (model == nullptr || frame == nullptr) {
      return KemoStatusInvalidArgument;
    }
    // Acts on the kinematics as a whole: the handle's range is not consulted, so a subtree handle
    // sets the base frame of the kinematics it refers to.
    fromHandle(model)->kinematics().setBaseFrame(matrixFromArray(frame, rowMajor(ordering)));
    return KemoStatusSuccess;
  });
}

KEMO_API size_t kemoRobotModelGetNumberOfElements(KemoRobotModelPtr model) {
  // A count has no room for a status, so a null model answers 0. The explicit return type keeps
  // the literal 0 and the count at size_t.
  return guard([&]() -> size_t { return model == nullptr ? 0 : fromHandle(model)->getNumElements(); });
}

KEMO_API size_t kemoRobotModelGetNumberOfDoFs(KemoRobotModelPtr model) {
  return guard([&]() -> size_t { return model == nullptr ? 0 : fromHandle(model)->getNumDoFs(); });
}

KEMO_API size_t kemoRobotModelGetNumberOfFrames(KemoRobotModelPtr model, KemoFrameType frame_type) {
  return guard([&]() -> size_t { return model == nullptr ? 0 : fromHandle(model)->getNumFrames(frame_type); });
}

KEMO_API KemoStatusCode kemoRobotModelGetElementMetadata(KemoRobotModelPtr model, size_t index,
                                                         KemoRobotModelElementMetadata* metadata) {
  return guard([&] {
    if (model == nullptr || metadata == nullptr) {
      return KemoStatusInvalidArgument;
    }
    const TreeRange range = fromHandle(model)->range();
    // index counts within the handle's view and is checked before the view's offset is added. With
    // firstElement 4 and elementCount 3, index 2 reads metadata entry 6 and index 3 is refused,
    // even if the kinematics has further elements.
    if (index >= range.elementCount) {
      return KemoStatusArgumentOutOfRange;
    }
    *metadata = fromHandle(model)->kinematics().metadata()[range.firstElement + index];
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoRobotModelGetTreeTopology(KemoRobotModelPtr model, KemoFrameType frame_type,
                                                      KemoRobotModelElementTopology* topology) {
  return guard([&] {
    // Topology is not offered for mesh and payload center of mass frames; asking for them is an
    // invalid argument, not an empty success.
    if (model == nullptr || topology == nullptr || frame_type == KemoFrameTypeMesh ||
        frame_type == KemoFrameTypePayloadCenterOfMass) {
      return KemoStatusInvalidArgument;
    }
    const RobotModelHandle& handle = *fromHandle(model);
    const auto records = handle.kinematics().buildTopologyIn(handle.range(), frame_type);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes. Otherwise the caller's array needs room for each record of the view, since no
    // capacity is passed in.
    if (!records.empty()) {
      std::memcpy(topology, records.data(), records.size() * sizeof(KemoRobotModelElementTopology));
    }
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoRobotModelGetElementIndexFromTag(KemoRobotModelPtr model, const char* tag,
                                                             size_t tag_length, size_t* index) {
  return guard([&] {
    // An empty tag is refused here, so it never reaches the lookup and cannot match elements by
    // accident.
    if (model == nullptr || tag == nullptr || index == nullptr || tag_length == 0) {
      return KemoStatusInvalidArgument;
    }
    const RobotModelHandle& handle = *fromHandle(model);
    // The tag is compared by its length and needs no terminating zero.
    const auto found = handle.kinematics().tagIndexIn(handle.range(), std::string_view(tag, tag_length));
    // An unknown tag is reported as ArgumentOutOfRange and leaves the caller's index untouched.
    if (!found) {
      return KemoStatusArgumentOutOfRange;
    }
    *index = *found;
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoRobotModelGetForwardKinematics(KemoRobotModelPtr model, KemoFrameType frame_type,
                                                           const double* positions, double* frames,
                                                           KemoMatrixOrdering ordering) {
  if (model == nullptr || frames == nullptr) {
    return KemoStatusInvalidArgument;
  }
  return guard([&] {
    const RobotModelHandle& handle = *fromHandle(model);
    const size_t dofs = handle.getNumDoFs();
    // Positions may be null when the view has no degrees of freedom, as with a model of fixed
    // parts. The test has to wait until the handle has been asked for its count.
    if (positions == nullptr && dofs > 0) {
      return KemoStatusInvalidArgument;
    }
    return handle.forwardKinematics(frame_type, ConstDoubleSpan(positions, dofs), frames, rowMajor(ordering));
  });
}

KEMO_API KemoStatusCode kemoRobotModelGetJacobians(KemoRobotModelPtr model, KemoFrameType frame_type,
                                                   const double* positions, double* jacobians,
                                                   KemoMatrixOrdering ordering) {
  if (model == nullptr || positions == nullptr || jacobians == nullptr) {
    return KemoStatusInvalidArgument;
  }
  // The ordering is passed on as the enum and not reduced to a row-major flag, so an unknown value
  // is left for the handle to judge. Positions are required even with zero degrees of freedom,
  // unlike in kemoRobotModelGetForwardKinematics.
  return guard([&] {
    const RobotModelHandle& handle = *fromHandle(model);
    return handle.jacobians(frame_type, ConstDoubleSpan(positions, handle.getNumDoFs()), jacobians, ordering);
  });
}

KEMO_API KemoStatusCode kemoRobotModelGetMasses(KemoRobotModelPtr model, double* masses) {
  // The lambda receives the view's range, so masses[0] belongs to the first body of the view, not
  // of the whole kinematics.
  return listOut(model, masses, [](const Kinematics& k, const TreeRange& r, double* out) { k.massesIn(r, out); });
}

KEMO_API KemoStatusCode kemoRobotModelGetMaxSpeeds(KemoRobotModelPtr model, double* max_speeds) {
  return listOut(model, max_speeds, [](const Kinematics& k, const TreeRange& r, double* out) { k.maxSpeedsIn(r, out); });
}

KEMO_API KemoStatusCode kemoRobotModelGetMaxEfforts(KemoRobotModelPtr model, double* max_efforts) {
  return listOut(model, max_efforts,
                 [](const Kinematics& k, const TreeRange& r, double* out) { k.maxEffortsIn(r, out); });
}

KEMO_API KemoStatusCode kemoRobotModelGetMeshPath(KemoRobotModelPtr model, size_t body_index, char* buffer,
                                                  size_t* length) {
  return guard([&] {
    if (model == nullptr) {
      return KemoStatusInvalidArgument;
    }
    const RobotModelHandle& handle = *fromHandle(model);
    // Bodies are counted as mesh frames of the view, so kemoRobotModelGetNumberOfFrames with
    // KemoFrameTypeMesh gives the limit for body_index. The path itself then goes out through
    // copyStringOut, whose status is returned as it is.
    if (body_index >= handle.getNumFrames(KemoFrameTypeMesh)) {
      return KemoStatusArgumentOutOfRange;
    }
    return kemo::util::copyStringOut(buffer, length, handle.kinematics().meshPathIn(handle.range(), body_index));
  });
}

KEMO_API KemoStatusCode kemoRobotModelGetEndEffectorPayload(KemoRobotModelPtr model, size_t index, double* mass) {
  if (model == nullptr || mass == nullptr) {
    return KemoStatusInvalidArgument;
  }
  // Only pointers are checked here. The handle judges the index and supplies the status, as it
  // does for the other single payload calls.
  return guard([&] { return fromHandle(model)->getPayload(index, mass); });
}

KEMO_API KemoStatusCode kemoRobotModelSetEndEffectorPayload(KemoRobotModelPtr model, size_t index, double mass) {
  if (model == nullptr) {
    return KemoStatusInvalidArgument;
  }
  return guard([&] { return fromHandle(model)->setPayload(index, mass); });
}

KEMO_API KemoStatusCode kemoRobotModelGetEndEffectorPayloads(KemoRobotModelPtr model, double* masses) {
  return listOut(model, masses, [](const Kinematics& k, const TreeRange& r, double* out) { k.payloadsIn(r, out); });
}

// No count is passed, so masses must hold a value for each end effector of this handle. Reading
// past a shorter array would go unnoticed.
KEMO_API KemoStatusCode kemoRobotModelSetEndEffectorPayloads(KemoRobotModelPtr model, const double* masses) {
  if (model == nullptr || masses == nullptr) {
    return KemoStatusInvalidArgument;
  }
  return guard([&] { return fromHandle(model)->setPayloads(masses); });
}

KEMO_API KemoStatusCode kemoRobotModelGetEndEffectorPayloadCenterOfMass(KemoRobotModelPtr model, size_t index,
                                                                       double* center_of_mass) {
  if (model == nullptr || center_of_mass == nullptr) {
    return KemoStatusInvalidArgument;
  }
  return guard([&] { return fromHandle(model)->getPayloadCenterOfMass(index, center_of_mass); });
}

KEMO_API KemoStatusCode kemoRobotModelSetEndEffectorPayloadCenterOfMass(KemoRobotModelPtr model, size_t index,
                                                                       const double* center_of_mass) {
  if (model == nullptr || center_of_mass == nullptr) {
    return KemoStatusInvalidArgument;
  }
  // A null center of mass has already been refused, so it cannot serve to clear an earlier
  // setting.
  return guard([&] { return fromHandle(model)->setPayloadCenterOfMass(index, center_of_mass); });
}

KEMO_API KemoStatusCode kemoRobotModelGetGravityCompensationTorques(KemoRobotModelPtr model, const double* positions,
                                                                   const double* gravity, double* torques) {
  return guard([&] {
    if (model == nullptr || positions == nullptr || gravity == nullptr || torques == nullptr) {
      return KemoStatusInvalidArgument;
    }
    const RobotModelHandle& handle = *fromHandle(model);
    const TreeRange range = handle.range();
    // Per thread and reused, so repeated queries do not allocate.
    std::vector<double>& q = kemo::platform::threadLocalObject<std::vector<double>, GravityScratch>();
    // Gravity is copied as well, since torques may overlap it just as it may overlap positions.
    const double g[3] = {gravity[0], gravity[1], gravity[2]};
    // The copy of the positions is an argument, so it is complete before the computation writes
    // its first torque. It takes dofCount values of the view, so a subtree handle expects
    // positions for its own joints only.
    handle.kinematics().gravityCompensationIn(range, copyOf(q, positions, range.dofCount), g, torques);
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoRobotModelGetDynamicsCompensationTorques(KemoRobotModelPtr model,
                                                                    const double* jacobian_positions,
                                                                    const double* positions,
                                                                    const double* velocities,
                                                                    const double* accelerations, double* torques) {
  return guard([&] {
    if (model == nullptr || jacobian_positions == nullptr || positions == nullptr || velocities == nullptr ||
        accelerations == nullptr || torques == nullptr) {
      return KemoStatusInvalidArgument;
    }
    const RobotModelHandle& handle = *fromHandle(model);
    const TreeRange range = handle.range();
    // One count applies to all four inputs, so each array must hold a value for each degree of
    // freedom of the view.
    const size_t n = range.dofCount;
    // Per thread and reused, so repeated queries do not allocate.
    std::vector<double>* inputs = kemo::platform::threadLocalObject<DynamicsScratch>().inputs;
    // C++ leaves the order of these four copies open, which does no harm because each fills its
    // own vector. All of them are finished before torques is touched, so it may share memory with
    // any input.
    handle.kinematics().dynamicsCompensationIn(range, copyOf(inputs[0], jacobian_positions, n),
                                               copyOf(inputs[1], positions, n), copyOf(inputs[2], velocities, n),
                                               copyOf(inputs[3], accelerations, n), torques);
    return KemoStatusSuccess;
  });
}

KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateActuator(KemoActuatorType actuator_type) {
  return newElement([&] { return kemo::kinematics::createActuator(actuator_type, std::nullopt); });
}

KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateBracket(KemoBracketType bracket_type) {
  return newElement([&] { return kemo::kinematics::createBracket(bracket_type, std::nullopt); });
}

KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateLink(KemoLinkType link_type,
                                                                  KemoLinkInputType input_type,
                                                                  KemoLinkOutputType output_type, double extension,
                                                                  double twist) {
  return newElement([&] {
    return kemo::kinematics::createLink(link_type, input_type, output_type, std::nullopt, extension, twist);
  });
}

KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateJoint(KemoJointType joint_type) {
  return newElement([&] { return kemo::kinematics::createJoint(joint_type, std::nullopt, false, 1.0); });
}

KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateRigidBody(const double* com_frame, const double* inertia,
                                                                       double mass, size_t output_count,
                                                                       const double* output_frames,
                                                                       KemoMatrixOrdering ordering) {
  return newElement([&]() -> std::unique_ptr<TransformGenerator> {
    // Frame and inertia are required, while output_frames may be null when output_count is 0. A
    // refusal returns null, which newElement passes on as a null handle.
    if (com_frame == nullptr || inertia == nullptr || (output_count > 0 && output_frames == nullptr)) {
      return nullptr;
    }
    const bool byRows = rowMajor(ordering);
    Frames outputs(output_count);
    for (size_t i = 0; i < output_count; ++i) {
      // The output matrices lie back to back, 16 doubles each, so output 2 starts at value 32. All
      // of them use the same ordering as com_frame.
      outputs[i] = matrixFromArray(output_frames + 16 * i, byRows);
    }
    return kemo::kinematics::createRigidBodyWithOutputs(
        std::nullopt, matrixFromArray(com_frame, byRows), mass, inertiaFrom(inertia), outputs, 1,
        std::vector<int>(output_count, 1), kemo::kinematics::MeshInfo{});
  });
}

KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateEndEffector(KemoEndEffectorType end_effector_type,
                                                                         const double* com_frame,
                                                                         const double* inertia, double mass,
                                                                         const double* output_frame,
                                                                         KemoMatrixOrdering ordering) {
  return newElement([&] {
    const bool byRows = rowMajor(ordering);
    // A null frame becomes an empty optional, so the factory can tell a value left out from one
    // that was given. kemoRobotModelElementCreateRigidBody refuses null for the same inputs.
    const auto frameOf = [&](const double* values) -> std::optional<Matrix4> {
      return values != nullptr ? std::optional<Matrix4>(matrixFromArray(values, byRows)) : std::nullopt;
    };
    return kemo::kinematics::createEndEffectorWith(
        end_effector_type, mass, frameOf(com_frame),
        inertia != nullptr ? std::optional<Inertia>(inertiaFrom(inertia)) : std::nullopt, frameOf(output_frame));
  });
}

// Meant for elements that were never passed to kemoRobotModelAdd. That call consumes its element
// even when it fails, so releasing it here afterwards would delete it twice.
KEMO_API void kemoRobotModelElementRelease(KemoRobotModelElementPtr element) {
  guard([&] { delete fromHandle(element); });
}

}  // extern "C"
