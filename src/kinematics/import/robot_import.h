#pragma once

// The front door of the robot description import: a file or a buffer becomes
// a new robot model, or null with the thread's import error set.

#include <cstddef>
#include <memory>

#include "kinematics/robot_model_handle.h"

namespace kemo::kinematics::import {

// Relative includes and mesh paths resolve against the file's folder as the
// caller wrote it (a bare file name: the current folder when each file opens).
std::unique_ptr<kinematics::RobotModelHandle> importRobotModelFile(const char* path);
// Relative paths resolve against the current working folder, read once.
// Reads exactly `length` bytes; no terminating NUL needed.
std::unique_ptr<kinematics::RobotModelHandle> importRobotModelBuffer(const char* buffer, size_t length);

}  // namespace kemo::kinematics::import
