#pragma once

// Catalogue hardware: factories that turn a model number into a ready element
// with its exact mass properties, geometry, limits and interface types.

#include <memory>

#include "kemo.h"
#include "kinematics/elements.h"

namespace kemo::kinematics {

// Inertia of a thin rod of mass m and length l about its centre, lying along
// x: {0, k, k, 0, 0, 0}; along z: {k, k, 0, 0, 0, 0}; k = m * l * l / 12.
Inertia rodInertiaAlongX(double m, double l);
Inertia rodInertiaAlongZ(double m, double l);
// Inertia of a solid sphere: {k, k, k, 0, 0, 0}, k = ((m * 0.4f) * r) * r.
Inertia sphereInertia(double m, double r);

std::unique_ptr<TransformGenerator> createActuator(KemoActuatorType type, Tag tag);
std::unique_ptr<TransformGenerator> createBracket(KemoBracketType type, Tag tag);
std::unique_ptr<TransformGenerator> createLink(KemoLinkType type, KemoLinkInputType input, KemoLinkOutputType output,
                                               Tag tag, double extension, double twist);

}  // namespace kemo::kinematics
