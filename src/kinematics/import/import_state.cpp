/*
 * Gives access to the import error and warnings of the calling thread.
 */
#include "kinematics/import/import_state.h"

#include "platform/thread_local_object.h"

namespace kemo::kinematics::import {

ImportThreadState& importThreadState() {
  return platform::threadLocalObject<ImportThreadState>();
}

}  // namespace kemo::kinematics::import
