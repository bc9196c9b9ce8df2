/*
 * kemo_demo: a tour of libkemo that needs no hardware.
 * It uses only the public header and grows with the library.
 */
#include <math.h>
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

/* A small arm of catalogue parts: three actuators, a bracket, a link and a
   parallel gripper. Null if any step fails. */
static KemoRobotModelPtr buildArm(void) {
  int ok = 1;
  KemoRobotModelPtr arm = kemoRobotModelCreate();
  if (arm == NULL) {
    return NULL;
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
  if (!ok) {
    kemoRobotModelRelease(arm);
    return NULL;
  }
  return arm;
}

/* Robot model: the arm's gripper frame and masses. */
static int showRobotModel(KemoRobotModelPtr arm) {
  static const double positions[3] = {0.3, -0.5, 0.8};
  double frame[16];
  double masses[8];
  double total = 0.0;
  size_t i, bodies;
  int ok = 1;
  ok = ok && kemoRobotModelGetForwardKinematics(arm, KemoFrameTypeEndEffector, positions, frame,
                                                KemoMatrixOrderingRowMajor) == 0;
  bodies = kemoRobotModelGetNumberOfFrames(arm, KemoFrameTypeCenterOfMass);
  ok = ok && bodies <= sizeof masses / sizeof masses[0] && kemoRobotModelGetMasses(arm, masses) == 0;
  if (!ok) {
    fprintf(stderr, "could not query the robot model\n");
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
  return 0;
}

/* Inverse kinematics: send the gripper to where it is at a known pose,
   starting from elsewhere, and check the answer with forward kinematics. */
static int showInverseKinematics(KemoRobotModelPtr arm) {
  static const double known[3] = {0.4, -0.3, 0.6};
  static const double start[3] = {0.2, -0.1, 0.3};
  double target[16], reached[16], solution[3];
  double error;
  KemoStatusCode status;
  KemoIKPtr ik;
  if (kemoRobotModelGetForwardKinematics(arm, KemoFrameTypeEndEffector, known, target,
                                         KemoMatrixOrderingRowMajor) != 0) {
    return 1;
  }
  ik = kemoIKCreate();
  if (ik == NULL) {
    return 1;
  }
  /* Weight 10 tightens the solver's stopping rule a hundredfold. */
  kemoIKAddObjectiveEndEffectorPosition(ik, 10.0, 0, target[3], target[7], target[11]);
  status = kemoIKSolve(ik, arm, start, solution);
  kemoIKRelease(ik);
  if (status != KemoStatusSuccess ||
      kemoRobotModelGetForwardKinematics(arm, KemoFrameTypeEndEffector, solution, reached,
                                         KemoMatrixOrderingRowMajor) != 0) {
    fprintf(stderr, "inverse kinematics failed (status %d)\n", (int)status);
    return 1;
  }
  error = sqrt((reached[3] - target[3]) * (reached[3] - target[3]) + (reached[7] - target[7]) * (reached[7] - target[7]) +
               (reached[11] - target[11]) * (reached[11] - target[11]));
  printf("IK: target (%.4f, %.4f, %.4f) reached with q = (%.4f, %.4f, %.4f), error %.1e m\n", target[3], target[7],
         target[11], solution[0], solution[1], solution[2], error);
  return 0;
}

/* Rounding leaves values like -1e-17 where the answer is 0; print those as 0. */
static double tidy(double x) { return fabs(x) < 5e-5 ? 0.0 : x; }

/* Trajectories: a joint move through three waypoints (the middle velocity
   and acceleration left free for the minimum-jerk solve), sampled at a few
   times, with its peak velocity and acceleration. */
static int showTrajectory(void) {
  const double nan = NAN;
  static const double positions[4] = {0.0, 0.8, -0.4, 0.2};
  static const double times[4] = {0.0, 1.0, 2.5, 3.5};
  /* Rest at both ends; the interior velocities and accelerations are free. */
  const double velocities[4] = {0.0, nan, nan, 0.0};
  const double accelerations[4] = {0.0, nan, nan, 0.0};
  double maxVelocity = 0.0, maxAcceleration = 0.0;
  int i, ok = 1;
  KemoTrajectoryPtr trajectory = kemoTrajectoryCreateUnconstrainedQp(4, positions, velocities, accelerations, times);
  if (trajectory == NULL) {
    fprintf(stderr, "could not build the trajectory\n");
    return 1;
  }
  printf("trajectory through %d waypoints, %.2f s:\n", 4, kemoTrajectoryGetDuration(trajectory));
  for (i = 0; i <= 7 && ok; ++i) {
    double p, v, a;
    const double t = 0.5 * i;
    ok = kemoTrajectoryGetState(trajectory, t, &p, &v, &a) == KemoStatusSuccess;
    if (ok) {
      printf("  t = %.1f s: position %8.4f, velocity %8.4f, acceleration %8.4f\n", t, tidy(p), tidy(v), tidy(a));
    }
  }
  ok = ok && kemoTrajectoryGetMaxVelocity(trajectory, &maxVelocity) == KemoStatusSuccess &&
       kemoTrajectoryGetMaxAcceleration(trajectory, &maxAcceleration) == KemoStatusSuccess;
  kemoTrajectoryRelease(trajectory);
  if (!ok) {
    fprintf(stderr, "could not sample the trajectory\n");
    return 1;
  }
  printf("  peak |velocity| %.4f, peak |acceleration| %.4f\n", maxVelocity, maxAcceleration);
  return 0;
}

/* The same arm from a robot description file: the import reports why it
   failed through the calling thread's import error. */
static KemoRobotModelPtr importArm(const char* path) {
  KemoRobotModelPtr arm = kemoRobotModelImport(path);
  size_t i;
  if (arm == NULL) {
    fprintf(stderr, "could not import %s: %s\n", path, kemoRobotModelGetImportError());
    return NULL;
  }
  for (i = 0; i < kemoRobotModelGetImportWarningCount(); ++i) {
    fprintf(stderr, "import warning: %s\n", kemoRobotModelGetImportWarning(i));
  }
  printf("imported %s\n", path);
  return arm;
}

static int runKinematicsDemo(KemoRobotModelPtr arm) {
  int failed = showRobotModel(arm) != 0 || showInverseKinematics(arm) != 0;
  kemoRobotModelRelease(arm);
  return failed;
}

/* The build names the arm.xml beside this source; built elsewhere, the demo
   looks for it from the top of the source tree. */
#ifndef KEMO_DEMO_DESCRIPTION
#define KEMO_DEMO_DESCRIPTION "examples/arm.xml"
#endif

/* Optional argument: the robot description to import (default: the arm.xml
   beside this program's source). */
int main(int argc, char** argv) {
  const char* description = argc > 1 ? argv[1] : KEMO_DEMO_DESCRIPTION;
  KemoRobotModelPtr arm;
  if (printVersion() != 0) {
    return 1;
  }
  arm = buildArm();
  if (arm == NULL) {
    fprintf(stderr, "could not build the robot model\n");
    return 1;
  }
  printf("built element by element\n");
  if (runKinematicsDemo(arm) != 0) {
    return 1;
  }
  arm = importArm(description);
  if (arm == NULL || runKinematicsDemo(arm) != 0) {
    return 1;
  }
  return showTrajectory();
}
