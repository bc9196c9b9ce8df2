// C interface: robot description import and its per-thread results.
#include "api_guard.h"
#include "kemo.h"
#include "kinematics/import/import_state.h"
#include "kinematics/import/robot_import.h"
#include "kinematics/robot_model_handle.h"

using kemo::kinematics::toHandle;
using kemo::kinematics::import::importThreadState;

KEMO_API KemoRobotModelPtr kemoRobotModelImport(const char* path) {
  // The caller owns the returned model. A throw during the import gives a null handle.
  return kemo::api::guard([&] { return toHandle(kemo::kinematics::import::importRobotModelFile(path).release()); });
}

KEMO_API KemoRobotModelPtr kemoRobotModelImportBuffer(const char* buffer, size_t length) {
  return kemo::api::guard(
      [&] { return toHandle(kemo::kinematics::import::importRobotModelBuffer(buffer, length).release()); });
}

KEMO_API const char* kemoRobotModelGetImportError(void) {
  // The text is borrowed from the import state, not copied, so it must not be freed, and should be
  // copied if it is needed after another import.
  return kemo::api::guard([] { return importThreadState().error.c_str(); }, "");
}

KEMO_API size_t kemoRobotModelGetImportWarningCount(void) {
  // Gives the upper bound for kemoRobotModelGetImportWarning, whose valid indexes run from 0 to
  // this count minus one.
  return kemo::api::guard([] { return importThreadState().warnings.size(); });
}

KEMO_API const char* kemoRobotModelGetImportWarning(size_t index) {
  return kemo::api::guard([&]() -> const char* {
    const auto& warnings = importThreadState().warnings;
    // With two warnings, indexes 0 and 1 give text and 2 gives null, so a caller can also loop
    // until null.
    return index < warnings.size() ? warnings[index].c_str() : nullptr;
  });
}
