// Forward kinematics and geometric Jacobians of every frame type.
#include "kinematics/kinematics.h"

#include <algorithm>

namespace kemo::kinematics {

void Kinematics::computeOutputFrames(Frames& out, bool storeInputs) {
  out.resize(outputFrameCount_);
  // One product per output frame over flat tables. Output numbers follow
  // the tree, so a parent output is computed before every output below it.
  const size_t count = outputLocal_.size();
  for (size_t o = 0; o < count; ++o) {
    const int32_t parent = outputParent_[o];
    composeTransforms(parent >= 0 ? out[static_cast<size_t>(parent)] : baseFrame_, *outputLocal_[o], out[o]);
  }
  if (storeInputs) {
    const size_t n = elements_.size();
    for (size_t i = 0; i < n; ++i) {
      const int64_t parent = elementParentOutput_[i];
      elements_[i]->inputFrame = parent >= 0 ? out[static_cast<size_t>(parent)] : baseFrame_;
    }
  }
}

namespace {

// Whether a DoF's transform has the form its kind promises at every
// position: a rotation about `axis` (the other rotation entries as in the
// identity) or no rotation at all, with the last row 0 0 0 1.
bool hasAxisForm(const Matrix4& t, bool rotational, int axis) {
  if (t(3, 0) != 0.0 || t(3, 1) != 0.0 || t(3, 2) != 0.0 || t(3, 3) != 1.0) {
    return false;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const bool moving = rotational && r != axis && c != axis;
      if (!moving && t(r, c) != (r == c ? 1.0 : 0.0)) {
        return false;
      }
    }
  }
  return true;
}

// out = x * t for t = [rotation about `axis` | p], in the summation order
// of composeTransforms for the entries that are not zero.
void composeAxisRotation(const Matrix4& x, const Matrix4& t, int axis, Matrix4& out) {
  const int b = (axis + 1) % 3;
  const int c = (axis + 2) % 3;
  const int lo = std::min(b, c);
  const int hi = std::max(b, c);
  out.col(axis) = x.col(axis);
  out.col(b) = x.col(lo) * t(lo, b) + x.col(hi) * t(hi, b);
  out.col(c) = x.col(lo) * t(lo, c) + x.col(hi) * t(hi, c);
  out.col(3) = (x.col(0) * t(0, 3) + x.col(1) * t(1, 3)) + (x.col(2) * t(2, 3) + x.col(3));
}

void composeTranslation(const Matrix4& x, const Matrix4& t, Matrix4& out) {
  out.leftCols<3>() = x.leftCols<3>();
  out.col(3) = (x.col(0) * t(0, 3) + x.col(1) * t(1, 3)) + (x.col(2) * t(2, 3) + x.col(3));
}

}  // namespace

void Kinematics::buildKeyOutputs() {
  const size_t count = outputLocal_.size();
  std::vector<bool> key(count, false);
  for (size_t o = 0; o < count; ++o) {
    key[o] = outputDoF_[o] >= 0;
  }
  for (const EndEffector* ee : endEffectors_) {
    if (ee->parentOutputFrameIndex >= 0) {
      key[static_cast<size_t>(ee->parentOutputFrameIndex)] = true;
    }
    for (int32_t own : ee->outputFrameIndices) {
      key[static_cast<size_t>(own)] = true;  // transforms that may be set later are never folded
    }
  }
  keyOutputs_.clear();
  for (size_t o = 0; o < count; ++o) {
    if (!key[o]) {
      continue;
    }
    KeyOutput k;
    k.output = static_cast<int32_t>(o);
    int32_t p = outputParent_[o];
    while (p >= 0 && !key[static_cast<size_t>(p)]) {
      k.fixed = (*outputLocal_[static_cast<size_t>(p)] * k.fixed).eval();
      k.hasFixed = true;
      p = outputParent_[static_cast<size_t>(p)];
    }
    k.anchor = p;
    const int32_t d = outputDoF_[o];
    if (d >= 0) {
      const BaseJoint& joint = *dofs_[static_cast<size_t>(d)];
      if (hasAxisForm(*outputLocal_[o], joint.isRotational(), joint.getAxis())) {
        k.kind = joint.isRotational() ? static_cast<KeyOutput::Kind>(KeyOutput::RotationX + joint.getAxis())
                                      : KeyOutput::Translation;
      }
    }
    keyOutputs_.push_back(k);
  }
}

