/*
 * kemo.h - the C interface of libkemo.
 *
 * libkemo drives networked robot actuator modules (discovery, groups,
 * commands, feedback, info, logs) and models robots built from them
 * (kinematics, inverse kinematics, trajectories).
 *
 * Conventions used throughout this header:
 *  - Functions return a KemoStatusCode unless documented otherwise.
 *  - Opaque handles are pointers to incomplete structs, named Kemo<Thing>Ptr.
 *    Every handle from a create call belongs to the caller until it is passed
 *    to the matching release call. Releasing a null handle does nothing.
 *  - Text out-parameters follow one rule (see "Strings" below): a null length
 *    pointer gives KemoStatusInvalidArgument; *length always receives the
 *    size the text needs including its terminating NUL; a null buffer only
 *    queries that size; a buffer shorter than that gives
 *    KemoStatusBufferTooSmall and is left untouched.
 *  - No function lets a C++ exception escape.
 *
 * The header is plain C99.
 */
#ifndef KEMO_H
#define KEMO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(KEMO_BUILDING_LIBRARY)
#    define KEMO_API __declspec(dllexport)
#  else
#    define KEMO_API __declspec(dllimport)
#  endif
#else
#  define KEMO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================== */
/* Status codes                                                             */
/* ======================================================================== */

/** Result of most functions of this interface. */
typedef enum KemoStatusCode {
  KemoStatusSuccess = 0,            /**< The call did what it was asked. */
  KemoStatusInvalidArgument = 1,    /**< A required pointer is null, a count does not fit, or a value is unusable. */
  KemoStatusBufferTooSmall = 2,     /**< A text buffer is too short; the required size has been written back. */
  KemoStatusValueNotSet = 3,        /**< The requested optional field is not present. */
  KemoStatusFailure = 4,            /**< The operation itself failed (I/O, parse, send, time-out). */
  KemoStatusArgumentOutOfRange = 5  /**< An index or number lies outside its valid range. */
} KemoStatusCode;

/* ======================================================================== */
/* Strings and version                                                      */
/* ======================================================================== */

/** A caller-owned byte string handed out by the library (e.g. a log path). */
typedef struct KemoString_* KemoStringPtr;

/**
 * Copies the text of a string object out.
 * @param str a string object handed out by the library (not checked).
 * @param buffer destination, or null to query the required size.
 * @param length in: size of buffer in bytes; out: size of the text plus one.
 * @return 0 on success or size query; 1 if length is null; 2 if the buffer is
 *         too small (nothing copied).
 * Thread-safe for concurrent readers.
 */
KEMO_API KemoStatusCode kemoStringGetString(KemoStringPtr str, char* buffer, size_t* length);

/** Frees a string object. A null handle does nothing. */
KEMO_API void kemoStringRelease(KemoStringPtr str);

/**
 * Reports the library version (major, minor, revision).
 * @return 1 if any pointer is null (nothing written), else 0.
 */
KEMO_API KemoStatusCode kemoGetLibraryVersion(int32_t* major, int32_t* minor, int32_t* revision);

/** Build number of the library; 0 for this build. */
KEMO_API int32_t kemoGetLibraryVersionBuild(void);

/* ======================================================================== */
/* Module messages: value types, metadata and references                    */
/* ======================================================================== */

/* ======================================================================== */
/* Module messages: bulk (quv) accessors                                    */
/* ======================================================================== */

/* ======================================================================== */
/* Module messages: string and IO-label accessors                           */
/* ======================================================================== */

/* ======================================================================== */
/* Group messages: command, feedback and info containers                    */
/* ======================================================================== */

/* ======================================================================== */
/* Gains and safety-parameter files                                         */
/* ======================================================================== */

/* ======================================================================== */
/* Lookup and lookup entry lists                                            */
/* ======================================================================== */

/* ======================================================================== */
/* Groups: creation, commands, feedback, info                               */
/* ======================================================================== */

/* ======================================================================== */
/* Logs                                                                     */
/* ======================================================================== */

/* ======================================================================== */
/* Robot model                                                              */
/* ======================================================================== */

/* ======================================================================== */
/* Inverse kinematics                                                       */
/* ======================================================================== */

/**
 * An inverse-kinematics problem: weighted objectives and joint-limit
 * constraints that kemoIKSolve minimises over a robot model's joint
 * positions. Objectives persist across solves.
 *
 * Objectives of one kind on one frame replace each other: a later
 * end-effector position replaces an earlier one; an end-effector SO3 and an
 * end-effector tip-axis objective share one slot, as do a frame SO3 and a
 * frame tip-axis objective on the same frame; a later joint-limit
 * constraint replaces the earlier one. Replacing is success. Custom
 * objectives never replace each other.
 *
 * The weight multiplies an objective's residuals, so it enters the
 * least-squares cost squared. Weights are not checked.
 *
 * Threading: an IK object has no lock; use one object from one thread at a
 * time. Solves on different threads may run at once when they share neither
 * the IK object nor the robot model (nor any handle of that model).
 */
typedef struct KemoIK_* KemoIKPtr;

/**
 * A caller-supplied residual function: writes num_residuals values (the
 * count given to kemoIKAddObjectiveCustom) into residuals, which arrives
 * zeroed, for the num_positions joint positions given. Called on the solving
 * thread, many times per solve.
 */
typedef void (*KemoIKResidualFunction)(void* user_data, size_t num_positions, const double* positions,
                                       double* residuals);

