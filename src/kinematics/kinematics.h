#pragma once

// The robot model: a tree of elements with the flat, depth-first numbered
// lists every computation runs over. Adds only hang elements in the tree;
// the lists are made anew, once, by the first query after a run of adds,
// so building a model costs time in proportion to its size.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kemo.h"
#include "kinematics/elements.h"
#include "kinematics/geometry.h"
#include "kinematics/jacobian_wrapper.h"
#include "kinematics/transform_products.h"

namespace kemo::kinematics {

using Topology = KemoRobotModelElementTopology;

// A contiguous slice of the model's numbering: the whole model, or the
// subtree under one element. Element, DoF, body, end-effector and output
// numbers of a subtree each form one contiguous range.
struct TreeRange {
  const TransformGenerator* root = nullptr;  // null for the whole model
  size_t firstElement = 0, elementCount = 0;
  size_t firstDoF = 0, dofCount = 0;
  size_t firstBody = 0, bodyCount = 0;
  size_t firstEndEffector = 0, endEffectorCount = 0;
  size_t firstOutput = 0, outputCount = 0;

  bool isSubtree() const { return root != nullptr; }
};

// Whether a child input of interface type `input` may attach to a parent
// output of interface type `output`.
bool canConnect(int32_t input, int32_t output);

class Kinematics {
  friend struct FrameLoops;  // the frame loops, in each width of product (kinematics_frames.cpp)

 public:
  Kinematics() = default;
  Kinematics(const Kinematics&) = delete;
  Kinematics& operator=(const Kinematics&) = delete;

  // What addElement did with the element it was given.
  enum class AddResult {
    Added,
    OutputOutOfRange,  // parent given and outputIndex not below its output count
    Refused,           // any other rule below broken
  };

  // Whether a parent is given and `outputIndex` is not below its output
  // count: the first rule of an add, answered before any other.
  static bool outputOutOfRange(const TransformGenerator* parent, size_t outputIndex) {
    return parent != nullptr && outputIndex >= parent->getOutputCount();
  }

  // Always takes the element: on refusal it is destroyed. With a parent, the
  // element goes below output `outputIndex` of parent, which must belong to
  // this model, have that output free and not be an end effector. Without
  // one it becomes the root of an empty model, or goes below output 0 of the
  // last element in element order (outputIndex must be 0 and that output
  // free). A null element is refused, and so is one whose input does not
  // mate with the output it would hang from. Costs what the element costs,
  // whatever the size of the model.
  AddResult addElement(TransformGenerator* parent, std::unique_ptr<TransformGenerator> element, size_t outputIndex);

  bool contains(const TransformGenerator* element) const;

  // Numbers the model now if elements were added since it last did. whole(),
  // subtree() and every count and list below do this first; the queries
  // that take a TreeRange rely on one of theirs, which describes the
  // numbering it was made from, so a range is made anew after adds.
  void refresh() const {
    if (stale_) {
      // The numbering is a cache of the tree. A model is used by one thread
      // at a time, and one defined const has never had an add pending.
      const_cast<Kinematics*>(this)->rebuild();
    }
  }

  // ---- views and counts ----------------------------------------------------
  TreeRange whole() const;
  // The subtree under root, which must belong to this model.
  TreeRange subtree(const TransformGenerator& root) const;

  size_t getNumDoFs() const {
    refresh();
    return dofs_.size();
  }
  // Counts every element added, numbered yet or not.
  size_t getNumElements() const { return elements_.size(); }
  size_t getNumFrames(KemoFrameType type) const { return frameCount(whole(), type); }
  static size_t frameCount(const TreeRange& range, KemoFrameType type);
  size_t getEndEffectorOutputCount() const { return endEffectorOutputCount_; }

  // ---- joint positions -----------------------------------------------------
  // Sets every joint of the whole model, only when the length equals the DoF
  // count and is above 0; otherwise nothing happens.
  void updateDoFs(ConstDoubleSpan positions);
  void updateDoFsIn(const TreeRange& range, ConstDoubleSpan positions);

  // ---- topology, tags, meshes ----------------------------------------------
  std::vector<Topology> buildFrameTopology(KemoFrameType type) const;
  std::vector<Topology> buildTopologyIn(const TreeRange& range, KemoFrameType type) const;
  std::optional<size_t> tagIndexIn(const TreeRange& range, std::string_view tag) const;
  std::string meshPathIn(const TreeRange& range, size_t bodyIndex) const;

