#pragma once

// The calling thread's import error and warnings. Each thread sees only its
// own; the texts live until the thread's next import changes them or the
// thread ends, so the C getters can hand out pointers into them.

#include <deque>
#include <string>

namespace kemo::kinematics::import {

struct ImportThreadState {
  std::string error;
  // A deque, so appending never moves the texts already handed out.
  std::deque<std::string> warnings;
};

ImportThreadState& importThreadState();

inline void addImportWarning(std::string text) { importThreadState().warnings.push_back(std::move(text)); }

}  // namespace kemo::kinematics::import
