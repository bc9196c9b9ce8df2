#pragma once

// Process-wide constant tables of the hardware catalogue, built when the
// library is loaded and only read afterwards (no locks needed).

#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace kemo::kinematics {

// Name tables: exact (case-sensitive) text -> enumeration value.
using NameTable = std::map<std::string, int, std::less<>>;

extern const NameTable actuatorTypeNames;    // "QD-1" .. "PZ-3" -> KemoActuatorType
extern const NameTable bracketTypeNames;     // "QDLightLeft" .. -> KemoBracketType
extern const NameTable endEffectorTypeNames; // "Custom", "QDParallel", "LMParallel"
extern const NameTable jointAxisNames;       // "rx".."tz" and "-rx".."-tz" -> KemoJointType
extern const NameTable linkInputTypeNames;   // "RightAngle", "Inline"
extern const NameTable linkOutputTypeNames;  // "RightAngle", "Inline"
extern const NameTable linkTypeNames;        // "QD", "LM", "LN", "LN-LM"
extern const NameTable formatVersionNames;   // "1.0.0" .. "1.6.0" -> 0 .. 6

struct ActuatorLimits {
  double maxSpeed;   // rad/s
  double maxEffort;  // N*m
};

// KemoActuatorType -> limits, one entry per catalogue actuator.
extern const std::unordered_map<int, ActuatorLimits> actuatorLimits;

}  // namespace kemo::kinematics
