#pragma once

// Owning wrappers of the C handles the inverse-kinematics tests use.

#include <memory>

#include "kemo.h"

namespace kemo_test {

struct IkDeleter {
  void operator()(KemoIK_* ik) const { kemoIKRelease(ik); }
};
struct ModelDeleter {
  void operator()(KemoRobotModel_* model) const { kemoRobotModelRelease(model); }
};
using Ik = std::unique_ptr<KemoIK_, IkDeleter>;
using Model = std::unique_ptr<KemoRobotModel_, ModelDeleter>;

}  // namespace kemo_test
