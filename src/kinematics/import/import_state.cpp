#include "kinematics/import/import_state.h"

namespace kemo::kinematics::import {

ImportThreadState& importThreadState() {
  thread_local ImportThreadState state;
  return state;
}

}  // namespace kemo::kinematics::import