void Kinematics::computeKeyOutputFrames(Frames& out) {
  out.resize(outputFrameCount_);
  Matrix4 through;
  for (const KeyOutput& k : keyOutputs_) {
    const Matrix4* x = k.anchor >= 0 ? &out[static_cast<size_t>(k.anchor)] : &baseFrame_;
    if (k.hasFixed) {
      composeTransforms(*x, k.fixed, through);
      x = &through;
    }
    const Matrix4& local = *outputLocal_[static_cast<size_t>(k.output)];
    Matrix4& target = out[static_cast<size_t>(k.output)];
    switch (k.kind) {
      case KeyOutput::General:
        composeTransforms(*x, local, target);
        break;
      case KeyOutput::Translation:
        composeTranslation(*x, local, target);
        break;
      default:
        composeAxisRotation(*x, local, k.kind - KeyOutput::RotationX, target);
        break;
    }
  }
}

namespace {
// Frame types computed from the elements' input frames.
bool readsInputs(KemoFrameType type) {
  return type == KemoFrameTypeCenterOfMass || type == KemoFrameTypeMesh || type == KemoFrameTypeInput;
}
}  // namespace

void Kinematics::framesFromOutputs(const TreeRange& range, KemoFrameType type, const Frames& outputs,
                                   Frames& out) const {
  const size_t count = frameCount(range, type);
  out.resize(count);
  for (size_t k = 0; k < count; ++k) {
    switch (type) {
      case KemoFrameTypeOutput:
        out[k] = outputs[range.firstOutput + k];
        break;
      case KemoFrameTypeCenterOfMass: {
        const BaseBody& b = *bodies_[range.firstBody + k];
        composeTransforms(b.inputFrame, b.comFrame, out[k]);
        break;
      }
      case KemoFrameTypeMesh: {
        const BaseBody& b = *bodies_[range.firstBody + k];
        composeTransforms(b.inputFrame, b.mesh.frame, out[k]);
        break;
      }
      case KemoFrameTypeInput:
        out[k] = elements_[range.firstElement + k]->inputFrame;
        break;
      case KemoFrameTypeEndEffector:
      case KemoFrameTypePayloadCenterOfMass: {
        const EndEffector& ee = *endEffectors_[range.firstEndEffector + k];
        const int32_t p = ee.parentOutputFrameIndex;
        const Matrix4& parent = p >= 0 ? outputs[static_cast<size_t>(p)] : baseFrame_;
        if (type == KemoFrameTypeEndEffector) {
          composeTransforms(parent, ee.outputTransforms[0], out[k]);
        } else {
          Matrix4 t = ee.outputTransforms[0];
          t.topRightCorner<3, 1>() = Eigen::Vector3d(ee.payloadCenterOfMass.data());
          composeTransforms(parent, t, out[k]);
        }
        break;
      }
    }
  }
}

void Kinematics::framesIn(const TreeRange& range, KemoFrameType type, ConstDoubleSpan positions, Frames& out) {
  if (range.isSubtree()) {
    updateDoFsIn(range, positions);
    if (frameCount(range, type) == 0) {
      out.clear();
      return;
    }
  } else {
    updateDoFs(positions);
  }
  if (type == KemoFrameTypeOutput && !range.isSubtree()) {
    computeOutputFrames(out, false);
    return;
  }
  if (type == KemoFrameTypeEndEffector || type == KemoFrameTypePayloadCenterOfMass) {
    computeKeyOutputFrames(outputScratch_);
  } else {
    computeOutputFrames(outputScratch_, readsInputs(type));
  }
  framesFromOutputs(range, type, outputScratch_, out);
}

