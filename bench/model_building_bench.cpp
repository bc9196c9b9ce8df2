// Building large robot models: importing a long chain from a description and
// adding elements one by one through the C API. Each iteration builds the
// model, asks it one question (so the numbering that adds leave for the
// first query is counted) and releases it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kemo.h"

namespace {

constexpr int kChainJoints = 16000;

// A chain of joints on rotating axes; with `links`, a rigid body after each.
std::string chainDescription(int joints, bool links) {
  static const char* const kAxes[] = {"rx", "ry", "rz"};
  std::string text = "<robot version=\"1.2.0\">";
  for (int i = 0; i < joints; ++i) {
    text += "<joint axis=\"";
    text += kAxes[i % 3];
    text += "\"/>";
    if (links) {
      text += "<rigid-body mass=\"0.5\" com_trans=\"0.05 0 0.1\" output_trans=\"0.1 0.02 0.2\"/>";
    }
  }
  text += "<end-effector/></robot>";
  return text;
}

void BM_ImportChain(benchmark::State& state) {
  const bool links = state.range(0) != 0;
  const std::string text = chainDescription(kChainJoints, links);
  for (auto _ : state) {
    KemoRobotModelPtr model = kemoRobotModelImportBuffer(text.data(), text.size());
    if (kemoRobotModelGetNumberOfDoFs(model) != static_cast<size_t>(kChainJoints)) {
      state.SkipWithError(kemoRobotModelGetImportError());
    }
    kemoRobotModelRelease(model);
  }
  state.counters["elements"] = kChainJoints * (links ? 2 : 1) + 1;
  state.counters["bytes"] = static_cast<double>(text.size());
}

// Many moving branches below one long fixed run: a chain of 8,000 rigid
// bodies ending in a body with 8,000 outputs, a joint on each. Every joint's
// frame multiplies the fixed run above it; numbering keeps that linear.
void BM_ImportBranchesBelowFixedRun(benchmark::State& state) {
  constexpr int kRun = 8000;
  constexpr int kBranches = 8000;
  std::string text = "<robot version=\"1.3.0\"><joint axis=\"rz\"/>";
  for (int i = 0; i < kRun; ++i) {
    text += "<rigid-body mass=\"1\" output_trans=\"0 0 0.01\" output_rot=\"1 0 0 0 0.6 -0.8 0 0.8 0.6\"/>";
  }
  text += "<rigid-body mass=\"1\">";
  for (int i = 0; i < kBranches; ++i) {
    text += "<output trans=\"0.1 0 0\"><joint axis=\"rx\"/></output>";
  }
  text += "</rigid-body></robot>";
  for (auto _ : state) {
    KemoRobotModelPtr model = kemoRobotModelImportBuffer(text.data(), text.size());
    if (kemoRobotModelGetNumberOfDoFs(model) != static_cast<size_t>(kBranches + 1)) {
      state.SkipWithError(kemoRobotModelGetImportError());
    }
    kemoRobotModelRelease(model);
  }
  state.counters["elements"] = kRun + kBranches + 2;
}

constexpr int kAddedElements = 10000;

KemoRobotModelElementPtr body(size_t outputs) {
  static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static const double kInertia[6] = {0.01, 0.02, 0.03, 0, 0, 0};
  std::vector<double> frames;
  for (size_t i = 0; i < outputs; ++i) {
    const double frame[16] = {1, 0, 0, 0.1 * static_cast<double>(i), 0, 1, 0, 0.02, 0, 0, 1, 0.2, 0, 0, 0, 1};
    frames.insert(frames.end(), frame, frame + 16);
  }
  return kemoRobotModelElementCreateRigidBody(kIdentity, kInertia, 0.5, outputs, frames.data(),
                                              KemoMatrixOrderingRowMajor);
}

// kAddedElements elements through kemoRobotModelAdd. Chain (range 0): joints
// and one-output bodies in turn, each below the last element (no parent
// given). Tree (range 1): bodies with two outputs, filled level by level
// with the parent given, so most adds land in the middle of the element
// order.
void BM_AddThroughCApi(benchmark::State& state) {
  const bool tree = state.range(0) != 0;
  std::vector<KemoRobotModelElementPtr> added;
  for (auto _ : state) {
    KemoRobotModelPtr model = kemoRobotModelCreate();
    added.clear();
    bool ok = true;
    for (int i = 0; i < kAddedElements && ok; ++i) {
      if (!tree) {
        KemoRobotModelElementPtr e = i % 2 == 0 ? kemoRobotModelElementCreateJoint(
                                                      static_cast<KemoJointType>((i / 2) % 3))
                                                : body(1);
        ok = kemoRobotModelAdd(model, nullptr, 0, e) == KemoStatusSuccess;
      } else {
        KemoRobotModelElementPtr e = body(2);
        KemoRobotModelElementPtr parent = i == 0 ? nullptr : added[static_cast<size_t>((i - 1) / 2)];
        ok = kemoRobotModelAdd(model, parent, i == 0 ? 0 : static_cast<size_t>((i - 1) % 2), e) == KemoStatusSuccess;
        added.push_back(e);
      }
    }
    if (!ok || kemoRobotModelGetNumberOfElements(model) != static_cast<size_t>(kAddedElements) ||
        kemoRobotModelGetNumberOfFrames(model, KemoFrameTypeOutput) == 0) {
      state.SkipWithError("an add was refused");
    }
    kemoRobotModelRelease(model);
  }
  state.counters["elements"] = kAddedElements;
}

BENCHMARK(BM_ImportChain)->ArgName("links")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBranchesBelowFixedRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddThroughCApi)->ArgName("tree")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
