// Forward kinematics and geometric Jacobians of every frame type.
#include "kinematics/kinematics.h"

#include <algorithm>

namespace kemo::kinematics {

// The two frame loops, written once for both widths of product.
struct FrameLoops {
  using Step = Kinematics::Step;
  using KeyOutput = Kinematics::KeyOutput;

  // out = x * the step's transform.
  template <class P>
  static KEMO_ALWAYS_INLINE inline void compose(const Kinematics::OutputStep& s, const Matrix4& x, Matrix4& out) {
    const Matrix4& t = *s.local;
    switch (s.step) {
      case Step::Affine: P::affine(x, *s.fixed, out); return;
      case Step::Translation: P::translation(x, t, out); return;
      case Step::TurnX: P::template turn<0, Shift::None>(x, t, out); return;
      case Step::TurnY: P::template turn<1, Shift::None>(x, t, out); return;
      case Step::TurnZ: P::template turn<2, Shift::None>(x, t, out); return;
      case Step::TurnXAlong: P::template turn<0, Shift::AlongAxis>(x, t, out); return;
      case Step::TurnYAlong: P::template turn<1, Shift::AlongAxis>(x, t, out); return;
      case Step::TurnZAlong: P::template turn<2, Shift::AlongAxis>(x, t, out); return;
      case Step::TurnXAny: P::template turn<0, Shift::Any>(x, t, out); return;
      case Step::TurnYAny: P::template turn<1, Shift::Any>(x, t, out); return;
      case Step::TurnZAny: P::template turn<2, Shift::Any>(x, t, out); return;
      case Step::Live:
        if (isAffine(t)) {
          P::affine(x, t, out);
          return;
        }
        break;
      case Step::General: break;
    }
    P::general(x, t, out);
  }

  // One product per output frame over flat tables. Output numbers follow
  // the tree, so a parent output is computed before every output below it.
  template <class P>
  static void outputs(const Kinematics& k, Frames& out) {
    const size_t count = k.outputSteps_.size();
    for (size_t o = 0; o < count; ++o) {
      const Kinematics::OutputStep& s = k.outputSteps_[o];
      compose<P>(s, s.parent >= 0 ? out[static_cast<size_t>(s.parent)] : k.baseFrame_, out[o]);
    }
  }

