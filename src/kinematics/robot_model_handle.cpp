#include "kinematics/robot_model_handle.h"

namespace kemo::kinematics {

std::unique_ptr<RobotModelHandle> makeRobotModel() {
  return std::make_unique<RobotModelHandle>(std::make_shared<Kinematics>());
}

}  // namespace kemo::kinematics
