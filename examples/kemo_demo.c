/*
 * kemo_demo: a tour of libkemo that needs no hardware.
 * It uses only the public header and grows with the library.
 */
#include <stdio.h>

#include "kemo.h"

static int printVersion(void) {
  int32_t major = 0, minor = 0, revision = 0;
  if (kemoGetLibraryVersion(&major, &minor, &revision) != KemoStatusSuccess) {
    fprintf(stderr, "could not read the library version\n");
    return 1;
  }
  printf("libkemo %d.%d.%d (build %d)\n", (int)major, (int)minor, (int)revision,
         (int)kemoGetLibraryVersionBuild());
  return 0;
}

/* Robot model: a small arm of catalogue parts, its gripper frame and mass. */
static int showRobotModel(void) {
  static const double positions[3] = {0.3, -0.5, 0.8};
  double frame[16];
  double masses[8];
  double total = 0.0;
  size_t i, bodies;
  int ok = 1;
  KemoRobotModelPtr arm = kemoRobotModelCreate();
  if (arm == NULL) {
    return 1;
  }
  /* With no parent, each element goes on output 0 of the last one added. */
  ok = ok && kemoRobotModelAdd(arm, NULL, 0, kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_3)) == 0;
  ok = ok && kemoRobotModelAdd(arm, NULL, 0, kemoRobotModelElementCreateBracket(KemoBracketTypeQDLightRight)) == 0;
  ok = ok && kemoRobotModelAdd(arm, NULL, 0, kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_2)) == 0;
  ok = ok && kemoRobotModelAdd(arm, NULL, 0,
                               kemoRobotModelElementCreateLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle,
                                                               KemoLinkOutputTypeRightAngle, 0.25, 0.0)) == 0;
  ok = ok && kemoRobotModelAdd(arm, NULL, 0, kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_1)) == 0;
  ok = ok && kemoRobotModelAdd(arm, NULL, 0,
                               kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeQDParallel, NULL, NULL, 0.0,
                                                                      NULL, KemoMatrixOrderingRowMajor)) == 0;
  ok = ok && kemoRobotModelGetForwardKinematics(arm, KemoFrameTypeEndEffector, positions, frame,
                                                KemoMatrixOrderingRowMajor) == 0;
  bodies = kemoRobotModelGetNumberOfFrames(arm, KemoFrameTypeCenterOfMass);
  ok = ok && bodies <= sizeof masses / sizeof masses[0] && kemoRobotModelGetMasses(arm, masses) == 0;
  if (!ok) {
    fprintf(stderr, "could not build the robot model\n");
    kemoRobotModelRelease(arm);
    return 1;
  }
  printf("arm: %u elements, %u joints\n", (unsigned)kemoRobotModelGetNumberOfElements(arm),
         (unsigned)kemoRobotModelGetNumberOfDoFs(arm));
  printf("gripper frame at q = (%.1f, %.1f, %.1f):\n", positions[0], positions[1], positions[2]);
  for (i = 0; i < 4; ++i) {
    printf("  %9.5f %9.5f %9.5f %9.5f\n", frame[4 * i], frame[4 * i + 1], frame[4 * i + 2], frame[4 * i + 3]);
  }
  for (i = 0; i < bodies; ++i) {
    total += masses[i];
  }
  printf("first actuator mass %.3f kg, whole arm %.4f kg\n", masses[0], total);
  kemoRobotModelRelease(arm);
  return 0;
}

int main(void) {
  if (printVersion() != 0) {
    return 1;
  }
  if (showRobotModel() != 0) {
    return 1;
  }
  return 0;
}