  template <class P>
  static void keyOutputs(Kinematics& model, Frames& out) {
    Matrix4 through;
    for (KeyOutput& k : model.keyOutputs_) {
      const Matrix4& x = k.anchor >= 0 ? out[static_cast<size_t>(k.anchor)] : model.baseFrame_;
      const Kinematics::OutputStep& own = model.outputSteps_[static_cast<size_t>(k.output)];
      Matrix4& target = out[static_cast<size_t>(k.output)];
      switch (k.form) {
        case KeyOutput::Form::Direct:
          compose<P>(own, x, target);
          break;
        case KeyOutput::Form::Turn:
          switch (k.axis) {
            case 0: turnColumns<0>(k.fixedTurning, *own.local, k.turned); break;
            case 1: turnColumns<1>(k.fixedTurning, *own.local, k.turned); break;
            default: turnColumns<2>(k.fixedTurning, *own.local, k.turned); break;
          }
          P::affine(x, k.turned, target);
          break;
        case KeyOutput::Form::Through:
          compose<P>(own, k.fixed, through);
          if (k.throughAffine) {
            P::affine(x, through, target);
          } else {
            P::general(x, through, target);
          }
          break;
      }
    }
  }
};

namespace {

#if defined(KEMO_KINEMATICS_WIDE)
// The loops compiled for AVX, with every product taken inline.
KEMO_WIDE_VECTOR_TARGET KEMO_FLATTEN void wideOutputs(const Kinematics& k, Frames& out) {
  FrameLoops::outputs<WideProducts>(k, out);
}
KEMO_WIDE_VECTOR_TARGET KEMO_FLATTEN void wideKeyOutputs(Kinematics& k, Frames& out) {
  FrameLoops::keyOutputs<WideProducts>(k, out);
}
#else
void wideOutputs(const Kinematics& k, Frames& out) { FrameLoops::outputs<NarrowProducts>(k, out); }
void wideKeyOutputs(Kinematics& k, Frames& out) { FrameLoops::keyOutputs<NarrowProducts>(k, out); }
#endif

}  // namespace

void Kinematics::computeOutputFrames(Frames& out, bool storeInputs) {
  out.resize(outputFrameCount_);
  if (wideProducts_) {
    wideOutputs(*this, out);
  } else {
    FrameLoops::outputs<NarrowProducts>(*this, out);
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
  if (!isAffine(t)) {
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

}  // namespace

Kinematics::Step Kinematics::turnStep(const Matrix4& t, int axis) {
  const bool still = t(0, 3) == 0.0 && t(1, 3) == 0.0 && t(2, 3) == 0.0;
  const bool along = t((axis + 1) % 3, 3) == 0.0 && t((axis + 2) % 3, 3) == 0.0;
  const Step first = still ? Step::TurnX : along ? Step::TurnXAlong : Step::TurnXAny;
  return static_cast<Step>(static_cast<int32_t>(first) + axis);
}

int Kinematics::turnAxis(Step step) {
  switch (step) {
    case Step::TurnX: case Step::TurnXAlong: case Step::TurnXAny: return 0;
    case Step::TurnY: case Step::TurnYAlong: case Step::TurnYAny: return 1;
    case Step::TurnZ: case Step::TurnZAlong: case Step::TurnZAny: return 2;
    default: return -1;
  }
}

void Kinematics::buildSteps() {
  const size_t count = outputSteps_.size();
  std::vector<bool> endEffectorOutput(count, false);
  for (const EndEffector* ee : endEffectors_) {
    for (int32_t own : ee->outputFrameIndices) {
      endEffectorOutput[static_cast<size_t>(own)] = true;
    }
  }
  fixedTransforms_.clear();
  for (size_t o = 0; o < count; ++o) {
    OutputStep& s = outputSteps_[o];
    const int32_t d = outputDoF_[o];
    if (d >= 0) {
      // A DoF's transform changes with its position, but only in the entries
      // its kind allows, so the form checked now holds at every position.
      const BaseJoint& joint = *dofs_[static_cast<size_t>(d)];
      if (hasAxisForm(*s.local, joint.isRotational(), joint.getAxis())) {
        s.step = joint.isRotational() ? turnStep(*s.local, joint.getAxis()) : Step::Translation;
      }
    } else if (endEffectorOutput[o]) {
      // An end effector's transform may be set again later: its form is
      // looked at on each query.
      s.step = Step::Live;
    } else if (isAffine(*s.local)) {
      s.step = Step::Affine;
      fixedTransforms_.push_back(BroadcastAffine::of(*s.local));
    }
  }
  for (size_t o = 0, f = 0; o < count; ++o) {
    if (outputSteps_[o].step == Step::Affine) {
      outputSteps_[o].fixed = &fixedTransforms_[f++];
    }
  }

  // Key outputs: those that move with a DoF and those an end effector hangs
  // from; every other output only carries fixed transforms between them.
  std::vector<bool> key(count, false);
  for (size_t o = 0; o < count; ++o) {
    key[o] = outputDoF_[o] >= 0;
  }
  for (const EndEffector* ee : endEffectors_) {
    if (ee->parentOutputFrameIndex >= 0) {
      key[static_cast<size_t>(ee->parentOutputFrameIndex)] = true;
    }
  }
  // Each key output multiplies the fixed outputs up to the next key output
  // above it. Where many key outputs share such a run (many moving branches
  // below a long fixed chain) that costs one product per pair; when all the
  // runs together would cost more than kMaxSharedRuns products per output,
  // every fixed output that more than kMaxSharedRuns key outputs reach
  // becomes a key output itself, which bounds the cost at that. Outputs
  // below an output have higher numbers, so one backward pass counts how
  // many reach each (and, with `promote`, makes the new key outputs).
  constexpr size_t kMaxSharedRuns = 32;
  std::vector<size_t> reaching;
  const auto countRuns = [&](bool promote) {
    reaching.assign(count, 0);
    size_t products = 0;
    for (size_t o = count; o-- > 0;) {
      if (promote && !key[o] && reaching[o] > kMaxSharedRuns) {
        key[o] = true;
      }
      if (!key[o]) {
        products += reaching[o];
      }
      const int32_t p = outputSteps_[o].parent;
      if (p >= 0) {
        reaching[static_cast<size_t>(p)] += key[o] ? 1 : reaching[o];
      }
    }
    return products;
  };
  if (countRuns(false) > kMaxSharedRuns * count) {
    countRuns(true);
  }
  keyOutputs_.clear();
  for (size_t o = 0; o < count; ++o) {
    if (!key[o]) {
      continue;
    }
    KeyOutput k;
    k.output = static_cast<int32_t>(o);
    const OutputStep& own = outputSteps_[o];
    bool hasFixed = false;
    int32_t p = own.parent;
    while (p >= 0 && !key[static_cast<size_t>(p)]) {
      const OutputStep& fixed = outputSteps_[static_cast<size_t>(p)];
      k.fixed = (*fixed.local * k.fixed).eval();
      hasFixed = true;
      p = fixed.parent;
    }
    k.anchor = p;
    const int axis = turnAxis(own.step);
    if (!hasFixed) {
      k.form = KeyOutput::Form::Direct;
    } else if (axis >= 0 && isAffine(k.fixed)) {
      k.form = KeyOutput::Form::Turn;
      k.axis = axis;
      Matrix4 turned;
      composeTransforms(k.fixed, *own.local, turned);  // only the columns that never turn are kept
      k.turned = BroadcastAffine::of(turned);
      const int lo = axis == 0 ? 1 : 0;
      const int hi = axis == 2 ? 1 : 2;
      for (int r = 0; r < 3; ++r) {
        k.fixedTurning[2 * r] = k.fixedTurning[2 * r + 1] = k.fixed(r, lo);
        k.fixedTurning[6 + 2 * r] = k.fixedTurning[6 + 2 * r + 1] = k.fixed(r, hi);
      }
    } else {
      k.form = KeyOutput::Form::Through;
      // fixed * own transform keeps the last row 0 0 0 1 when both have it.
      k.throughAffine = isAffine(k.fixed) && own.step != Step::General && own.step != Step::Live;
    }
    keyOutputs_.push_back(k);
  }
}

void Kinematics::computeKeyOutputFrames(Frames& out) {
  out.resize(outputFrameCount_);
  if (wideProducts_) {
    wideKeyOutputs(*this, out);
  } else {
    FrameLoops::keyOutputs<NarrowProducts>(*this, out);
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
          composeLive(parent, ee.outputTransforms[0], out[k]);
        } else {
          Matrix4 t = ee.outputTransforms[0];
          t.topRightCorner<3, 1>() = Eigen::Vector3d(ee.payloadCenterOfMass.data());
          composeLive(parent, t, out[k]);
        }
        break;
      }
    }
  }
}

void Kinematics::computeOutputsFor(KemoFrameType type) {
  if (type == KemoFrameTypeEndEffector || type == KemoFrameTypePayloadCenterOfMass) {
    computeKeyOutputFrames(outputScratch_);
  } else {
    computeOutputFrames(outputScratch_, readsInputs(type));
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
  computeOutputsFor(type);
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
  // Jacobians read the frames of DoF outputs and of their targets only.
  updateDoFsIn(range, positions);
  computeOutputsFor(type);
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
    for (int64_t b = jacobianStart(range, type, t); b >= 0; b = outputSteps_[static_cast<size_t>(b)].parent) {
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
