#include "kinematics/kinematics.h"

#include <algorithm>

namespace kemo::kinematics {

namespace {

// Grows a list the way push_back would, so that the next push_back cannot
// fail.
template <typename T>
void roomForOneMore(std::vector<T>& list) {
  if (list.size() == list.capacity()) {
    list.reserve(std::max<size_t>(8, 2 * list.size()));
  }
}

}  // namespace

bool canConnect(int32_t input, int32_t output) {
  const auto usable = [](int32_t t) { return t >= -7 && t <= 7 && t != 0 && t != -1; };
  return usable(input) && usable(output) && (output == 1 || input == 1 || output == -input);
}

// Every element's elementIndex is its place in elements_, numbered or not:
// an add appends it there, and a rebuild renumbers the list in order.
bool Kinematics::contains(const TransformGenerator* element) const {
  if (element == nullptr || element->elementIndex < 0) {
    return false;
  }
  const auto index = static_cast<size_t>(element->elementIndex);
  return index < elements_.size() && elements_[index].get() == element;
}

Kinematics::AddResult Kinematics::addElement(TransformGenerator* parent, std::unique_ptr<TransformGenerator> element,
                                             size_t outputIndex) {
  if (outputOutOfRange(parent, outputIndex)) {
    return AddResult::OutputOutOfRange;
  }
  if (!element) {
    return AddResult::Refused;
  }
  TransformGenerator* target = parent;
  if (parent != nullptr) {
    // A parent from another model (or one never added) would splice the
    // element into a tree this model does not number.
    if (!contains(parent) || parent->asEndEffector() != nullptr) {
      return AddResult::Refused;
    }
  } else {
    if (outputIndex != 0) {
      return AddResult::Refused;
    }
    if (!lastPath_.empty()) {
      target = lastPath_.back();
      if (target->getOutputCount() == 0) {
        return AddResult::Refused;
      }
    }
  }

  if (target != nullptr) {
    // A taken output would orphan the subtree already hanging there.
    if (target->children[outputIndex]) {
      return AddResult::Refused;
    }
    if (!canConnect(element->inputInterfaceType, target->outputInterfaceTypes[outputIndex])) {
      return AddResult::Refused;
    }
  }

  // Everything that may fail (memory) first: an add that throws leaves the
  // model as it was.
  std::shared_ptr<TransformGenerator> shared(std::move(element));
  roomForOneMore(elements_);
  roomForOneMore(lastPath_);

  TransformGenerator* added = shared.get();
  if (auto* ee = added->asEndEffector()) {
    endEffectorOutputCount_ += ee->getOutputCount();
  }
  outputFrameCount_ += added->getOutputCount();
  added->outputIndexOnParent = static_cast<int32_t>(outputIndex);
  added->elementIndex = static_cast<int32_t>(elements_.size());
  std::fill(added->outputFrameIndices.begin(), added->outputFrameIndices.end(), -1);
  if (target == nullptr) {
    added->parentElementIndex = -1;
    added->parentOutputFrameIndex = -1;
    added->depth = 0;
    lastPath_.push_back(added);
  } else {
    added->depth = target->depth + 1;
    target->children[outputIndex] = shared;
    // The new leaf is the last element in element order when its parent is
    // on the path to the old last one and it takes a higher output than the
    // path does there (or the parent was the last element itself).
    const auto at = static_cast<size_t>(target->depth);
    if (at < lastPath_.size() && lastPath_[at] == target &&
        (at + 1 == lastPath_.size() || static_cast<size_t>(lastPath_[at + 1]->outputIndexOnParent) < outputIndex)) {
      lastPath_.resize(at + 1);
      lastPath_.push_back(added);
    }
  }
  elements_.push_back(std::move(shared));
  stale_ = true;
  return AddResult::Added;
}

void Kinematics::rebuild() {
  // The root was added first and stays first. The new element order is
  // made beside the old list, which it replaces only when complete, so
  // every element stays in elements_ even if memory runs out on the way.
  const std::shared_ptr<TransformGenerator> root = elements_.front();
  std::fill(root->outputFrameIndices.begin(), root->outputFrameIndices.end(), -1);
  std::vector<std::shared_ptr<TransformGenerator>> order;
  order.reserve(elements_.size());
  endEffectors_.clear();
  metadata_.clear();
  dofs_.clear();
  bodies_.clear();
  topology_.clear();

  // Depth first with an explicit stack (no recursion, however deep the
  // tree): children in output order, and an element is re-visited between
  // two children so its later outputs are numbered after the subtrees of the
  // earlier ones.
  int32_t counter = 0;
  std::vector<std::shared_ptr<TransformGenerator>> stack{root};
  while (!stack.empty()) {
    std::shared_ptr<TransformGenerator> e = std::move(stack.back());
    stack.pop_back();
    const size_t outputs = e->getOutputCount();
    int32_t dof = -1;
    int32_t com = -1;
    int32_t ee = -1;
    const bool revisit = outputs > 0 && e->outputFrameIndices[0] != -1;
    if (!revisit) {
      e->elementIndex = static_cast<int32_t>(order.size());
      order.push_back(e);
      if (EndEffector* x = e->asEndEffector()) {
        ee = static_cast<int32_t>(endEffectors_.size());
        endEffectors_.push_back(x);
      }
      if (BaseBody* b = e->asBody()) {
        com = static_cast<int32_t>(bodies_.size());
        bodies_.push_back(b);
      }
      for (BaseJoint* j : e->getJoints()) {
        dof = static_cast<int32_t>(dofs_.size());
        dofs_.push_back(j);
      }
      metadata_.push_back(e->metadata);
      for (size_t n = outputs; n-- > 0;) {
        if (const auto& child = e->children[n]) {
          child->parentElementIndex = e->elementIndex;
          std::fill(child->outputFrameIndices.begin(), child->outputFrameIndices.end(), -1);
          stack.push_back(child);
        }
        if (n > 0) {
          stack.push_back(e);
        }
      }
    }
    int32_t output = -1;
    if (outputs > 0) {
      size_t i = 0;
      while (i + 1 < outputs && e->outputFrameIndices[i] != -1) {
        ++i;
      }
      output = counter++;
      e->outputFrameIndices[i] = output;
      if (const auto& child = e->children[i]) {
        child->parentOutputFrameIndex = output;
      }
    }
    topology_.push_back(Topology{e->elementIndex, e->parentElementIndex, e->outputIndexOnParent, dof, com, output, ee});
  }
  elements_.swap(order);

  static constexpr KemoFrameType kTableTypes[4] = {KemoFrameTypeOutput, KemoFrameTypeCenterOfMass,
                                                   KemoFrameTypeEndEffector, KemoFrameTypeInput};
  for (int t = 0; t < 4; ++t) {
    topologyByType_[t] = buildTopologyIn(numberedWhole(), kTableTypes[t]);
  }

  turnAngles_.assign(dofs_.size(), 0.0);
  turnSines_.assign(dofs_.size(), 0.0);
  turnCosines_.assign(dofs_.size(), 0.0);
  turnJoints_.assign(dofs_.size(), nullptr);

  const size_t n = elements_.size();
  dofScale_.clear();
  dofRotational_.clear();
  dofAxis_.clear();
  for (const BaseJoint* j : dofs_) {
    dofScale_.push_back(j->getPositionScale());
    dofRotational_.push_back(j->isRotational() ? 1.0 : 0.0);
    dofAxis_.push_back(static_cast<double>(j->getAxis()));
  }
  elementParentOutput_.assign(n, -1);
  subtreeSize_.assign(n, 1);
  dofsBefore_.assign(n + 1, 0);
  bodiesBefore_.assign(n + 1, 0);
  endEffectorsBefore_.assign(n + 1, 0);
  outputsBefore_.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    const TransformGenerator& e = *elements_[i];
    elementParentOutput_[i] = e.parentOutputFrameIndex;
    dofsBefore_[i + 1] = dofsBefore_[i] + e.getNumDoFs();
    bodiesBefore_[i + 1] = bodiesBefore_[i] + (e.asBody() != nullptr ? 1 : 0);
    endEffectorsBefore_[i + 1] = endEffectorsBefore_[i] + (e.asEndEffector() != nullptr ? 1 : 0);
    outputsBefore_[i + 1] = outputsBefore_[i] + e.getOutputCount();
  }
  // Children follow their parents in element order, so one backward pass
  // sums subtree sizes.
  for (size_t i = n; i-- > 1;) {
    subtreeSize_[static_cast<size_t>(elements_[i]->parentElementIndex)] += subtreeSize_[i];
  }