/** Creates an empty IK object; null if out of memory. Free with kemoIKRelease. */
KEMO_API KemoIKPtr kemoIKCreate(void);

/** Frees an IK object and all its objectives. A null handle does nothing. */
KEMO_API void kemoIKRelease(KemoIKPtr ik);

/** Removes every objective and constraint. A null handle does nothing. */
KEMO_API void kemoIKClearAll(KemoIKPtr ik);

/**
 * Asks the last end effector of the model to reach (x, y, z) in base
 * coordinates. A component that is NaN or infinite leaves that axis free.
 * end_effector_index is not read: the target is always the model's last end
 * effector.
 * @return 0; 1 if ik is null or no component is finite (nothing stored).
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorPosition(KemoIKPtr ik, double weight, int end_effector_index,
                                                              double x, double y, double z);

/**
 * Asks the last end effector of the model to take the orientation of the 3x3
 * rotation `matrix` (nine values, by rows for KemoMatrixOrderingRowMajor,
 * else by columns). end_effector_index is not read.
 * @return 0; 1 if ik or matrix is null or the matrix is not a rotation
 *         (finite, determinant 1 and orthonormal, each within 1e-5).
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorSO3(KemoIKPtr ik, double weight, int end_effector_index,
                                                         const double* matrix, KemoMatrixOrdering ordering);

/**
 * Asks the z axis of the last end effector's frame to point along (x, y, z).
 * The axis is used as given (not normalised); one that is not of unit length
 * cannot be met exactly. end_effector_index is not read.
 * @return 0; 1 if ik is null or any component is NaN or infinite.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorTipAxis(KemoIKPtr ik, double weight, int end_effector_index,
                                                             double x, double y, double z);

/**
 * Like kemoIKAddObjectiveEndEffectorPosition, for frame frame_index of
 * frame_type. Type and index are checked by kemoIKSolve (status 1 if the
 * model lacks that frame).
 * @return 0; 1 if ik is null or no component is finite.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveFramePosition(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                        size_t frame_index, double x, double y, double z);

/**
 * Like kemoIKAddObjectiveEndEffectorSO3, for frame frame_index of frame_type.
 * @return 0; 1 if ik or matrix is null or the matrix is not a rotation.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveFrameSO3(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                   size_t frame_index, const double* matrix,
                                                   KemoMatrixOrdering ordering);

/**
 * Like kemoIKAddObjectiveEndEffectorTipAxis, for frame frame_index of
 * frame_type.
 * @return 0; 1 if ik is null or any component is NaN or infinite.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveFrameTipAxis(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                       size_t frame_index, double x, double y, double z);

/**
 * Adds a caller-supplied objective of num_residuals residuals. user_data is
 * passed back on every call, never read, copied or freed; it must stay valid
 * while the objective is held. Custom objectives follow every other
 * objective in the residual vector, in the order they were added.
 * @return 0; 1 if ik or residual_function is null or num_residuals exceeds
 *         INT32_MAX.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveCustom(KemoIKPtr ik, double weight, size_t num_residuals,
                                                 KemoIKResidualFunction residual_function, void* user_data);

/**
 * kemoIKAddConstraintRampedJointAngles with a ramp of 0.02 (radians or
 * metres, as the joint).
 */
KEMO_API KemoStatusCode kemoIKAddConstraintJointAngles(KemoIKPtr ik, double weight, size_t num_joints,
                                                       const double* min_positions, const double* max_positions);

/**
 * Soft joint limits, one pair per degree of freedom (num_joints must equal
 * the model's DoF count at solve time). An infinite or NaN bound is no bound;
 * a joint with neither bound is free. The penalty is 0 inside
 * [min + ramp, max - ramp] and rises quadratically to 5 (times the weight)
 * at the limit itself.
 * @return 0; 1 if ik or an array is null, num_joints exceeds INT32_MAX, some
 *         joint has two finite bounds with max - min < 2 * ramp (or min not
 *         below max), or no joint has a finite bound (nothing stored).
 */
KEMO_API KemoStatusCode kemoIKAddConstraintRampedJointAngles(KemoIKPtr ik, double weight, size_t num_joints,
                                                             const double* min_positions, const double* max_positions,
                                                             double ramp);

/**
 * Finds joint positions that minimise the weighted objectives, starting
 * from initial_positions (one per degree of freedom of model). Besides the
 * caller's objectives the solve keeps rotational joints within about half a
 * turn of their start. The solver runs at most 150 iterations; it may print
 * a line to standard error when it does not converge.
 * @param result_positions receives one position per degree of freedom; it
 *        may be the same array as initial_positions.
 * @return 0 solved (result holds the solution); 1 if any argument is null,
 *         there is no objective, or an objective needs a frame, end effector
 *         or DoF count the model does not have; 4 if the solve did not
 *         converge or its cost is not finite. On 1 (with non-null arrays)
 *         and 4, result_positions holds the initial positions.
 * Threading: see KemoIKPtr. Custom residual functions run on this thread.
 */
KEMO_API KemoStatusCode kemoIKSolve(KemoIKPtr ik, KemoRobotModelPtr model, const double* initial_positions,
                                    double* result_positions);

/* ======================================================================== */
/* Robot description import                                                 */
/* ======================================================================== */

/* ======================================================================== */
/* Trajectories                                                             */
/* ======================================================================== */

/* ======================================================================== */
/* Library shutdown                                                         */
/* ======================================================================== */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KEMO_H */
