/*
 * Defines constant lookup tables: most turn configuration text into a number, and one turns an
 * actuator number into its speed and effort limits. The name tables are ordered maps with a
 * transparent comparator, so a lookup can take a string view or literal without building a
 * std::string. A repeated key in an initializer would be dropped silently, so each key must be
 * unique within its table.
 */
#include "kinematics/value_tables.h"

#include "kemo.h"

namespace kemo::kinematics {

namespace {
// Speeds are whole revolutions per minute converted exactly.
constexpr double kPi = 3.141592653589793;
// Multiplying by 2.0 first moves the arithmetic into double, so nothing is lost to integer
// division: rpm(90) is 90 * 2 * pi / 60, about 9.42 rad/s.
constexpr double rpm(int revolutions) { return revolutions * 2.0 * kPi / 60.0; }
}  // namespace

// Defined in this order in one translation unit, so they are built in this
// order at load, before any call into the library.
const std::unordered_map<int, ActuatorLimits> actuatorLimits = {
    {KemoActuatorTypeQD_1, {rpm(90), 2.5}},  {KemoActuatorTypeQD_2, {rpm(32), 7}},
    {KemoActuatorTypeQD_3, {rpm(14), 13}},   {KemoActuatorTypeQF_1, {rpm(110), 8}},
    {KemoActuatorTypeQF_2, {rpm(39), 23}},   {KemoActuatorTypeQF_3, {rpm(20), 44}},
    {KemoActuatorTypeLM_1, {rpm(110), 8}},   {KemoActuatorTypeLM_2, {rpm(39), 23}},
    {KemoActuatorTypeLM_3, {rpm(20), 44}},   {KemoActuatorTypePV_1, {rpm(90), 2.5}},
    {KemoActuatorTypePV_2, {rpm(32), 7}},    {KemoActuatorTypePV_3, {rpm(14), 13}},
    {KemoActuatorTypePW_1, {rpm(110), 8}},   {KemoActuatorTypePW_2, {rpm(39), 23}},
    {KemoActuatorTypePW_3, {rpm(20), 44}},   {KemoActuatorTypeLN_1, {rpm(118), 16}},
    {KemoActuatorTypeLN_2, {rpm(47), 40}},   {KemoActuatorTypeLN_3, {rpm(23), 80}},
    {KemoActuatorTypePZ_1, {rpm(118), 16}},  {KemoActuatorTypePZ_2, {rpm(47), 40}},
    {KemoActuatorTypePZ_3, {rpm(23), 80}},
};

// These numbers are plain literals, while actuatorLimits is keyed by enumerators, so the compiler
// does not notice if the two drift apart.
const NameTable actuatorTypeNames = {
    {"QD-1", 0},  {"QD-2", 1},  {"QD-3", 2},  {"QF-1", 3},  {"QF-2", 4},  {"QF-3", 5},  {"LM-1", 6},
    {"LM-2", 7},  {"LM-3", 8},  {"PV-1", 9},  {"PV-2", 10}, {"PV-3", 11}, {"PW-1", 12}, {"PW-2", 13},
    {"PW-3", 14}, {"LN-1", 15}, {"LN-2", 16}, {"LN-3", 17}, {"PZ-1", 18}, {"PZ-2", 19}, {"PZ-3", 20},
};

// Each family takes a block of six in the same order, starting at 0, 6 and 12: LMHeavyRightInside
// is 6 + 4 = 10.
const NameTable bracketTypeNames = {
    {"QDLightLeft", 0},         {"QDLightRight", 1},        {"QDHeavyLeftInside", 2},
    {"QDHeavyLeftOutside", 3},  {"QDHeavyRightInside", 4},  {"QDHeavyRightOutside", 5},
    {"LMLightLeft", 6},         {"LMLightRight", 7},        {"LMHeavyLeftInside", 8},
    {"LMHeavyLeftOutside", 9},  {"LMHeavyRightInside", 10}, {"LMHeavyRightOutside", 11},
    {"LNLightLeft", 12},        {"LNLightRight", 13},       {"LNHeavyLeftInside", 14},
    {"LNHeavyLeftOutside", 15}, {"LNHeavyRightInside", 16}, {"LNHeavyRightOutside", 17},
};

const NameTable endEffectorTypeNames = {{"Custom", 0}, {"QDParallel", 1}, {"LMParallel", 2}};

// The leading "-" marks a negated joint; the importer reads it as a flag.
const NameTable jointAxisNames = {
    {"rx", 0},  {"ry", 1},  {"rz", 2},  {"-rx", 0}, {"-ry", 1}, {"-rz", 2},
    {"tx", 3},  {"ty", 4},  {"tz", 5},  {"-tx", 3}, {"-ty", 4}, {"-tz", 5},
};

const NameTable linkInputTypeNames = {{"RightAngle", 0}, {"Inline", 1}};

const NameTable linkOutputTypeNames = {{"RightAngle", 0}, {"Inline", 1}};

// "LN-LM" is one key of its own, not a combination of the LN and LM entries.
const NameTable linkTypeNames = {{"QD", 0}, {"LM", 1}, {"LN", 2}, {"LN-LM", 3}};

// Values rise with the version, so compare those rather than the text, in which "1.10.0" would
// sort before "1.2.0". Matching is exact: "1.6" finds nothing.
const NameTable formatVersionNames = {
    {"1.0.0", 0}, {"1.1.0", 1}, {"1.2.0", 2}, {"1.3.0", 3}, {"1.4.0", 4}, {"1.5.0", 5}, {"1.6.0", 6},
};

}  // namespace kemo::kinematics