  const auto& outputRecords = topologyByType_[0];
  outputDoF_.resize(outputRecords.size());
  outputSteps_.assign(outputRecords.size(), OutputStep{});
  for (size_t b = 0; b < outputRecords.size(); ++b) {
    outputDoF_[b] = outputRecords[b].dof_index;
    outputSteps_[b].parent =
        static_cast<int32_t>(elementParentOutput_[static_cast<size_t>(outputRecords[b].element_index)]);
  }
  for (const auto& e : elements_) {
    for (size_t j = 0; j < e->outputTransforms.size(); ++j) {
      outputSteps_[static_cast<size_t>(e->outputFrameIndices[j])].local = &e->outputTransforms[j];
    }
  }
  buildSteps();
  bodyElement_.clear();
  for (const BaseBody* b : bodies_) {
    bodyElement_.push_back(b->elementIndex);
  }
  endEffectorElement_.clear();
  for (const EndEffector* e : endEffectors_) {
    endEffectorElement_.push_back(e->elementIndex);
  }
  // Only now: a rebuild cut short (memory ran out) is made again from the
  // start by the next query.
  stale_ = false;
}

TreeRange Kinematics::whole() const {
  refresh();
  return numberedWhole();
}

TreeRange Kinematics::numberedWhole() const {
  TreeRange r;
  r.elementCount = elements_.size();
  r.dofCount = dofs_.size();
  r.bodyCount = bodies_.size();
  r.endEffectorCount = endEffectors_.size();
  r.outputCount = outputFrameCount_;
  return r;
}