  // The frame loops take AVX products where the processor has AVX; off
  // forces the two-wide ones (both give the same bits; tests compare them).
  void setWideProducts(bool on) { wideProducts_ = on && wideProductsAvailable(); }

  const Matrix4& getBaseFrame() const { return baseFrame_; }
  void setBaseFrame(const Matrix4& frame) { baseFrame_ = frame; }

  // ---- frames and Jacobians (kinematics_frames.cpp) -------------------------
  // Frames of one type in base coordinates at the given positions (a
  // positions vector of the wrong length leaves the stored positions in use).
  void framesIn(const TreeRange& range, KemoFrameType type, ConstDoubleSpan positions, Frames& out);

  // 6 x N geometric Jacobians of every frame of the type; writes only the
  // columns of DoFs that move each frame. Does nothing when the positions'
  // length differs from the DoF count.
  template <KemoMatrixOrdering Ordering>
  void jacobianIn(const TreeRange& range, KemoFrameType type, ConstDoubleSpan positions,
                  JacobianWrapper<Ordering>& out);

  // ---- masses, limits, payloads, torques (kinematics_dynamics.cpp) ----------
  void massesIn(const TreeRange& range, double* out) const;
  void maxSpeedsIn(const TreeRange& range, double* out) const;
  void maxEffortsIn(const TreeRange& range, double* out) const;
  std::vector<bool> isRotationalIn(const TreeRange& range) const;
  // The i-th end effector of the range (i must be below its count).
  EndEffector& endEffectorIn(const TreeRange& range, size_t i) const;
  void payloadsIn(const TreeRange& range, double* out) const;
  void setPayloadsIn(const TreeRange& range, const double* values);
  // Torques that hold the model against gravity (a 3-vector in base
  // coordinates), payloads included. Leaves the joints at positions.
  void gravityCompensationIn(const TreeRange& range, ConstDoubleSpan positions, const double* gravity, double* torques);
  // Torques that accelerate every centre of mass along the motion (without
  // gravity), by finite differences over +-10 ms. Leaves the joints one step
  // ahead.
  void dynamicsCompensationIn(const TreeRange& range, ConstDoubleSpan jacobianPositions, ConstDoubleSpan positions,
                              ConstDoubleSpan velocities, ConstDoubleSpan accelerations, double* torques);

  // ---- element lists -------------------------------------------------------
  const std::vector<std::shared_ptr<TransformGenerator>>& elements() const {
    refresh();
    return elements_;
  }
  const std::vector<KemoRobotModelElementMetadata>& metadata() const {
    refresh();
    return metadata_;
  }

 private:
  // Numbers the whole tree from the root and remakes every list and table.
  void rebuild();
  // The whole model as the lists stand (whole() numbers the model first).
  TreeRange numberedWhole() const;
  // Every output frame at the stored positions; with `storeInputs` also
  // each element's input frame (read by the body and input frame types).
  void computeOutputFrames(Frames& out, bool storeInputs);
  // Only the output frames that move with a DoF or carry an end effector
  // (enough for end-effector frames and every Jacobian but the output
  // type's), and fixed ones that many of those hang below (see buildSteps);
  // the others in `out` are left as they were.
  void computeKeyOutputFrames(Frames& out);
  // The output frames a query of `type` reads into outputScratch_.
  void computeOutputsFor(KemoFrameType type);
  // Chooses each output's Step and the key outputs; after the tables above.
  void buildSteps();
  // Frames of a type in the range from already computed output frames and
  // the refreshed input frames.
  void framesFromOutputs(const TreeRange& range, KemoFrameType type, const Frames& outputs, Frames& out) const;
  // Start output frame of target frame t of the range (-1: hangs from the base).
  int64_t jacobianStart(const TreeRange& range, KemoFrameType type, size_t t) const;
  template <KemoMatrixOrdering Ordering>
  void accumulateTransposed(JacobianWrapper<Ordering>& jacobian, size_t frame, const double* force, double* torques,
                            size_t columns) const;

