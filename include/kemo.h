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

/**
 * A hardware (MAC) address of a module or of the host: six bytes, the first
 * byte most significant (as written in "aa:bb:cc:dd:ee:ff").
 */
typedef struct KemoMacAddress {
  uint8_t bytes[6];
} KemoMacAddress;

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