TreeRange Kinematics::subtree(const TransformGenerator& root) const {
  refresh();
  TreeRange r;
  r.root = &root;
  const auto a = static_cast<size_t>(root.elementIndex);
  const size_t end = a + subtreeSize_[a];
  r.firstElement = a;
  r.elementCount = end - a;
  r.firstDoF = dofsBefore_[a];
  r.dofCount = dofsBefore_[end] - dofsBefore_[a];
  r.firstBody = bodiesBefore_[a];
  r.bodyCount = bodiesBefore_[end] - bodiesBefore_[a];
  r.firstEndEffector = endEffectorsBefore_[a];
  r.endEffectorCount = endEffectorsBefore_[end] - endEffectorsBefore_[a];
  r.outputCount = outputsBefore_[end] - outputsBefore_[a];
  r.firstOutput = root.getOutputCount() > 0 ? static_cast<size_t>(root.outputFrameIndices[0]) : 0;
  return r;
}

size_t Kinematics::frameCount(const TreeRange& range, KemoFrameType type) {
  switch (type) {
    case KemoFrameTypeCenterOfMass:
    case KemoFrameTypeMesh: return range.bodyCount;
    case KemoFrameTypeOutput: return range.outputCount;
    case KemoFrameTypeEndEffector:
    case KemoFrameTypePayloadCenterOfMass: return range.endEffectorCount;  // one output each
    case KemoFrameTypeInput: return range.elementCount;
  }
  return 0;
}

void Kinematics::updateDoFs(ConstDoubleSpan positions) {
  if (positions.size() == 0) {
    return;
  }
  updateDoFsIn(whole(), positions);
}

