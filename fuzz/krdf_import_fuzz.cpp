// Robot description import from memory on arbitrary bytes: any document must
// give a model or an error text, never a crash, hang or unbounded recursion.
#include <cstddef>
#include <cstdint>

#include "kemo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KemoRobotModelPtr model = kemoRobotModelImportBuffer(reinterpret_cast<const char*>(data), size);
  if (model != nullptr) {
    // Walk the result once, as a caller would.
    const size_t dofs = kemoRobotModelGetNumberOfDoFs(model);
    const size_t frames = kemoRobotModelGetNumberOfFrames(model, KemoFrameTypeOutput);
    if (dofs < 4096 && frames < 4096) {
      double positions[4096] = {};
      static double out[16 * 4096];
      kemoRobotModelGetForwardKinematics(model, KemoFrameTypeOutput, positions, out, KemoMatrixOrderingRowMajor);
    }
    kemoRobotModelRelease(model);
  }
  (void)kemoRobotModelGetImportError();
  return 0;
}