  // Every element added, owned here as well as by its parent (so the tree is
  // torn down element by element, not by recursion, however deep it is): in
  // element order when numbered, followed by those added since.
  std::vector<std::shared_ptr<TransformGenerator>> elements_;
  // Elements were added since the lists below were made.
  bool stale_ = false;
  // From the root down to the last element in element order, where an add
  // without a parent goes: each next one hangs from the highest taken
  // output of the one before.
  std::vector<TransformGenerator*> lastPath_;
  std::vector<EndEffector*> endEffectors_;
  std::vector<KemoRobotModelElementMetadata> metadata_;
  std::vector<BaseJoint*> dofs_;
  std::vector<BaseBody*> bodies_;
  std::vector<Topology> topology_;                // in emission order
  std::vector<Topology> topologyByType_[4];       // outputs, centres of mass, end effectors, inputs
  std::vector<double> dofScale_;
  std::vector<double> dofRotational_;
  std::vector<double> dofAxis_;
  std::vector<int64_t> elementParentOutput_;
  size_t outputFrameCount_ = 0;
  size_t endEffectorOutputCount_ = 0;
  Matrix4 baseFrame_ = Matrix4::Identity();
  bool wideProducts_ = wideProductsAvailable();

  // How a frame follows from the frame it hangs from, chosen when the model
  // is built from what the transform in between is: a DoF's own transform
  // turns about one axis (Turn, with its translation zero, along the axis or
  // anywhere) or moves along one, and a fixed one is usually rigid, so most
  // products touch fewer entries than a full 4x4 one.
  enum class Step : int32_t {
    General,
    Affine,
    Live,  // a transform that may change: affine or general, as it is on each query
    Translation,
    TurnX, TurnY, TurnZ,
    TurnXAlong, TurnYAlong, TurnZAlong,
    TurnXAny, TurnYAny, TurnZAny,
  };

  // Flat tables for the hot loops and the subtree views.
  struct OutputStep {
    int32_t parent = -1;  // parent output frame of its element; -1 for the base frame
    Step step = Step::General;
    const Matrix4* local = nullptr;           // the output's transform from the element's input
    const BroadcastAffine* fixed = nullptr;  // Affine: that transform, made once
  };
  // The Turn step of a DoF's transform t turning about `axis`, by where its
  // translation lies; and the axis of a Turn step (-1 for other steps).
  static Step turnStep(const Matrix4& t, int axis);
  static int turnAxis(Step step);

  std::vector<OutputStep> outputSteps_;  // per output frame, in output order
  std::vector<BroadcastAffine, CacheLineAllocator<BroadcastAffine>> fixedTransforms_;  // of the Affine steps
  std::vector<int32_t> outputDoF_;       // per output frame: DoF that drives it, -1 if none

  // An output frame computed by computeKeyOutputFrames: its anchor's frame
  // (the nearest key output above it, or the base) times `fixed`, the
  // product of the fixed transforms in between made once when the model is
  // built, times its own transform. The last two are multiplied first, off
  // the chain of products that each key output waits for, so a chain costs
  // one product per DoF on its critical path.
  struct KeyOutput {
    enum class Form : int32_t {
      Direct,   // nothing fixed in between: anchor * own transform
      Turn,     // own transform turns about an axis, `fixed` is affine: see `turned`
      Through,  // anything else: anchor * (fixed * own transform)
    };
    int32_t output = 0;
    int32_t anchor = -1;
    Form form = Form::Direct;
    int32_t axis = 0;            // Turn
    bool throughAffine = false;  // Through: fixed * own transform keeps the last row 0 0 0 1
    Matrix4 fixed = Matrix4::Identity();
    // Turn: fixed * own transform, whose axis and translation columns never
    // change; the two turning columns are rewritten on each query from
    // fixed's own two (fixedTurning) and the joint's sine and cosine.
    BroadcastAffine turned;
    alignas(16) double fixedTurning[12];
  };
  std::vector<KeyOutput, CacheLineAllocator<KeyOutput>> keyOutputs_;
  std::vector<int32_t> bodyElement_;      // per body: element index
  std::vector<int32_t> endEffectorElement_;
  std::vector<size_t> subtreeSize_;       // per element: elements in its subtree
  std::vector<size_t> dofsBefore_;        // per element (+1): DoFs of earlier elements
  std::vector<size_t> bodiesBefore_;
  std::vector<size_t> endEffectorsBefore_;
  std::vector<size_t> outputsBefore_;

  // Per-query scratch, reused so queries allocate nothing after warm-up.
  Frames outputScratch_;
  Frames targetScratch_;
  Frames stepScratch_[3];
  std::vector<double> positionScratch_[2];
  std::vector<double> jacobianScratch_;
  std::vector<double> payloadScratch_;
  // updateDoFsIn's: the turning joints' motions, sines and cosines.
  std::vector<double> turnAngles_;
  std::vector<double> turnSines_;
  std::vector<double> turnCosines_;
  std::vector<BaseJoint*> turnJoints_;
};

}  // namespace kemo::kinematics