namespace {

// Sines and cosines of count angles, two at a time, or four at a time in AVX
// (the same bits either way).
void narrowSinCos(const double* angles, double* sines, double* cosines, size_t count) {
  size_t t = 0;
  for (; t + 1 < count; t += 2) {
    sinCosPair(angles + t, sines + t, cosines + t);
  }
  if (t < count) {
    sinCos(angles[t], sines[t], cosines[t]);
  }
}

#if defined(KEMO_KINEMATICS_WIDE)
KEMO_WIDE_VECTOR_TARGET KEMO_FLATTEN void wideSinCos(const double* angles, double* sines, double* cosines,
                                                              size_t count) {
  size_t t = 0;
  for (; t + 3 < count; t += 4) {
    sinCosQuad(angles + t, sines + t, cosines + t);
  }
  narrowSinCos(angles + t, sines + t, cosines + t, count - t);
}
#else
void wideSinCos(const double* angles, double* sines, double* cosines, size_t count) {
  narrowSinCos(angles, sines, cosines, count);
}
#endif

}  // namespace

void Kinematics::updateDoFsIn(const TreeRange& range, ConstDoubleSpan positions) {
  if (positions.size() != range.dofCount) {
    return;
  }
  // As BaseJoint::setPosition for each joint, with the sines and cosines of
  // the turning joints taken two at a time.
  size_t turning = 0;
  for (size_t i = 0; i < range.dofCount; ++i) {
    BaseJoint& joint = *dofs_[range.firstDoF + i];
    if (!joint.storePosition(positions[i])) {
      continue;
    }
    if (joint.isRotational()) {
      turnAngles_[turning] = joint.motion();
      turnJoints_[turning++] = &joint;
    } else {
      joint.move(joint.motion());
    }
  }
  if (wideProducts_) {
    wideSinCos(turnAngles_.data(), turnSines_.data(), turnCosines_.data(), turning);
  } else {
    narrowSinCos(turnAngles_.data(), turnSines_.data(), turnCosines_.data(), turning);
  }
  for (size_t t = 0; t < turning; ++t) {
    turnJoints_[t]->turn(turnCosines_[t], turnSines_[t]);
  }
}

std::vector<Topology> Kinematics::buildFrameTopology(KemoFrameType type) const {
  return buildTopologyIn(whole(), type);
}

std::vector<Topology> Kinematics::buildTopologyIn(const TreeRange& range, KemoFrameType type) const {
  std::vector<Topology> out(frameCount(range, type));
  int32_t Topology::*key = nullptr;
  switch (type) {
    case KemoFrameTypeOutput: key = &Topology::output_index; break;
    case KemoFrameTypeCenterOfMass: key = &Topology::com_index; break;
    case KemoFrameTypeEndEffector: key = &Topology::end_effector_index; break;
    case KemoFrameTypeInput: key = &Topology::element_index; break;
    default: return out;
  }
  const auto a = static_cast<int32_t>(range.firstElement);
  const auto last = static_cast<int32_t>(range.firstElement + range.elementCount);
  const auto relative = [](int32_t value, size_t first) {
    return value == -1 ? -1 : value - static_cast<int32_t>(first);
  };
  for (Topology record : topology_) {
    if (record.element_index < a || record.element_index >= last) {
      continue;
    }
    if (range.isSubtree()) {
      record.element_index -= a;
      record.parent_index = record.parent_index < a ? -1 : record.parent_index - a;
      if (record.element_index == 0) {
        record.parent_output_index = 0;
      }
      record.dof_index = relative(record.dof_index, range.firstDoF);
      record.com_index = relative(record.com_index, range.firstBody);
      record.output_index = relative(record.output_index, range.firstOutput);
      record.end_effector_index = relative(record.end_effector_index, range.firstEndEffector);
    }
    const int32_t k = record.*key;
    if (k >= 0 && static_cast<size_t>(k) < out.size()) {
      out[static_cast<size_t>(k)] = record;
    }
  }
  return out;
}

std::optional<size_t> Kinematics::tagIndexIn(const TreeRange& range, std::string_view tag) const {
  for (size_t i = 0; i < range.elementCount; ++i) {
    const Tag& t = elements_[range.firstElement + i]->tag;
    if (t && *t == tag) {
      return i;
    }
  }
  return std::nullopt;
}

std::string Kinematics::meshPathIn(const TreeRange& range, size_t bodyIndex) const {
  if (bodyIndex >= range.bodyCount) {
    return std::string();
  }
  return bodies_[range.firstBody + bodyIndex]->mesh.path;
}

}  // namespace kemo::kinematics