int64_t Kinematics::jacobianStart(const TreeRange& range, KemoFrameType type, size_t t) const {
  switch (type) {
    case KemoFrameTypeOutput:
      return static_cast<int64_t>(range.firstOutput + t);
    case KemoFrameTypeCenterOfMass:
    case KemoFrameTypeMesh:
      return elementParentOutput_[static_cast<size_t>(bodyElement_[range.firstBody + t])];
    case KemoFrameTypeEndEffector:
    case KemoFrameTypePayloadCenterOfMass:
      return elementParentOutput_[static_cast<size_t>(endEffectorElement_[range.firstEndEffector + t])];
    case KemoFrameTypeInput:
      return elementParentOutput_[range.firstElement + t];
  }
  return -1;
}

template <KemoMatrixOrdering Ordering>
void Kinematics::jacobianIn(const TreeRange& range, KemoFrameType type, ConstDoubleSpan positions,
                            JacobianWrapper<Ordering>& out) {
  if (positions.size() != range.dofCount) {
    return;
  }
  updateDoFsIn(range, positions);
  // Jacobians read the frames of DoF outputs and of their targets only.
  if (type == KemoFrameTypeEndEffector || type == KemoFrameTypePayloadCenterOfMass) {
    computeKeyOutputFrames(outputScratch_);
  } else {
    computeOutputFrames(outputScratch_, readsInputs(type));
  }
  const Frames& outputs = outputScratch_;
  const bool onOutputs = type == KemoFrameTypeOutput;
  if (!onOutputs) {
    framesFromOutputs(range, type, outputs, targetScratch_);
  }
  const size_t count = std::min(frameCount(range, type), out.frames());
  const auto firstDoF = static_cast<int64_t>(range.firstDoF);
  const auto endDoF = static_cast<int64_t>(range.firstDoF + range.dofCount);
  for (size_t t = 0; t < count; ++t) {
    const Matrix4& target = onOutputs ? outputs[range.firstOutput + t] : targetScratch_[t];
    const Eigen::Vector3d point = target.topRightCorner<3, 1>();
    // Walk from the frame's own output up to the base; every DoF passed
    // moves the frame.
    for (int64_t b = jacobianStart(range, type, t); b >= 0; b = outputParent_[static_cast<size_t>(b)]) {
      const int64_t d = outputDoF_[static_cast<size_t>(b)];
      if (d < firstDoF || d >= endDoF) {
        continue;  // no DoF here, or one above the subtree root
      }
      const auto dof = static_cast<size_t>(d);
      const auto column = static_cast<size_t>(d - firstDoF);
      const Matrix4& joint = outputs[static_cast<size_t>(b)];
      const double s = dofScale_[dof];
      const Eigen::Vector3d axis = joint.col(static_cast<int>(dofAxis_[dof])).head<3>();
      if (dofRotational_[dof] != 0.0) {
        const Eigen::Vector3d linear = s * axis.cross(point - joint.topRightCorner<3, 1>());
        for (int r = 0; r < 3; ++r) {
          out(t, r, column) = linear[r];
          out(t, r + 3, column) = s * axis[r];
        }
      } else {
        for (int r = 0; r < 3; ++r) {
          out(t, r, column) = s * axis[r];
          out(t, r + 3, column) = 0.0;
        }
      }
    }
  }
}

template void Kinematics::jacobianIn<KemoMatrixOrderingRowMajor>(const TreeRange&, KemoFrameType, ConstDoubleSpan,
                                                                 JacobianWrapper<KemoMatrixOrderingRowMajor>&);
template void Kinematics::jacobianIn<KemoMatrixOrderingColumnMajor>(const TreeRange&, KemoFrameType, ConstDoubleSpan,
                                                                    JacobianWrapper<KemoMatrixOrderingColumnMajor>&);

}  // namespace kemo::kinematics
