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
 *  - Text out-parameters follow one rule (see "Strings" below), applied once
 *    a function's own checks (handle, index, presence) have passed: a null
 *    length pointer gives KemoStatusInvalidArgument; *length always receives
 *    the size the text needs including its terminating NUL; a null buffer
 *    only queries that size; a buffer shorter than that gives
 *    KemoStatusBufferTooSmall and is left untouched. A call refused by its
 *    own checks writes neither *length nor the buffer.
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

/*
 * No function lets an error escape into the caller. Where a call needs
 * memory (creating objects, copying text, group copies, adding elements or
 * objectives, solves and model queries that build their lists) and none is
 * left, a function that answers a status answers KemoStatusFailure, one
 * that answers a handle answers null, one that answers a count answers 0,
 * and a function without a result leaves its target as it was; the
 * documentation below names the cases where a failure can leave a record
 * partly written.
 */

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
 * @return KemoStatusSuccess on success or size query; KemoStatusInvalidArgument
 *         if length is null; KemoStatusBufferTooSmall if the buffer is too
 *         small (nothing copied).
 * Thread-safe for concurrent readers.
 */
KEMO_API KemoStatusCode kemoStringGetString(KemoStringPtr str, char* buffer, size_t* length);

/** Frees a string object. A null handle does nothing. */
KEMO_API void kemoStringRelease(KemoStringPtr str);

/**
 * Reports the library version (major, minor, revision).
 * @return KemoStatusInvalidArgument if any pointer is null (nothing written),
 *         else KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoGetLibraryVersion(int32_t* major, int32_t* minor, int32_t* revision);

/** Build number of the library; 0 for this build. */
KEMO_API int32_t kemoGetLibraryVersionBuild(void);

/* ======================================================================== */
/* Module messages: value types, metadata and references                    */
/* ======================================================================== */

/*
 * Every module exchanges three fixed-layout records with the library: a
 * command (what the caller wants the module to do or store), feedback (what
 * the module reports each cycle) and info (its settings and identity).
 *
 * A record is a presence bitfield followed by one value array per field kind,
 * in KemoFieldKind order. Every slot is optional: its value means something
 * only while its presence bit is set, and clearing a bit never resets the
 * value. A slot is addressed by its kind and its index within the kind; its
 * presence bit is the kind's first bit (KemoMessageMetadata.field_bit_offsets)
 * plus the index. Bit b lives in presence word b / 32 at position b % 32
 * (least significant bit first).
 *
 * Fresh records have no bit set, every float component NaN, every
 * high-resolution angle {0, 0.0}, every integer, bool, IO cell and LED word 0,
 * every string empty and no IO label.
 */

/** A module's command record (owned by a group command container). */
typedef struct KemoCommand_* KemoCommandPtr;
/** A module's feedback record (owned by a group feedback container). */
typedef struct KemoFeedback_* KemoFeedbackPtr;
/** A module's info record (owned by a group info container). */
typedef struct KemoInfo_* KemoInfoPtr;

/** Number of field kinds, i.e. the length of the per-kind metadata arrays. */
#define KEMO_FIELD_KIND_COUNT 12

/** The kinds of value slot, in the fixed order of the record layout. */
typedef enum KemoFieldKind {
  KemoFieldKindFloat = 0,         /**< float */
  KemoFieldKindHighResAngle = 1,  /**< KemoHighResAngle */
  KemoFieldKindVector3f = 2,      /**< KemoVector3f */
  KemoFieldKindQuaternionf = 3,   /**< KemoQuaternionf */
  KemoFieldKindUInt64 = 4,        /**< uint64_t */
  KemoFieldKindEnum = 5,          /**< int32_t */
  KemoFieldKindBool = 6,          /**< uint8_t: 0 false, anything else true */
  KemoFieldKindNumberedFloat = 7, /**< float, cut into numbered groups */
  KemoFieldKindIoPin = 8,         /**< KemoIoPinValue, cut into banks of pins */
  KemoFieldKindLed = 9,           /**< KemoLedColor */
  KemoFieldKindString = 10,       /**< byte string; reached through the string accessors only */
  KemoFieldKindFlag = 11          /**< no storage: the presence bit is the value */
} KemoFieldKind;

/** An angle as whole revolutions plus a remainder: revolutions * 2 pi + radians. */
typedef struct KemoHighResAngle {
  int64_t revolutions;
  float radians;
} KemoHighResAngle;

/** A three-component vector. */
typedef struct KemoVector3f {
  float x;
  float y;
  float z;
} KemoVector3f;

/** An orientation: the four components in the order the module sends them. */
typedef struct KemoQuaternionf {
  float w;
  float x;
  float y;
  float z;
} KemoQuaternionf;

/** Type tag of an IO pin cell. */
typedef enum KemoIoPinType {
  KemoIoPinTypeNone = 0,  /**< the cell holds no value */
  KemoIoPinTypeInt = 1,   /**< value.int_value is meaningful */
  KemoIoPinTypeFloat = 2  /**< value.float_value (the first four bytes) is meaningful */
} KemoIoPinType;

/**
 * One IO pin cell: a 64-bit integer or, in its first four bytes, a float,
 * then a KemoIoPinType tag. Writing a float leaves the other four bytes of
 * the value as they were.
 */
typedef struct KemoIoPinValue {
  union {
    int64_t int_value;
    float float_value;
  } value;
  int32_t type;
} KemoIoPinValue;

/**
 * An LED colour word: red in bits 31-24, green 23-16, blue 15-8, alpha 7-0.
 * In a command, alpha 0 means "no colour override"; colours reported by a
 * module always carry alpha 255.
 */
typedef uint32_t KemoLedColor;

/** Describes one record type: counts, first presence bits, group tables. */
typedef struct KemoMessageMetadata {
  /** Slots per kind, in KemoFieldKind order. For NumberedFloat this is the
      number of groups and for IoPin the number of banks; their arrays hold
      one element (and one presence bit) per value. */
  uint32_t field_counts[KEMO_FIELD_KIND_COUNT];
  /** First presence bit per kind (0 for a kind the record does not have). */
  uint32_t field_bit_offsets[KEMO_FIELD_KIND_COUNT];
  /** Start of each numbered-float group within its array, or null. */
  const uint32_t* numbered_float_relative_offsets;
  /** Number of values of each numbered-float group, or null. */
  const uint32_t* numbered_float_sizes;
  /** Start of each IO bank within the IO pin array, or null. */
  const uint32_t* io_relative_offsets;
  /** Number of pins of each IO bank, or null. */
  const uint32_t* io_sizes;
  /** Total number of presence bits of the record. */
  uint32_t message_bits;
} KemoMessageMetadata;

/**
 * Direct pointers into one record. A pointer is null where the record has no
 * such kind; strings and flags have none. The pointers stay valid as long as
 * the record's container lives (containers never reallocate).
 */
typedef struct KemoMessageReference {
  uint32_t* message_bitfield;
  float* float_fields;
  KemoHighResAngle* high_res_angle_fields;
  KemoVector3f* vector3f_fields;
  KemoQuaternionf* quaternionf_fields;
  uint64_t* uint64_fields;
  int32_t* enum_fields;
  uint8_t* bool_fields;
  float* numbered_float_fields;
  KemoIoPinValue* io_fields;
  KemoLedColor* led_fields;
  void* reserved; /**< always null */
} KemoMessageReference;

/**
 * Fill a KemoMessageMetadata for the command, feedback or info record.
 * Every field is written. The table pointers point to constants inside the
 * library, valid for its lifetime. The pointer is not checked.
 * Command: 148 presence bits; feedback: 116; info: 87 (info has no group or
 * bank tables: its four table pointers are null). Thread-safe.
 */
KEMO_API void kemoCommandGetMetadata(KemoMessageMetadata* metadata);
KEMO_API void kemoFeedbackGetMetadata(KemoMessageMetadata* metadata);
KEMO_API void kemoInfoGetMetadata(KemoMessageMetadata* metadata);

/**
 * Fill the twelve pointers of a KemoMessageReference for one record.
 * Null pointers: command - quaternions; feedback - bools; info - vectors,
 * quaternions, numbered floats and IO pins; the last pointer always.
 * Neither pointer is checked. Thread-safe (reads nothing but addresses).
 */
KEMO_API void kemoCommandGetReference(KemoCommandPtr command, KemoMessageReference* reference);
KEMO_API void kemoFeedbackGetReference(KemoFeedbackPtr feedback, KemoMessageReference* reference);
KEMO_API void kemoInfoGetReference(KemoInfoPtr info, KemoMessageReference* reference);

/**
 * Size in bytes of one record as this build lays it out; also the distance
 * between consecutive module records of a group container.
 */
KEMO_API size_t kemoCommandGetSize(void);
KEMO_API size_t kemoFeedbackGetSize(void);
KEMO_API size_t kemoInfoGetSize(void);

/* Slot names: enumerator = index within its kind. Slots without a name are
   reached by their index; their meaning is fixed by what the module sends
   or reads there. */

/** Command Float slots (59; 41-43, 48, 49 and 58 by index). */
typedef enum KemoCommandFloatField {
  KemoCommandFloatVelocity = 0,
  KemoCommandFloatEffort = 1,
  KemoCommandFloatPositionKp = 2,
  KemoCommandFloatPositionKi = 3,
  KemoCommandFloatPositionKd = 4,
  KemoCommandFloatPositionFeedForward = 5,
  KemoCommandFloatPositionDeadZone = 6,
  KemoCommandFloatPositionIClamp = 7,
  KemoCommandFloatPositionPunch = 8,
  KemoCommandFloatPositionMinTarget = 9,
  KemoCommandFloatPositionMaxTarget = 10,
  KemoCommandFloatPositionTargetLowpass = 11,
  KemoCommandFloatPositionMinOutput = 12,
  KemoCommandFloatPositionMaxOutput = 13,
  KemoCommandFloatPositionOutputLowpass = 14,
  KemoCommandFloatVelocityKp = 15,
  KemoCommandFloatVelocityKi = 16,
  KemoCommandFloatVelocityKd = 17,
  KemoCommandFloatVelocityFeedForward = 18,
  KemoCommandFloatVelocityDeadZone = 19,
  KemoCommandFloatVelocityIClamp = 20,
  KemoCommandFloatVelocityPunch = 21,
  KemoCommandFloatVelocityMinTarget = 22,
  KemoCommandFloatVelocityMaxTarget = 23,
  KemoCommandFloatVelocityTargetLowpass = 24,
  KemoCommandFloatVelocityMinOutput = 25,
  KemoCommandFloatVelocityMaxOutput = 26,
  KemoCommandFloatVelocityOutputLowpass = 27,
  KemoCommandFloatEffortKp = 28,
  KemoCommandFloatEffortKi = 29,
  KemoCommandFloatEffortKd = 30,
  KemoCommandFloatEffortFeedForward = 31,
  KemoCommandFloatEffortDeadZone = 32,
  KemoCommandFloatEffortIClamp = 33,
  KemoCommandFloatEffortPunch = 34,
  KemoCommandFloatEffortMinTarget = 35,
  KemoCommandFloatEffortMaxTarget = 36,
  KemoCommandFloatEffortTargetLowpass = 37,
  KemoCommandFloatEffortMinOutput = 38,
  KemoCommandFloatEffortMaxOutput = 39,
  KemoCommandFloatEffortOutputLowpass = 40,
  KemoCommandFloatVelocityLimitMin = 44,
  KemoCommandFloatVelocityLimitMax = 45,
  KemoCommandFloatEffortLimitMin = 46,
  KemoCommandFloatEffortLimitMax = 47,
  KemoCommandFloatUserSettingsFloat1 = 50,
  KemoCommandFloatUserSettingsFloat2 = 51,
  KemoCommandFloatUserSettingsFloat3 = 52,
  KemoCommandFloatUserSettingsFloat4 = 53,
  KemoCommandFloatUserSettingsFloat5 = 54,
  KemoCommandFloatUserSettingsFloat6 = 55,
  KemoCommandFloatUserSettingsFloat7 = 56,
  KemoCommandFloatUserSettingsFloat8 = 57
} KemoCommandFloatField;

/** Command HighResAngle slots (3). */
typedef enum KemoCommandHighResAngleField {
  KemoCommandHighResAnglePosition = 0,
  KemoCommandHighResAnglePositionLimitMin = 1,
  KemoCommandHighResAnglePositionLimitMax = 2
} KemoCommandHighResAngleField;

/** Command Enum slots (4). */
typedef enum KemoCommandEnumField {
  KemoCommandEnumControlStrategy = 0,
  KemoCommandEnumMstopStrategy = 1,
  KemoCommandEnumPositionLimitStrategyMin = 2,
  KemoCommandEnumPositionLimitStrategyMax = 3
} KemoCommandEnumField;

/** Command Bool slots (4; 3 by index). */
typedef enum KemoCommandBoolField {
  KemoCommandBoolPositionDOnError = 0,
  KemoCommandBoolVelocityDOnError = 1,
  KemoCommandBoolEffortDOnError = 2
} KemoCommandBoolField;

/** Command NumberedFloat groups (1 group of 9 values; never sent to a module). */
typedef enum KemoCommandNumberedFloatField {
  KemoCommandNumberedFloatDebug = 0
} KemoCommandNumberedFloatField;

/** Command Led slots (1). */
typedef enum KemoCommandLedField {
  KemoCommandLedLed = 0
} KemoCommandLedField;

/** Command String slots (11; 2 by index). */
typedef enum KemoCommandStringField {
  KemoCommandStringName = 0,
  KemoCommandStringFamily = 1,
  KemoCommandStringUserSettingsBytes1 = 3,
  KemoCommandStringUserSettingsBytes2 = 4,
  KemoCommandStringUserSettingsBytes3 = 5,
  KemoCommandStringUserSettingsBytes4 = 6,
  KemoCommandStringUserSettingsBytes5 = 7,
  KemoCommandStringUserSettingsBytes6 = 8,
  KemoCommandStringUserSettingsBytes7 = 9,
  KemoCommandStringUserSettingsBytes8 = 10
} KemoCommandStringField;

/** Feedback Float slots (32; 0-2 and 7-31 by index). */
typedef enum KemoFeedbackFloatField {
  KemoFeedbackFloatVelocity = 3,
  KemoFeedbackFloatEffort = 4,
  KemoFeedbackFloatVelocityCommand = 5,
  KemoFeedbackFloatEffortCommand = 6
} KemoFeedbackFloatField;

/** Feedback HighResAngle slots (3; 2 by index). */
typedef enum KemoFeedbackHighResAngleField {
  KemoFeedbackHighResAnglePosition = 0,
  KemoFeedbackHighResAnglePositionCommand = 1
} KemoFeedbackHighResAngleField;

/** Feedback UInt64 slots (7; 3 and 4 by index). */
typedef enum KemoFeedbackUInt64Field {
  KemoFeedbackUInt64RequestCounter = 0,
  KemoFeedbackUInt64ReceiveTimeUs = 1,
  KemoFeedbackUInt64RequestTimeUs = 2,
  KemoFeedbackUInt64SenderId = 5,
  KemoFeedbackUInt64SequenceNumber = 6
} KemoFeedbackUInt64Field;

/** Feedback NumberedFloat groups (1 group of 9 values). */
typedef enum KemoFeedbackNumberedFloatField {
  KemoFeedbackNumberedFloatDebug = 0
} KemoFeedbackNumberedFloatField;

/** Feedback Led slots (1; alpha is always 255). */
typedef enum KemoFeedbackLedField {
  KemoFeedbackLedLed = 0
} KemoFeedbackLedField;

/** Info Float slots (52; 39 by index). */
typedef enum KemoInfoFloatField {
  KemoInfoFloatPositionKp = 0,
  KemoInfoFloatPositionKi = 1,
  KemoInfoFloatPositionKd = 2,
  KemoInfoFloatPositionFeedForward = 3,
  KemoInfoFloatPositionDeadZone = 4,
  KemoInfoFloatPositionIClamp = 5,
  KemoInfoFloatPositionPunch = 6,
  KemoInfoFloatPositionMinTarget = 7,
  KemoInfoFloatPositionMaxTarget = 8,
  KemoInfoFloatPositionTargetLowpass = 9,
  KemoInfoFloatPositionMinOutput = 10,
  KemoInfoFloatPositionMaxOutput = 11,
  KemoInfoFloatPositionOutputLowpass = 12,
  KemoInfoFloatVelocityKp = 13,
  KemoInfoFloatVelocityKi = 14,
  KemoInfoFloatVelocityKd = 15,
  KemoInfoFloatVelocityFeedForward = 16,
  KemoInfoFloatVelocityDeadZone = 17,
  KemoInfoFloatVelocityIClamp = 18,
  KemoInfoFloatVelocityPunch = 19,
  KemoInfoFloatVelocityMinTarget = 20,
  KemoInfoFloatVelocityMaxTarget = 21,
  KemoInfoFloatVelocityTargetLowpass = 22,
  KemoInfoFloatVelocityMinOutput = 23,
  KemoInfoFloatVelocityMaxOutput = 24,
  KemoInfoFloatVelocityOutputLowpass = 25,
  KemoInfoFloatEffortKp = 26,
  KemoInfoFloatEffortKi = 27,
  KemoInfoFloatEffortKd = 28,
  KemoInfoFloatEffortFeedForward = 29,
  KemoInfoFloatEffortDeadZone = 30,
  KemoInfoFloatEffortIClamp = 31,
  KemoInfoFloatEffortPunch = 32,
  KemoInfoFloatEffortMinTarget = 33,
  KemoInfoFloatEffortMaxTarget = 34,
  KemoInfoFloatEffortTargetLowpass = 35,
  KemoInfoFloatEffortMinOutput = 36,
  KemoInfoFloatEffortMaxOutput = 37,
  KemoInfoFloatEffortOutputLowpass = 38,
  KemoInfoFloatVelocityLimitMin = 40,
  KemoInfoFloatVelocityLimitMax = 41,
  KemoInfoFloatEffortLimitMin = 42,
  KemoInfoFloatEffortLimitMax = 43,
  KemoInfoFloatUserSettingsFloat1 = 44,
  KemoInfoFloatUserSettingsFloat2 = 45,
  KemoInfoFloatUserSettingsFloat3 = 46,
  KemoInfoFloatUserSettingsFloat4 = 47,
  KemoInfoFloatUserSettingsFloat5 = 48,
  KemoInfoFloatUserSettingsFloat6 = 49,
  KemoInfoFloatUserSettingsFloat7 = 50,
  KemoInfoFloatUserSettingsFloat8 = 51
} KemoInfoFloatField;

/** Info HighResAngle slots (2). */
typedef enum KemoInfoHighResAngleField {
  KemoInfoHighResAnglePositionLimitMin = 0,
  KemoInfoHighResAnglePositionLimitMax = 1
} KemoInfoHighResAngleField;

/** Info Enum slots (5; 1 by index). */
typedef enum KemoInfoEnumField {
  KemoInfoEnumControlStrategy = 0,
  KemoInfoEnumMstopStrategy = 2,
  KemoInfoEnumPositionLimitStrategyMin = 3,
  KemoInfoEnumPositionLimitStrategyMax = 4
} KemoInfoEnumField;

/** Info Bool slots (4; 3 by index). */
typedef enum KemoInfoBoolField {
  KemoInfoBoolPositionDOnError = 0,
  KemoInfoBoolVelocityDOnError = 1,
  KemoInfoBoolEffortDOnError = 2
} KemoInfoBoolField;

/** Info Led slots (1; filled only from log files). */
typedef enum KemoInfoLedField {
  KemoInfoLedLed = 0
} KemoInfoLedField;

/** Info String slots (17; 2-8 by index: hardware and firmware descriptions). */
typedef enum KemoInfoStringField {
  KemoInfoStringName = 0,
  KemoInfoStringFamily = 1,
  KemoInfoStringUserSettingsBytes1 = 9,
  KemoInfoStringUserSettingsBytes2 = 10,
  KemoInfoStringUserSettingsBytes3 = 11,
  KemoInfoStringUserSettingsBytes4 = 12,
  KemoInfoStringUserSettingsBytes5 = 13,
  KemoInfoStringUserSettingsBytes6 = 14,
  KemoInfoStringUserSettingsBytes7 = 15,
  KemoInfoStringUserSettingsBytes8 = 16
} KemoInfoStringField;

/* ======================================================================== */
/* Module messages: bulk (quv) accessors                                    */
/* ======================================================================== */

/*
 * The quv accessors move one slot of many modules at once. Each takes an
 * array of `count` KemoMessageReference (one per module, from the
 * kemo*GetReference functions) and a plain C array of `count` values; value
 * i belongs to the module of reference i.
 *
 * Contract (by design, for speed): nothing is checked. The caller passes
 * valid, non-null reference and output arrays of `count` elements and keeps
 * every index within the record's counts (see KemoMessageMetadata). A count
 * of 0 touches nothing.
 *
 * Indices:
 *  - `field` is the index within the kind, except for the Has*Field
 *    functions, where it is an absolute presence bit number (first bit of
 *    the kind plus index).
 *  - IO pin functions take `pin` (0-based cell within the bank, 0-7) then
 *    `bank` (0-5).
 *  - Numbered-float functions take `index` (0-based within the group) then
 *    `group`.
 *
 * Setters set the slot's value and raise its presence bit. A null value
 * array instead clears the slot's presence bit in every module and leaves the
 * stored values alone (for the flag setter: clears the flag).
 * Getters of values write the stored value whether or not it is present; test
 * presence with quv*HasField. Kinds without a bulk getter (Float, Vector3f,
 * Quaternionf, UInt64, Enum, Bool, Led) are read straight from the reference
 * arrays.
 *
 * No locking: the records must not be written by another thread meanwhile.
 */

/** out[i] = command flag `field` (0 or 1). */
KEMO_API void quvCommandGetFlag(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t field);
/** out[i] = revolutions * 2 pi + radians of HighResAngle `field`, in double. */
KEMO_API void quvCommandGetHighResAngle(double* out, const KemoMessageReference* refs, uint32_t count, uint32_t field);
/** out[i] = the whole IO cell (value and type). */
KEMO_API void quvCommandGetIoPin(KemoIoPinValue* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);
/** out[i] = the cell's float if its type is KemoIoPinTypeFloat, else 0.0. */
KEMO_API void quvCommandGetIoPinFloat(float* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);
/** out[i] = the cell's integer if its type is KemoIoPinTypeInt, else 0. */
KEMO_API void quvCommandGetIoPinInt(int64_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);
/** out[i] = numbered-float value `index` of group `group`. */
KEMO_API void quvCommandGetNumberedFloat(float* out, const KemoMessageReference* refs, uint32_t count, uint32_t index, uint32_t group);
/** out[i] = presence bit number `field` (absolute) of the command. */
KEMO_API void quvCommandHasField(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t field);
/** out[i] = 1 if the IO cell is present and holds a float, else 0. */
KEMO_API void quvCommandHasIoPinFloat(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);
/** out[i] = 1 if the IO cell is present and holds an integer, else 0. */
KEMO_API void quvCommandHasIoPinInt(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);

/** Bool slot = the byte as given (2 stays 2). */
KEMO_API void quvCommandSetBool(const KemoMessageReference* refs, const uint8_t* values, uint32_t count, uint32_t field);
KEMO_API void quvCommandSetEnum(const KemoMessageReference* refs, const int32_t* values, uint32_t count, uint32_t field);
/** A non-zero byte sets flag `field`, zero clears it; a null array clears it. */
KEMO_API void quvCommandSetFlag(const KemoMessageReference* refs, const uint8_t* values, uint32_t count, uint32_t field);
KEMO_API void quvCommandSetFloat(const KemoMessageReference* refs, const float* values, uint32_t count, uint32_t field);
/**
 * Stores angles given in radians as whole revolutions plus a float
 * remainder of the same sign (7.0 -> {1, 0.7168147}; -7.0 -> {-1, -0.7168147}).
 * NaN, infinities and angles whose revolution count does not fit in 64 bits
 * are stored as {0, angle as float}.
 */
KEMO_API void quvCommandSetHighResAngle(const KemoMessageReference* refs, const double* values, uint32_t count, uint32_t field);
/** The whole IO cell = the given value and type. */
KEMO_API void quvCommandSetIoPin(const KemoMessageReference* refs, const KemoIoPinValue* values, uint32_t count, uint32_t pin, uint32_t bank);
/** The cell's first four bytes = the float, type = KemoIoPinTypeFloat. */
KEMO_API void quvCommandSetIoPinFloat(const KemoMessageReference* refs, const float* values, uint32_t count, uint32_t pin, uint32_t bank);
/** The cell's value = the integer, type = KemoIoPinTypeInt. */
KEMO_API void quvCommandSetIoPinInt(const KemoMessageReference* refs, const int64_t* values, uint32_t count, uint32_t pin, uint32_t bank);
KEMO_API void quvCommandSetLed(const KemoMessageReference* refs, const KemoLedColor* values, uint32_t count, uint32_t field);
KEMO_API void quvCommandSetNumberedFloat(const KemoMessageReference* refs, const float* values, uint32_t count, uint32_t index, uint32_t group);
KEMO_API void quvCommandSetUInt64(const KemoMessageReference* refs, const uint64_t* values, uint32_t count, uint32_t field);
KEMO_API void quvCommandSetVector3f(const KemoMessageReference* refs, const KemoVector3f* values, uint32_t count, uint32_t field);

/* Feedback is written only by the library: getters only, as for commands. */
KEMO_API void quvFeedbackGetHighResAngle(double* out, const KemoMessageReference* refs, uint32_t count, uint32_t field);
KEMO_API void quvFeedbackGetIoPin(KemoIoPinValue* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);
KEMO_API void quvFeedbackGetIoPinFloat(float* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);
KEMO_API void quvFeedbackGetIoPinInt(int64_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);
KEMO_API void quvFeedbackGetNumberedFloat(float* out, const KemoMessageReference* refs, uint32_t count, uint32_t index, uint32_t group);
KEMO_API void quvFeedbackHasField(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t field);
KEMO_API void quvFeedbackHasIoPinFloat(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);
KEMO_API void quvFeedbackHasIoPinInt(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t pin, uint32_t bank);

/* Info is written only by the library and the log reader: getters only. */
KEMO_API void quvInfoGetFlag(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t field);
KEMO_API void quvInfoGetHighResAngle(double* out, const KemoMessageReference* refs, uint32_t count, uint32_t field);
KEMO_API void quvInfoHasField(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t field);

/* ======================================================================== */
/* Module messages: string and IO-label accessors                           */
/* ======================================================================== */

/*
 * Strings and IO labels live only in command and info records. The record
 * pointer is not checked. Not thread-safe against writers of the same record.
 *
 * Getters answer, in this order: their index checks; then, for a null
 * `length`, KemoStatusSuccess if the value is present and
 * KemoStatusValueNotSet if not (a presence test that writes nothing); then
 * the text out-parameter rule of this header. An absent value
 * (KemoStatusValueNotSet) is answered before the rule is reached: neither
 * *length nor the buffer is written, whatever they hold.
 */

/**
 * Command string `field` (0-10, KemoCommandStringField).
 * @return KemoStatusValueNotSet if field is outside 0-10 or the string is not
 *         present; KemoStatusSuccess if length is null and the string is
 *         present; otherwise KemoStatusSuccess or KemoStatusBufferTooSmall by
 *         the text out-parameter rule.
 */
KEMO_API KemoStatusCode kemoCommandGetString(KemoCommandPtr command, int32_t field, char* buffer, size_t* length);
/** As kemoCommandGetString for info string `field` (0-16, KemoInfoStringField). */
KEMO_API KemoStatusCode kemoInfoGetString(KemoInfoPtr info, int32_t field, char* buffer, size_t* length);
/**
 * Sets or clears command string `field` (0-10).
 * With buffer and length both non-null the string becomes the *length bytes
 * at buffer, taken as they are (no terminator is looked for), and is marked
 * present. Otherwise the string is emptied and marked absent. An index
 * outside 0-10 changes nothing.
 */
KEMO_API void kemoCommandSetString(KemoCommandPtr command, int32_t field, const char* buffer, const size_t* length);

/**
 * IO label of (bank, pin). Label pins are 1-based (1-8), unlike the 0-based
 * cells of the quv IO accessors; banks are 0-5. Labels have no presence bit:
 * a stored empty label is present.
 * @return KemoStatusArgumentOutOfRange if pin is not 1-8 (checked first);
 *         KemoStatusValueNotSet if bank is not 0-5 or no label is stored;
 *         KemoStatusSuccess if length is null and the label exists; otherwise
 *         KemoStatusSuccess or KemoStatusBufferTooSmall by the text
 *         out-parameter rule.
 */
KEMO_API KemoStatusCode kemoCommandGetIoLabelString(KemoCommandPtr command, int32_t bank, size_t pin, char* buffer, size_t* length);
/** As kemoCommandGetIoLabelString, on the info's labels. */
KEMO_API KemoStatusCode kemoInfoGetIoLabelString(KemoInfoPtr info, int32_t bank, size_t pin, char* buffer, size_t* length);
/**
 * Stores or removes the IO label of (bank, pin).
 * With buffer and length both non-null the label becomes the *length bytes at
 * buffer (inserted or replaced); otherwise it is removed if present. A bank
 * outside 0-5 stores and removes nothing.
 * @return KemoStatusArgumentOutOfRange if pin is not 1-8; KemoStatusFailure if
 *         the label could not be stored (out of memory); otherwise
 *         KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoCommandSetIoLabelString(KemoCommandPtr command, int32_t bank, size_t pin, const char* buffer, const size_t* length);

/* ======================================================================== */
/* Group messages: command, feedback and info containers                    */
/* ======================================================================== */

/*
 * A group container holds one record per module, contiguously, module i at
 * position i. Its length is fixed at creation, so record pointers and
 * references taken from them stay valid until the container is released.
 * Handles are trusted (not checked) except where a null one is documented.
 * Not thread-safe: one thread at a time per container.
 */

typedef struct KemoGroupCommand_* KemoGroupCommandPtr;
typedef struct KemoGroupFeedback_* KemoGroupFeedbackPtr;
typedef struct KemoGroupInfo_* KemoGroupInfoPtr;

/**
 * Creates a container of `count` fresh records (0 gives a valid, empty
 * container). Returns null if that many records cannot be allocated.
 * The caller owns the handle until the matching release.
 */
KEMO_API KemoGroupCommandPtr kemoGroupCommandCreate(size_t count);
KEMO_API KemoGroupFeedbackPtr kemoGroupFeedbackCreate(size_t count);
KEMO_API KemoGroupInfoPtr kemoGroupInfoCreate(size_t count);

/** Frees the container and every record in it. A null handle does nothing. */
KEMO_API void kemoGroupCommandRelease(KemoGroupCommandPtr group_command);
KEMO_API void kemoGroupFeedbackRelease(KemoGroupFeedbackPtr group_feedback);
KEMO_API void kemoGroupInfoRelease(KemoGroupInfoPtr group_info);

/** Number of records. */
KEMO_API size_t kemoGroupCommandGetSize(KemoGroupCommandPtr group_command);
KEMO_API size_t kemoGroupFeedbackGetSize(KemoGroupFeedbackPtr group_feedback);
KEMO_API size_t kemoGroupInfoGetSize(KemoGroupInfoPtr group_info);

/** Record `index` (not checked: keep it below the size). Owned by the container. */
KEMO_API KemoCommandPtr kemoGroupCommandGetModuleCommand(KemoGroupCommandPtr group_command, size_t index);
KEMO_API KemoFeedbackPtr kemoGroupFeedbackGetModuleFeedback(KemoGroupFeedbackPtr group_feedback, size_t index);
KEMO_API KemoInfoPtr kemoGroupInfoGetModuleInfo(KemoGroupInfoPtr group_info, size_t index);

/**
 * Marks every slot of every record absent: presence words to 0 and, for
 * command and info, the IO labels removed. Values and strings stay stored
 * (behind clear presence bits).
 */
KEMO_API void kemoGroupCommandClear(KemoGroupCommandPtr group_command);
KEMO_API void kemoGroupFeedbackClear(KemoGroupFeedbackPtr group_feedback);
KEMO_API void kemoGroupInfoClear(KemoGroupInfoPtr group_info);

/**
 * Copies every record of `source` into the same position of `destination`:
 * presence words, arrays, strings and labels (the destination's labels are
 * replaced). Copying a container onto itself changes nothing.
 * @return KemoStatusInvalidArgument if the sizes differ (nothing copied);
 *         KemoStatusFailure if memory ran out part way (records before the
 *         failing one are copied; the failing one may be partly copied);
 *         otherwise KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoGroupCommandCopy(KemoGroupCommandPtr destination, KemoGroupCommandPtr source);
KEMO_API KemoStatusCode kemoGroupFeedbackCopy(KemoGroupFeedbackPtr destination, KemoGroupFeedbackPtr source);
KEMO_API KemoStatusCode kemoGroupInfoCopy(KemoGroupInfoPtr destination, KemoGroupInfoPtr source);

/* ======================================================================== */
/* Gains and safety-parameter files                                         */
/* ======================================================================== */

/*
 * Gains files keep the controller gains of a group: an XML document with
 * root element group_gains holding control_strategy and the blocks
 * position, velocity and effort, whose elements (kp, ki, kd, feed_forward,
 * dead_zone, i_clamp, punch, min_target, max_target, target_lowpass,
 * min_output, max_output, output_lowpass, d_on_error) each hold a list with
 * one entry per module, separated by single spaces. Floats are written as
 * "%f" would in the "C" locale (six decimals; smaller values round to
 * 0.000000), d_on_error as 1 or 0, the control strategy as a decimal integer.
 * Reading takes the first element of each name; entries convert as their
 * leading number (floats in the "C" locale, any process locale; a value
 * outside the float or int32 range fails), d_on_error entries must be 1,
 * true, 0 or false.
 *
 * Safety-parameter files keep each module's motion-stop strategy, position
 * limit strategy and the lower and upper position, velocity and effort
 * limits: root group_safety version="1.0.0" with the sections mstop
 * (strategy), position (limit_strategy, min_limit, max_limit), velocity and
 * effort (min_limit, max_limit). Entries are separated by any run of blanks
 * or line breaks; strategies are the words disabled, motor_off, motor_hold
 * (and spring for limit_strategy), limits are numbers in radians (position)
 * or the module's units, read in the "C" locale and rounded to float.
 *
 * In both formats, an entry "nan" means the module has no such value: when
 * some modules of a group have a value and others do not, a write puts
 * "nan" in the place of each module without it, so every module keeps its
 * position in every list and reading the file back restores exactly which
 * modules had the value. A float entry that reads as NaN is likewise absent.
 *
 * The count rule, for n records read from a file (or taken from a source
 * container) and a destination group of G modules: n == G gives module i
 * record i; n == 1 gives every module record 0; n == 0 changes nothing; any
 * other n gives KemoStatusInvalidArgument and changes nothing.
 *
 * Applying a record overwrites all of the command's gain (or safety) slots:
 * what the record lacks becomes absent in the command.
 *
 * Files are read and written only if they are regular files: a directory,
 * FIFO or device fails at once and is never waited on, and a read also
 * fails for a file over 16 MiB. Paths are NUL-terminated narrow strings
 * passed to the system unchanged. A write replaces the file (a symbolic
 * link is followed to the file it names) or creates it.
 *
 * Handles are trusted (not checked). Calls take no locks: a container or
 * record must not be changed by another thread during a call on it; files
 * may be read and written on several threads at once.
 */

/**
 * Makes the destination's gain slots (39 gains, 3 d_on_error flags, control
 * strategy) those of the source: present values copied, the rest absent.
 * @return KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoCommandCopyGainsFromCommand(KemoCommandPtr destination, KemoCommandPtr source);
/** As kemoCommandCopyGainsFromCommand, from the gains an info reports. */
KEMO_API KemoStatusCode kemoCommandCopyGainsFromInfo(KemoCommandPtr destination, KemoInfoPtr source);

/**
 * Copies the gains of every source module to the destination by the count
 * rule (n = size of the source).
 * @return KemoStatusInvalidArgument if the sizes fit no count rule (nothing
 *         changed); otherwise KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoGroupCommandCopyGainsFromCommand(KemoGroupCommandPtr destination, KemoGroupCommandPtr source);
/** As kemoGroupCommandCopyGainsFromCommand, from a group info. */
KEMO_API KemoStatusCode kemoGroupCommandCopyGainsFromInfo(KemoGroupCommandPtr destination, KemoGroupInfoPtr source);

/**
 * Loads a gains file into the group command by the count rule.
 * @return KemoStatusInvalidArgument if file is null; KemoStatusFailure if the
 *         file cannot be read, is not well-formed XML, has an entry that does
 *         not convert, or has lists of different lengths;
 *         KemoStatusInvalidArgument if its lists fit the group by no count
 *         rule; otherwise KemoStatusSuccess. The group command is unchanged
 *         unless KemoStatusSuccess is returned.
 */
KEMO_API KemoStatusCode kemoGroupCommandReadGains(KemoGroupCommandPtr group_command, const char* file);

/**
 * Saves the gains present in every module of the group command (or group
 * info) to a gains file (tab-indented). A container without modules writes
 * no file. The file is replaced whole: the new one is written beside it, in
 * the same folder, flushed to the disk and then put in its place with the
 * old one's permissions, so another reader meets the old file or the new
 * one, never a part, and a save that fails (full disk, I/O error) leaves the
 * old file byte for byte and nothing beside it. A symbolic link is followed
 * to the file it names. The folder must let the caller create files.
 * @return KemoStatusInvalidArgument if file is null; KemoStatusFailure if the
 *         path names something other than a regular file, or a file the
 *         caller may not write, or the new file cannot be created, written
 *         completely or put in place; otherwise KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoGroupCommandWriteGains(KemoGroupCommandPtr group_command, const char* file);
KEMO_API KemoStatusCode kemoGroupInfoWriteGains(KemoGroupInfoPtr group_info, const char* file);

/**
 * Loads a safety-parameter file into the group command by the count rule.
 * @return KemoStatusInvalidArgument if file is null (the last error is left
 *         as it was); KemoStatusFailure if the file cannot be read or is not
 *         a valid safety-parameter file, with the reason then readable
 *         through kemoSafetyParametersGetLastError on this thread;
 *         KemoStatusInvalidArgument if its lists fit the group by no count
 *         rule; otherwise KemoStatusSuccess. The group command is unchanged
 *         unless KemoStatusSuccess is returned.
 */
KEMO_API KemoStatusCode kemoGroupCommandReadSafetyParameters(KemoGroupCommandPtr group_command, const char* file);

/**
 * Saves the safety parameters present in every module of the group command
 * (or group info) to a safety-parameter file (two-space indent). A
 * container without modules writes no file. The file is replaced whole, as
 * kemoGroupCommandWriteGains replaces a gains file: a failed save leaves the
 * old file byte for byte.
 * @return KemoStatusInvalidArgument if file is null; KemoStatusFailure if the
 *         path names something other than a regular file, or a file the
 *         caller may not write, or the new file cannot be created, written
 *         completely or put in place; otherwise KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoGroupCommandWriteSafetyParameters(KemoGroupCommandPtr group_command, const char* file);
KEMO_API KemoStatusCode kemoGroupInfoWriteSafetyParameters(KemoGroupInfoPtr group_info, const char* file);

/**
 * Why the last failed kemoGroupCommandReadSafetyParameters on the calling
 * thread failed (empty if none has failed on this thread); a later
 * successful read does not clear it. Examples: "File was not found",
 * "no version attribute was provided",
 * "node: 'speed' message: invalid element name".
 * @return a NUL-terminated text owned by the library, valid on this thread
 *         until its next failed read or until the thread ends.
 */
KEMO_API const char* kemoSafetyParametersGetLastError(void);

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

/*
 * A lookup discovers modules: it sends a lookup request several times a
 * second (5 Hz unless changed) through one UDP socket per target, to port
 * 16665, and lists every module that answers. Targets are the broadcast
 * addresses of the host's IPv4 interfaces that are up (and the loopback), or
 * the addresses the caller names.
 *
 * A lookup lists at most 4096 modules, so that whatever answers on the
 * network cannot make it grow without end. A new module that finds the list
 * full makes every stale module (not heard for more than 5 seconds) leave
 * it; when none is stale, the new module is not listed (until room is made
 * at one of its later answers). Modules that keep answering stay listed.
 *
 * Handles: the lookup handle and entry-list handles belong to the caller
 * from their create call to their release call. A null handle is taken as
 * a lookup that holds no discovery (the calls below say what that gives).
 *
 * Threading: every call may come from any thread, except that
 * kemoLookupReset and kemoLookupRelease must not run concurrently with any
 * other call on the same lookup handle. An entry list is a snapshot and may
 * be read from several threads at once.
 */
typedef struct KemoLookup_* KemoLookupPtr;
typedef struct KemoLookupEntryList_* KemoLookupEntryListPtr;

/**
 * Starts discovery. `addresses` holds `count` IPv4 addresses as dotted text
 * (module addresses or broadcast addresses); duplicates are contacted once
 * and null elements are skipped. A null array or a count of 0 discovers
 * through every usable interface. Broadcast sending is enabled for an
 * address exactly when it is the broadcast target of one of the host's
 * interfaces.
 * @return a new lookup handle; null only if memory ran out. When discovery
 *         could not start (no usable network interface: "Warning: No network
 *         interfaces found" is printed to standard error) the handle is still
 *         returned, and kemoLookupIsValid reports 0 for it.
 */
KEMO_API KemoLookupPtr kemoLookupCreate(const char* const* addresses, size_t count);
/**
 * Restarts discovery with new addresses (same rules as kemoLookupCreate)
 * inside the same handle; the new discovery starts before the old one is
 * stopped, and the modules found so far are forgotten. Groups already made
 * stay valid. A null handle does nothing.
 */
KEMO_API void kemoLookupReset(KemoLookupPtr lookup, const char* const* addresses, size_t count);
/** Stops discovery (joining its threads) and frees the handle. Null: nothing. */
KEMO_API void kemoLookupRelease(KemoLookupPtr lookup);
/** 1 when the handle is non-null and its discovery runs, else 0. */
KEMO_API int kemoLookupIsValid(KemoLookupPtr lookup);
/** The lookup request rate in Hz; 0 when paused or when the handle holds no discovery. */
KEMO_API double kemoLookupGetLookupFrequencyHz(KemoLookupPtr lookup);
/**
 * Sets the lookup request rate. 0 (or -0) pauses discovery after the
 * current period; values above 1000 are stored as 1000. A new rate applies
 * from the next period.
 * @return KemoStatusInvalidArgument for NaN, infinite or negative `frequency`
 *         (checked first); KemoStatusFailure when the handle holds no
 *         discovery; otherwise KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoLookupSetLookupFrequencyHz(KemoLookupPtr lookup, double frequency);

/**
 * A snapshot of the modules discovered so far, in the order they were first
 * heard, each with its name, family, MAC, IPv4 address and whether it is
 * stale (not heard for more than 5 seconds, counted in whole seconds): at
 * most 4096 of them (see above). An empty list when the handle holds no
 * discovery.
 * @return a new entry-list handle; null if memory ran out.
 */
KEMO_API KemoLookupEntryListPtr kemoCreateLookupEntryList(KemoLookupPtr lookup);
/** Number of modules in the list (0 for a null list). */
KEMO_API size_t kemoLookupEntryListGetSize(KemoLookupEntryListPtr list);
/**
 * Module name / family of record `index`, by the text out-parameter rule.
 * @return KemoStatusArgumentOutOfRange if index >= size (checked first; a
 *         null list has size 0); then KemoStatusInvalidArgument for a null
 *         length; KemoStatusSuccess for a size query (null buffer);
 *         KemoStatusBufferTooSmall; otherwise KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoLookupEntryListGetName(KemoLookupEntryListPtr list, size_t index, char* buffer, size_t* length);
KEMO_API KemoStatusCode kemoLookupEntryListGetFamily(KemoLookupEntryListPtr list, size_t index, char* buffer, size_t* length);
/**
 * MAC, IPv4 address and stale flag of record `index`. The IPv4 address is in
 * network byte order (its first byte in memory is the first number of the
 * dotted text); the stale flag is written as exactly 0 or 1.
 * @return KemoStatusInvalidArgument for a null out-pointer (checked first);
 *         KemoStatusArgumentOutOfRange if index >= size; otherwise
 *         KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoLookupEntryListGetMacAddress(KemoLookupEntryListPtr list, size_t index, KemoMacAddress* mac);
KEMO_API KemoStatusCode kemoLookupEntryListGetIpAddress(KemoLookupEntryListPtr list, size_t index, uint32_t* ip_address);
KEMO_API KemoStatusCode kemoLookupEntryListGetIsStale(KemoLookupEntryListPtr list, size_t index, int32_t* is_stale);
/** Frees the list. Null: nothing. */
KEMO_API void kemoLookupEntryListRelease(KemoLookupEntryListPtr list);

/* ======================================================================== */
/* Groups: creation, commands, feedback, info                               */
/* ======================================================================== */

/*
 * A group is N modules seen as one unit: one group command goes to all of
 * them, one group feedback (N records, module i at position i) comes back
 * from all of them. A group handle is owned by the caller from its create
 * call to kemoGroupRelease. Every kemoGroup* call may come from any thread.
 * Except where a null group is documented, the group handle and every
 * container handle passed with it must be live objects (they are not
 * checked).
 */

/** A group of modules (physical or imitation). */
typedef struct KemoGroup_* KemoGroupPtr;

/**
 * A feedback handler: called with the group's handler buffer, which holds
 * the latest complete group feedback and may be read during the call only
 * (the group overwrites it at the next delivery), and the user data given at
 * registration. Handlers run on the thread that delivers feedback (the
 * group's own feedback thread, or a caller of kemoGroupSendFeedbackRequest),
 * one delivery at a time. A handler must not register or clear handlers of
 * its own group nor release it; it may read the feedback, call
 * kemoGroupGetNextFeedback, send commands, ask for feedback and change the
 * feedback rate, also while another thread releases the group (see
 * kemoGroupRelease).
 */
typedef void (*KemoGroupFeedbackHandler)(KemoGroupFeedbackPtr group_feedback, void* user_data);

/**
 * Creates an imitation group of `module_count` simulated modules: no
 * network traffic; its feedback starts from fixed values, follows the
 * velocity, effort, position, debug and integer IO values of the commands
 * sent to it, and is handed to the handlers at the feedback rate (100 Hz
 * unless set; 0 to 10000 accepted). Info, layout, log operations refuse
 * (status 4, or null for kemoGroupStopLog).
 * @return the group, or null for 0 modules (or when it cannot be made).
 */
KEMO_API KemoGroupPtr kemoGroupCreateImitation(size_t module_count);

/*
 * Group creation from a lookup's discovered modules. Names and families
 * match exactly (case matters) unless the pattern holds a wildcard: `*`
 * stands for any run of characters (also none), `?` for exactly one byte;
 * every other character stands for itself, and the whole text must match.
 *
 * `timeout_ms`: 0 tries once; a positive value keeps trying for at most that
 * many milliseconds, each time discovery hears a new module or a known one
 * reports a new name, family or neighbour; a negative value keeps trying
 * without limit. A request that no modules could ever meet (no names or
 * families, no MACs, counts that do not pair up, name pairs that could only
 * choose a module twice: see kemoGroupCreateFromNames) answers null at once,
 * whatever the time-out.
 *
 * Every creation returns a new physical group (release it with
 * kemoGroupRelease; it may outlive the lookup), or null when the arguments
 * are unusable, the lookup holds no discovery, no fitting group was found in
 * time, or the group could not be started: its feedback path needs one
 * socket per module and threads of its own, and when the system refuses any
 * of them (e.g. the process has no file descriptors left) the group is not
 * made, nothing of it stays open or running, and a positive or negative
 * time-out keeps trying at the next discovery change. Creations on one
 * lookup run one after the other, and discovery waits while one tries.
 *
 * A physical group opens one more socket per module (for commands,
 * acknowledged sends, info and layout requests) at the first call that
 * needs it. A module whose socket cannot be opened then fails that call,
 * and the next such call tries again.
 */

/**
 * Every module whose family matches `family`, ordered by name.
 */
KEMO_API KemoGroupPtr kemoGroupCreateFromFamily(KemoLookupPtr lookup, const char* family, int32_t timeout_ms);
/**
 * Modules by (family, name) pairs: pair i is families[i] with names[i], or,
 * with a single family (family_count 1), that family with names[i]. A pair
 * of exact patterns must match exactly one module (more is ambiguous: no
 * group); a pair with a wildcard takes every match, ordered by family, name
 * and MAC. No module may be chosen twice.
 * Null at once when an array or one of its elements is null, or when
 * family_count is neither 1 nor name_count. Null at once as well, whatever
 * the time-out, when some pair can match only modules that other pairs match
 * too, so that no modules whatever could meet the request: the same pair
 * twice (names {"A", "A"} with one family), a name that a wildcard pair of
 * the same family covers ({"*", "A"}, {"A*", "A1"}), a wildcard pair inside
 * another ({"A?", "A*"}), or a wildcard family that covers another pair's
 * family with the same name. Pairs that merely overlap ({"A*", "*1"}, met by
 * modules A2 and B1) wait as usual.
 */
KEMO_API KemoGroupPtr kemoGroupCreateFromNames(KemoLookupPtr lookup, const char* const* families, size_t family_count,
                                               const char* const* names, size_t name_count, int32_t timeout_ms);
/**
 * The module with each MAC, in the given order (a MAC given twice puts its
 * module in the group twice). Null at once when `macs` or one of its
 * `count` elements is null.
 */
KEMO_API KemoGroupPtr kemoGroupCreateFromMacs(KemoLookupPtr lookup, const KemoMacAddress* const* macs, size_t count,
                                              int32_t timeout_ms);
/**
 * The whole daisy chain, head first, that holds the first module matching
 * both `family` and `name`. A chain with a neighbour not heard yet, or whose
 * neighbour ids go round in a cycle, gives no group.
 */
KEMO_API KemoGroupPtr kemoGroupCreateConnectedFromName(KemoLookupPtr lookup, const char* family, const char* name,
                                                       int32_t timeout_ms);
/** As kemoGroupCreateConnectedFromName, around the module with MAC `mac`. */
KEMO_API KemoGroupPtr kemoGroupCreateConnectedFromMac(KemoLookupPtr lookup, const KemoMacAddress* mac,
                                                      int32_t timeout_ms);

/**
 * Stops the group's threads (after this returns no handler is called), then
 * frees it. A null handle does nothing. Must not be called from one of the
 * group's own handlers. Returns promptly even while a handler runs: once
 * the release has begun, a handler's acknowledged send, info or layout
 * request on this group fails at once (KemoStatusFailure), also one already
 * waiting for answers, instead of waiting out its time-out; a handler may
 * still change the feedback rate or ask for feedback until it returns.
 */
KEMO_API void kemoGroupRelease(KemoGroupPtr group);

/** Number of modules N. */
KEMO_API size_t kemoGroupGetSize(KemoGroupPtr group);

/**
 * Sets the command lifetime stamped into every command the group sends
 * (-1: no limit; 250 unless set).
 * @return KemoStatusSuccess for -1 to 5000 (stored); KemoStatusFailure
 *         otherwise (unchanged).
 */
KEMO_API KemoStatusCode kemoGroupSetCommandLifetime(KemoGroupPtr group, int32_t ms);
/** The command lifetime in milliseconds. */
KEMO_API int32_t kemoGroupGetCommandLifetime(KemoGroupPtr group);

/**
 * Sets the feedback rate in Hz (0 pauses). A physical group accepts 0 to
 * 1000 and starts its requests at the new rate at once: one feedback
 * request goes out now, unless the group's own schedule sent one less than
 * 10 ms (or one new period, when shorter) ago, which then counts as the
 * first at the new rate (two requests a moment apart would interleave the
 * modules' replies and pair them across rounds). An imitation group accepts
 * 0 to 10000.
 * @return KemoStatusInvalidArgument below 0; KemoStatusFailure for NaN or
 *         above the group's limit (unchanged); otherwise KemoStatusSuccess.
 *         -0 counts as 0.
 */
KEMO_API KemoStatusCode kemoGroupSetFeedbackFrequencyHz(KemoGroupPtr group, float frequency);
/** The feedback rate in Hz (100 unless set). */
KEMO_API float kemoGroupGetFeedbackFrequencyHz(KemoGroupPtr group);

/**
 * Appends a handler (duplicates allowed: a handler registered twice is
 * called twice per delivery). `handler` must not be null.
 * @return KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoGroupRegisterFeedbackHandler(KemoGroupPtr group, KemoGroupFeedbackHandler handler,
                                                         void* user_data);
/** Removes every handler. Waits for a delivery in progress to finish. */
KEMO_API void kemoGroupClearFeedbackHandlers(KemoGroupPtr group);

/**
 * Copies the latest group feedback that has not been handed out yet into
 * `group_feedback`, waiting up to `timeout_ms` for one (0 or below: no
 * wait). There is no queue: of several feedbacks stored since the last
 * call, only the latest is seen. Several threads may wait at once; each
 * feedback goes to one of them.
 * @return KemoStatusSuccess when a feedback was copied; KemoStatusFailure on
 *         time-out or when the container does not hold N records.
 */
KEMO_API KemoStatusCode kemoGroupGetNextFeedback(KemoGroupPtr group, KemoGroupFeedbackPtr group_feedback,
                                                 int32_t timeout_ms);

/**
 * Sends record i of `group_command` to module i, with the group's command
 * lifetime.
 * @return KemoStatusSuccess when every send went out; KemoStatusFailure when
 *         the container does not hold N records or a send failed.
 */
KEMO_API KemoStatusCode kemoGroupSendCommand(KemoGroupPtr group, KemoGroupCommandPtr group_command);
/**
 * As kemoGroupSendCommand, and waits up to `timeout_ms` (0 or below: without
 * limit) for every module to acknowledge. Made from a handler while
 * another thread releases the group, it fails at once (see
 * kemoGroupRelease); so does every call below that waits for the modules'
 * answers.
 * @return KemoStatusSuccess when every module acknowledged in time;
 *         KemoStatusFailure otherwise.
 */
KEMO_API KemoStatusCode kemoGroupSendCommandWithAcknowledgement(KemoGroupPtr group, KemoGroupCommandPtr group_command,
                                                                int32_t timeout_ms);
/**
 * Asks every module for one feedback now (an imitation group calls its
 * handlers on the calling thread before returning). Called from one of an
 * imitation group's own handlers, it calls no handler (the delivery that
 * called it is still in progress, and would otherwise wait for itself): as
 * on a physical group, the handlers see the feedback at a later delivery
 * (the imitation rate's, or a request from outside a handler).
 * @return KemoStatusSuccess, whether or not the requests went out.
 */
KEMO_API KemoStatusCode kemoGroupSendFeedbackRequest(KemoGroupPtr group);

/**
 * Clears `group_info` (as kemoGroupInfoClear) and asks every module for its
 * info, waiting up to `timeout_ms` (0 or below: without limit).
 * @return KemoStatusSuccess when every module answered with info;
 *         KemoStatusFailure otherwise (and always for an imitation group).
 */
KEMO_API KemoStatusCode kemoGroupRequestInfo(KemoGroupPtr group, KemoGroupInfoPtr group_info, int32_t timeout_ms);
/**
 * As kemoGroupRequestInfo, also asking for what `extra_flags` names: bit 0
 * ethernet info, bit 2 firmware info, bits 1 and 3 two further blocks;
 * other bits are ignored.
 */
KEMO_API KemoStatusCode kemoGroupRequestInfoExtra(KemoGroupPtr group, KemoGroupInfoPtr group_info,
                                                  uint64_t extra_flags, int32_t timeout_ms);

/**
 * Reads the file at `path` (NUL-terminated, not null) and uploads it to
 * every module as a layout with the two values; waits up to `timeout_ms`
 * (0 or below: without limit) for every acknowledgement. Only a regular
 * file of at most 16 MiB is read: a directory, FIFO or device fails at
 * once, never waits.
 * @return KemoStatusSuccess when every module acknowledged; KemoStatusFailure
 *         when the file cannot be read (nothing sent), a module did not
 *         answer, or the group is an imitation group.
 */
KEMO_API KemoStatusCode kemoGroupSendLayout(KemoGroupPtr group, const char* path, int32_t first_value,
                                            int32_t second_value, int32_t timeout_ms);
/** As kemoGroupSendLayout with `size` bytes at `buffer` (copied) instead of a file. */
KEMO_API KemoStatusCode kemoGroupSendLayoutBuffer(KemoGroupPtr group, const uint8_t* buffer, size_t size,
                                                  int32_t first_value, int32_t second_value, int32_t timeout_ms);

/* The user-state record type is declared with the log files below. */
struct KemoLogUserState;

/**
 * Starts logging the group's feedback into a new file `directory`/`file_name`
 * (a null or empty directory means "."; a null file name gives a
 * timestamped default name). A log already running is closed first. On
 * success a non-null `out_path` receives a new string holding the file's
 * path (release it with kemoStringRelease); on failure it receives null.
 * The file's header is written through to the file before the call
 * returns; the records that follow are buffered.
 * @return KemoStatusInvalidArgument for a null group; KemoStatusFailure when
 *         the file cannot be created (an existing file is never replaced),
 *         when its header cannot be written (a full disk; the file begun is
 *         removed), or the group cannot log (imitation group); otherwise
 *         KemoStatusSuccess.
 */
KEMO_API KemoStatusCode kemoGroupStartLog(KemoGroupPtr group, const char* directory, const char* file_name,
                                          KemoStringPtr* out_path);
/* The log file handle is declared with the log files below. */
struct KemoLogFile_;

/**
 * Stops the group's running log: the file is flushed and closed, then
 * opened again for reading and handed back as a log file handle, as
 * kemoLogFileOpen would give it (positioned before the first entry).
 * Feedback that arrives after the call is no longer logged.
 * Thread-safe; waits while another thread starts or stops a log on the
 * same group.
 * @return a new log file handle (owned by the caller until
 *         kemoLogFileRelease); null for a null group, when no log is
 *         running, for an imitation group, when the closed file cannot be
 *         read back, and when a write to the log failed while it ran (a
 *         full disk, an I/O error): the log is then incomplete, and the file
 *         at the path kemoGroupStartLog gave holds what was written up to
 *         the failure, which kemoLogFileOpen reads back. The log is stopped
 *         in every case.
 */
KEMO_API struct KemoLogFile_* kemoGroupStopLog(KemoGroupPtr group);
/**
 * Adds a user-state record to the running log and writes it through to the
 * file, with every record buffered before it, before the call returns.
 * Once a write to the log has failed (a full disk, an I/O error) the log
 * takes no more records: the file keeps what was written up to the
 * failure, this call fails and kemoGroupStopLog answers null.
 * @return KemoStatusInvalidArgument for a null group or state;
 *         KemoStatusFailure when no log is running, when a write to the log
 *         has failed, this one included; otherwise KemoStatusSuccess (the
 *         record is in the file).
 */
KEMO_API KemoStatusCode kemoGroupLogUserState(KemoGroupPtr group, const struct KemoLogUserState* state);


/* ======================================================================== */
/* Logs                                                                     */
/* ======================================================================== */

/*
 * A log file records a group's traffic: one info record per module when
 * logging starts, one feedback record per module feedback datagram while it
 * runs, and user-state records the caller adds. A log file handle reads such
 * a file back, forward only, as complete group feedbacks, complete group
 * infos and user states. A record names its module by network address; the
 * copies of a module that a group lists more than once share it, and take
 * that address's records in turn, so such a log reads back like any other.
 *
 * Threading: calls on one handle from several threads are serialised by the
 * handle; different handles are independent. kemoLogFileRelease must not
 * run concurrently with another call on the same handle.
 */

/** A log file opened for reading. */
typedef struct KemoLogFile_* KemoLogFilePtr;

/**
 * Nine optional values of a user-state record. When logging, a null pointer
 * means the value is absent; a non-null one is stored as a 32-bit float.
 * When reading, each value present in the record is written through its
 * pointer, and the pointer of each absent value is set to null.
 */
typedef struct KemoLogUserState {
  double* values[9]; /**< values[k] is user-state value k + 1 */
} KemoLogUserState;

/** Kind of entry written by kemoLogFileGetNextEntry. */
typedef enum KemoLogEntryType {
  KemoLogEntryTypeNone = 0,      /**< No entry was produced. */
  KemoLogEntryTypeFeedback = 1,  /**< A complete group feedback. */
  KemoLogEntryTypeInfo = 2,      /**< A complete group info. */
  KemoLogEntryTypeUserState = 3  /**< A user-state record. */
} KemoLogEntryType;

/**
 * Opens a log file for reading and checks its header.
 * @param path file path (NUL-terminated).
 * @return a new handle (owned by the caller until kemoLogFileRelease), or
 *         null when path is null, the file cannot be opened, is not a log
 *         file, lists no modules, or is shorter than its module table.
 */
KEMO_API KemoLogFilePtr kemoLogFileOpen(const char* path);

/**
 * Copies the path the file was opened with out (text out-parameter rule).
 * @return 1 if log_file or length is null; otherwise 0 or 2 by the rule.
 */
KEMO_API KemoStatusCode kemoLogFileGetFileName(KemoLogFilePtr log_file, char* buffer, size_t* length);

/** Number of modules the file's header lists (0 for a null handle). */
KEMO_API size_t kemoLogFileGetNumberOfModules(KemoLogFilePtr log_file);

/**
 * Reads forward to the next complete group feedback: a set of one feedback
 * record per module, gathered since the previous complete set. Info and
 * user-state records met on the way are consumed and not reported. Each
 * module record carries its receive time (the record's timestamp) and a
 * per-module sequence number counting that module's feedback from 0.
 * @param group_feedback container with one record per module of the file.
 * @return 1 if either argument is null; 0 when a group feedback was written;
 *         4 at the end of the file or when the container's size differs
 *         from the file's module count (nothing read).
 */
KEMO_API KemoStatusCode kemoLogFileGetNextFeedback(KemoLogFilePtr log_file, KemoGroupFeedbackPtr group_feedback);

/**
 * Reads forward to the next entry that one of the given outputs can take.
 * Feedback and info records complete a group feedback or group info once
 * every module has reported; without a container for a kind, its complete
 * sets are passed over (and their records consumed). User-state records are
 * reported when user_state is non-null and passed over otherwise. At least
 * one of the three outputs must be given.
 * @param type receives the KemoLogEntryType (0 when nothing was produced).
 * @param timestamp receives the entry's timestamp in microseconds: that of
 *        the record that completed the set, or of the user-state record
 *        (0 when nothing was produced).
 * @param group_feedback null, or a container of the file's module count.
 * @param group_info null, or a container of the file's module count.
 * @param user_state null, or nine pointers to fill as KemoLogUserState says;
 *        a null pointer of a present value is left null (the value is
 *        dropped).
 * @return 1 if log_file, type or timestamp is null; 0 when an entry was
 *         produced; 4 at the end of the file, when a container's size
 *         differs from the module count, or when there is no output at all
 *         (nothing read in those two cases).
 */
KEMO_API KemoStatusCode kemoLogFileGetNextEntry(KemoLogFilePtr log_file, int32_t* type, uint64_t* timestamp,
                                                KemoGroupFeedbackPtr group_feedback, KemoGroupInfoPtr group_info,
                                                KemoLogUserState* user_state);

/** Closes the file and frees the handle. A null handle does nothing. */
KEMO_API void kemoLogFileRelease(KemoLogFilePtr log_file);

/* ======================================================================== */
/* Robot model                                                              */
/* ======================================================================== */

/*
 * A robot model is a tree of elements (actuators, brackets, links, joints,
 * rigid bodies, end effectors). Each element hangs by its input from one
 * output of its parent; each output carries a fixed or joint-driven transform
 * relative to the element's input.
 *
 * Units: metres, radians, kilograms, kg*m^2. Every 4x4 matrix is a
 * homogeneous transform (rotation in the upper-left 3x3 block, translation in
 * the last column, bottom row 0 0 0 1), passed as 16 doubles in the order the
 * accompanying KemoMatrixOrdering gives. Inertias are six doubles in the
 * order xx, yy, zz, xy, xz, yz, about the centre of mass.
 *
 * Numbering: elements and degrees of freedom (DoFs) are numbered depth first
 * (children in output order); bodies and end effectors in element order;
 * outputs so that the outputs of any subtree form one contiguous range.
 * Positions arrays always hold exactly one value per DoF of the handle, in
 * DoF order.
 *
 * Threading: a model and every handle sharing it (subtree handles) must be
 * used by one thread at a time: every query stores the given joint positions
 * in the model and refreshes cached frames. Different models may be used on
 * different threads at once.
 *
 * Several reasons to fail: the checks of a function run in a fixed order and
 * the first that fails gives the answer. Unless the function says otherwise,
 * the null-pointer checks (KemoStatusInvalidArgument) come first, then the
 * index checks (KemoStatusArgumentOutOfRange), then the checks of values
 * (KemoStatusInvalidArgument); a search that finds nothing
 * (kemoRobotModelGetElementIndexFromTag) answers after all of them. Three
 * functions differ, as documented beside them: kemoRobotModelAdd checks
 * output_index against the parent before anything else,
 * kemoRobotModelGetMeshPath checks the body index before the length
 * pointer, and kemoRobotModelSetEndEffectorPayload checks the mass before
 * the index.
 */

/** A robot model (whole model or subtree view). */
typedef struct KemoRobotModel_* KemoRobotModelPtr;
/** An element not yet added to a model; owned by the caller until added. */
typedef struct KemoRobotModelElement_* KemoRobotModelElementPtr;

/*
 * Callers may pass any int where these enumerations are taken (unknown
 * values are answered as documented); C++ sees them with int as their fixed
 * underlying type so every int is a valid value.
 */
#if defined(__cplusplus)
#  define KEMO_ROBOT_ENUM_BASE : int
#else
#  define KEMO_ROBOT_ENUM_BASE
#endif

/** Kinds of frames a model computes. */
typedef enum KemoFrameType KEMO_ROBOT_ENUM_BASE {
  KemoFrameTypeCenterOfMass = 0,        /**< one per body: input frame * centre-of-mass frame */
  KemoFrameTypeOutput = 1,              /**< one per element output */
  KemoFrameTypeEndEffector = 2,         /**< one per end effector: its output frame */
  KemoFrameTypeInput = 3,               /**< one per element: its input frame */
  KemoFrameTypeMesh = 4,                /**< one per body: input frame * mesh frame */
  KemoFrameTypePayloadCenterOfMass = 5  /**< one per end effector: its payload centre of mass */
} KemoFrameType;

/** Memory order of matrices passed through this interface. */
typedef enum KemoMatrixOrdering KEMO_ROBOT_ENUM_BASE {
  KemoMatrixOrderingRowMajor = 0,   /**< element (r, c) at r * columns + c */
  KemoMatrixOrderingColumnMajor = 1 /**< element (r, c) at c * rows + r */
} KemoMatrixOrdering;

typedef enum KemoRobotModelElementType KEMO_ROBOT_ENUM_BASE {
  KemoRobotModelElementTypeActuator = 1,
  KemoRobotModelElementTypeBracket = 2,
  KemoRobotModelElementTypeJoint = 3,
  KemoRobotModelElementTypeLink = 4,
  KemoRobotModelElementTypeRigidBody = 5,
  KemoRobotModelElementTypeEndEffector = 6
} KemoRobotModelElementType;

typedef enum KemoActuatorType KEMO_ROBOT_ENUM_BASE {
  KemoActuatorTypeQD_1 = 0,
  KemoActuatorTypeQD_2 = 1,
  KemoActuatorTypeQD_3 = 2,
  KemoActuatorTypeQF_1 = 3,
  KemoActuatorTypeQF_2 = 4,
  KemoActuatorTypeQF_3 = 5,
  KemoActuatorTypeLM_1 = 6,
  KemoActuatorTypeLM_2 = 7,
  KemoActuatorTypeLM_3 = 8,
  KemoActuatorTypePV_1 = 9,
  KemoActuatorTypePV_2 = 10,
  KemoActuatorTypePV_3 = 11,
  KemoActuatorTypePW_1 = 12,
  KemoActuatorTypePW_2 = 13,
  KemoActuatorTypePW_3 = 14,
  KemoActuatorTypeLN_1 = 15,
  KemoActuatorTypeLN_2 = 16,
  KemoActuatorTypeLN_3 = 17,
  KemoActuatorTypePZ_1 = 18,
  KemoActuatorTypePZ_2 = 19,
  KemoActuatorTypePZ_3 = 20
} KemoActuatorType;

typedef enum KemoBracketType KEMO_ROBOT_ENUM_BASE {
  KemoBracketTypeQDLightLeft = 0,
  KemoBracketTypeQDLightRight = 1,
  KemoBracketTypeQDHeavyLeftInside = 2,
  KemoBracketTypeQDHeavyLeftOutside = 3,
  KemoBracketTypeQDHeavyRightInside = 4,
  KemoBracketTypeQDHeavyRightOutside = 5,
  KemoBracketTypeLMLightLeft = 6,
  KemoBracketTypeLMLightRight = 7,
  KemoBracketTypeLMHeavyLeftInside = 8,
  KemoBracketTypeLMHeavyLeftOutside = 9,
  KemoBracketTypeLMHeavyRightInside = 10,
  KemoBracketTypeLMHeavyRightOutside = 11,
  KemoBracketTypeLNLightLeft = 12,
  KemoBracketTypeLNLightRight = 13,
  KemoBracketTypeLNHeavyLeftInside = 14,
  KemoBracketTypeLNHeavyLeftOutside = 15,
  KemoBracketTypeLNHeavyRightInside = 16,
  KemoBracketTypeLNHeavyRightOutside = 17
} KemoBracketType;

typedef enum KemoLinkType KEMO_ROBOT_ENUM_BASE {
  KemoLinkTypeQD = 0,
  KemoLinkTypeLM = 1,
  KemoLinkTypeLN = 2,
  KemoLinkTypeLN_LM = 3 /**< adapter from an LN output to an LM input */
} KemoLinkType;

typedef enum KemoLinkInputType KEMO_ROBOT_ENUM_BASE {
  KemoLinkInputTypeRightAngle = 0,
  KemoLinkInputTypeInline = 1
} KemoLinkInputType;

typedef enum KemoLinkOutputType KEMO_ROBOT_ENUM_BASE {
  KemoLinkOutputTypeRightAngle = 0,
  KemoLinkOutputTypeInline = 1
} KemoLinkOutputType;

typedef enum KemoEndEffectorType KEMO_ROBOT_ENUM_BASE {
  KemoEndEffectorTypeCustom = 0,
  KemoEndEffectorTypeQDParallel = 1,
  KemoEndEffectorTypeLMParallel = 2
} KemoEndEffectorType;

typedef enum KemoJointType KEMO_ROBOT_ENUM_BASE {
  KemoJointTypeRotationX = 0,
  KemoJointTypeRotationY = 1,
  KemoJointTypeRotationZ = 2,
  KemoJointTypeTranslationX = 3,
  KemoJointTypeTranslationY = 4,
  KemoJointTypeTranslationZ = 5
} KemoJointType;

#if defined(__GNUC__)
#  define KEMO_ANONYMOUS __extension__
#else
#  define KEMO_ANONYMOUS
#endif

/**
 * What an element is (32 bytes). Which fields are meaningful depends on
 * element_type: the type field of the element's own enumeration (not for
 * rigid bodies); link_input_type, link_output_type, extension and twist for
 * links; gear_ratio for joints. Other fields hold no defined value.
 */
typedef struct KemoRobotModelElementMetadata {
  int32_t struct_size;  /**< always 32 */
  int32_t element_type; /**< KemoRobotModelElementType */
  KEMO_ANONYMOUS union {
    int32_t actuator_type;     /**< KemoActuatorType */
    int32_t bracket_type;      /**< KemoBracketType */
    int32_t joint_type;        /**< KemoJointType */
    int32_t link_type;         /**< KemoLinkType */
    int32_t end_effector_type; /**< KemoEndEffectorType */
  };
  int32_t link_input_type; /**< KemoLinkInputType */
  KEMO_ANONYMOUS union {
    KEMO_ANONYMOUS struct {
      int32_t link_output_type; /**< KemoLinkOutputType */
      float extension;          /**< link extension in metres */
      float twist;              /**< link twist in radians */
    };
    double gear_ratio; /**< joints: the gear ratio */
  };
} KemoRobotModelElementMetadata;

/**
 * Where a frame sits in the tree (28 bytes). Indices are element indices,
 * DoF indices, body indices (com_index), output indices and end-effector
 * indices; -1 where the element has none. For a subtree handle every index
 * is relative to the subtree (its root has element index 0, parent -1).
 *
 * The model keeps one record per output of each element (one record for an
 * element without outputs), met in a depth-first walk that comes back to an
 * element between its children. Only an element's first record carries its
 * dof_index, com_index and end_effector_index; the records of its later
 * outputs read -1 there. kemoRobotModelGetTreeTopology keys the records by
 * the frame type's index, so for KemoFrameTypeInput (one record per element)
 * an element with several outputs is represented by the record of its last
 * output. Example: a rigid body (element 0) with two outputs and a joint
 * (elements 1 and 2, DoFs 0 and 1) on each, as
 * {element, parent, parent_output, dof, com, output, end_effector}:
 *   KemoFrameTypeOutput: {0,-1,0,-1,0,0,-1} {1,0,0,0,-1,1,-1}
 *                        {0,-1,0,-1,-1,2,-1} {2,0,1,1,-1,3,-1}
 *   KemoFrameTypeInput:  {0,-1,0,-1,-1,2,-1} {1,0,0,0,-1,1,-1}
 *                        {2,0,1,1,-1,3,-1}
 * (the body's centre of mass is found through KemoFrameTypeCenterOfMass,
 * whose record is the body's first: {0,-1,0,-1,0,0,-1}).
 */
typedef struct KemoRobotModelElementTopology {
  int32_t element_index;
  int32_t parent_index;        /**< -1 for the root */
  int32_t parent_output_index; /**< which output of the parent it hangs from */
  int32_t dof_index;
  int32_t com_index;
  int32_t output_index;        /**< the output this record describes */
  int32_t end_effector_index;
} KemoRobotModelElementTopology;

/** Creates an empty model with an identity base frame. Null on failure. */
KEMO_API KemoRobotModelPtr kemoRobotModelCreate(void);

/**
 * Creates a handle that views the subtree under one element of a model. The
 * handle shares the model (base frame, joint positions outside the subtree,
 * element data); every query through it counts and numbers only the subtree.
 * @return null if model is null or already a subtree handle, or the index is
 *         negative or not below the element count.
 */
KEMO_API KemoRobotModelPtr kemoRobotModelCreateSubtreeFromElement(KemoRobotModelPtr model, int32_t element_index);

/** Releases a handle; the model dies with its last handle. Null is ignored. */
KEMO_API void kemoRobotModelRelease(KemoRobotModelPtr model);

/**
 * Adds an element below output output_index of parent, or, with a null
 * parent, as the root of an empty model or below output 0 of the model's last
 * element. The element is consumed in every case: never use or release it
 * afterwards.
 * @return KemoStatusSuccess added; KemoStatusArgumentOutOfRange parent given
 *         and output_index not below its output count;
 *         KemoStatusInvalidArgument model or element null, parent not an
 *         element of this model, output taken, parent is an end effector, null
 *         parent with output_index not 0, last element without a free output 0,
 *         the interfaces do not mate, or model is a subtree handle.
 * Order: the output_index check against a given parent comes first, so it
 * answers KemoStatusArgumentOutOfRange even when the model or element is null
 * or the interfaces would not mate; every later refusal is
 * KemoStatusInvalidArgument.
 */
KEMO_API KemoStatusCode kemoRobotModelAdd(KemoRobotModelPtr model, KemoRobotModelElementPtr parent,
                                          size_t output_index, KemoRobotModelElementPtr new_element);

/**
 * Reads the base frame (the root's input in world coordinates).
 * @param ordering KemoMatrixOrderingRowMajor (0); any other value column major.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if model or frame is null.
 */
KEMO_API KemoStatusCode kemoRobotModelGetBaseFrame(KemoRobotModelPtr model, double* frame, KemoMatrixOrdering ordering);

/**
 * Sets the base frame (not checked for being a rigid transform).
 * @param ordering KemoMatrixOrderingRowMajor (0); any other value column major.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if model or frame is null.
 */
KEMO_API KemoStatusCode kemoRobotModelSetBaseFrame(KemoRobotModelPtr model, const double* frame,
                                                   KemoMatrixOrdering ordering);

/** Number of elements of the model or subtree; 0 for a null model. */
KEMO_API size_t kemoRobotModelGetNumberOfElements(KemoRobotModelPtr model);

/** Number of degrees of freedom of the model or subtree; 0 for a null model. */
KEMO_API size_t kemoRobotModelGetNumberOfDoFs(KemoRobotModelPtr model);

/** Number of frames of a type; 0 for unknown types and a null model. */
KEMO_API size_t kemoRobotModelGetNumberOfFrames(KemoRobotModelPtr model, KemoFrameType frame_type);

/**
 * Copies the metadata record of element index (relative to a subtree handle's
 * root).
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null;
 *         KemoStatusArgumentOutOfRange index not below the element count.
 */
KEMO_API KemoStatusCode kemoRobotModelGetElementMetadata(KemoRobotModelPtr model, size_t index,
                                                         KemoRobotModelElementMetadata* metadata);

/**
 * Writes one topology record per frame of the type, as many as
 * kemoRobotModelGetNumberOfFrames reports. Types other than 0 to 5 write
 * nothing.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null or
 *         the type is KemoFrameTypeMesh or KemoFrameTypePayloadCenterOfMass.
 */
KEMO_API KemoStatusCode kemoRobotModelGetTreeTopology(KemoRobotModelPtr model, KemoFrameType frame_type,
                                                      KemoRobotModelElementTopology* topology);

/**
 * Finds the first element (in element order) whose tag equals the given
 * bytes.
 * @return KemoStatusSuccess found (*index set, relative to a subtree handle's
 *         root); KemoStatusArgumentOutOfRange not found;
 *         KemoStatusInvalidArgument if a pointer is null or tag_length is 0.
 */
KEMO_API KemoStatusCode kemoRobotModelGetElementIndexFromTag(KemoRobotModelPtr model, const char* tag,
                                                             size_t tag_length, size_t* index);

/**
 * Computes every frame of a type at the given positions and writes 16 doubles
 * per frame, frame after frame. positions may be null only for a model
 * without DoFs.
 * @param ordering KemoMatrixOrderingRowMajor (0); any other value column major.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if model or frames is
 *         null, positions is null while the model has DoFs, or the type is
 *         KemoFrameTypeEndEffector on a model without end effectors (a warning
 *         is printed).
 * Order: the pointer checks come before the end-effector check, so the
 * warning is printed only when every pointer was usable.
 */
KEMO_API KemoStatusCode kemoRobotModelGetForwardKinematics(KemoRobotModelPtr model, KemoFrameType frame_type,
                                                           const double* positions, double* frames,
                                                           KemoMatrixOrdering ordering);

/**
 * Computes the 6 x DoFs geometric Jacobian of every frame of a type, in base
 * coordinates: rows 0-2 the linear velocity of the frame origin, rows 3-5 the
 * angular velocity. The output holds frames * 6 * DoFs doubles, one 6 x DoFs
 * block per frame; it is zero-filled first.
 * @param ordering KemoMatrixOrderingColumnMajor (1); any other value row major.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null or
 *         the type is KemoFrameTypeEndEffector on a model without end effectors
 *         (a warning is printed).
 * Order: as kemoRobotModelGetForwardKinematics (positions is required here
 * even for a model without DoFs).
 */
KEMO_API KemoStatusCode kemoRobotModelGetJacobians(KemoRobotModelPtr model, KemoFrameType frame_type,
                                                   const double* positions, double* jacobians,
                                                   KemoMatrixOrdering ordering);

/** Writes one mass per body. @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null. */
KEMO_API KemoStatusCode kemoRobotModelGetMasses(KemoRobotModelPtr model, double* masses);

/**
 * Writes one max speed (rad/s or m/s) per DoF; plain joints report +infinity.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null.
 */
KEMO_API KemoStatusCode kemoRobotModelGetMaxSpeeds(KemoRobotModelPtr model, double* max_speeds);

/**
 * Writes one max effort (N*m or N) per DoF; plain joints report +infinity.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null.
 */
KEMO_API KemoStatusCode kemoRobotModelGetMaxEfforts(KemoRobotModelPtr model, double* max_efforts);

/**
 * Copies the mesh path of a body (empty when it has none) by the text
 * out-parameter rule.
 * @return KemoStatusInvalidArgument null model or length;
 *         KemoStatusArgumentOutOfRange index not below the body count;
 *         KemoStatusBufferTooSmall buffer too small; else KemoStatusSuccess.
 * Order: null model, then the body index, then the text out-parameter rule;
 * so a body index out of range answers KemoStatusArgumentOutOfRange even
 * with a null length, and *length is written only once the index is valid.
 */
KEMO_API KemoStatusCode kemoRobotModelGetMeshPath(KemoRobotModelPtr model, size_t body_index, char* buffer,
                                                  size_t* length);

/**
 * Reads the payload mass of an end effector.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument null pointer;
 *         KemoStatusArgumentOutOfRange index out of range.
 */
KEMO_API KemoStatusCode kemoRobotModelGetEndEffectorPayload(KemoRobotModelPtr model, size_t index, double* mass);

/**
 * Sets the payload mass of an end effector (negative finite masses are
 * accepted).
 * @return KemoStatusSuccess; KemoStatusInvalidArgument null model or mass not
 *         finite (checked first); KemoStatusArgumentOutOfRange index out of
 *         range.
 */
KEMO_API KemoStatusCode kemoRobotModelSetEndEffectorPayload(KemoRobotModelPtr model, size_t index, double mass);

/**
 * Writes one payload mass per end effector.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null.
 */
KEMO_API KemoStatusCode kemoRobotModelGetEndEffectorPayloads(KemoRobotModelPtr model, double* masses);

/**
 * Sets one payload mass per end effector.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null or
 *         any value is not finite (nothing is written then).
 */
KEMO_API KemoStatusCode kemoRobotModelSetEndEffectorPayloads(KemoRobotModelPtr model, const double* masses);

/**
 * Reads the payload centre of mass (x, y, z in the end effector's input
 * frame).
 * @return KemoStatusSuccess; KemoStatusInvalidArgument null pointer;
 *         KemoStatusArgumentOutOfRange index out of range.
 */
KEMO_API KemoStatusCode kemoRobotModelGetEndEffectorPayloadCenterOfMass(KemoRobotModelPtr model, size_t index,
                                                                       double* center_of_mass);

/**
 * Sets the payload centre of mass (x, y, z in the end effector's input frame).
 * @return KemoStatusSuccess; KemoStatusInvalidArgument null pointer;
 *         KemoStatusArgumentOutOfRange index out of range (checked before the
 *         values); KemoStatusInvalidArgument any component not finite.
 */
KEMO_API KemoStatusCode kemoRobotModelSetEndEffectorPayloadCenterOfMass(KemoRobotModelPtr model, size_t index,
                                                                       const double* center_of_mass);

/**
 * Joint torques that hold the model still against gravity at the positions,
 * payloads included (payloads of at most 0.001 kg in magnitude are ignored).
 * @param gravity acceleration of gravity in base coordinates, e.g. (0, 0, -9.81).
 * @param torques out: one value per DoF; may share memory with an input (the
 *        inputs are read in full first).
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null.
 */
KEMO_API KemoStatusCode kemoRobotModelGetGravityCompensationTorques(KemoRobotModelPtr model, const double* positions,
                                                                   const double* gravity, double* torques);

/**
 * Joint torques that produce the given motion, without gravity: the forces
 * that accelerate every body's centre of mass (and payload) along the path
 * positions + velocities * t + accelerations * t^2 / 2, mapped through the
 * centre-of-mass Jacobians taken at jacobian_positions. The model keeps the
 * positions one 10 ms step ahead afterwards.
 * @param torques out: one value per DoF; may share memory with an input (the
 *        inputs are read in full first).
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if a pointer is null.
 */
KEMO_API KemoStatusCode kemoRobotModelGetDynamicsCompensationTorques(KemoRobotModelPtr model,
                                                                    const double* jacobian_positions,
                                                                    const double* positions,
                                                                    const double* velocities,
                                                                    const double* accelerations, double* torques);

/** Creates a catalogue actuator. Null for an unknown type. */
KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateActuator(KemoActuatorType actuator_type);

/** Creates a catalogue bracket. Null for an unknown type. */
KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateBracket(KemoBracketType bracket_type);

/**
 * Creates a catalogue link of the given extension (metres) and twist
 * (radians about the link's long axis, applied before the turn of a
 * right-angle output). Null for an unknown type.
 */
KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateLink(KemoLinkType link_type,
                                                                  KemoLinkInputType input_type,
                                                                  KemoLinkOutputType output_type, double extension,
                                                                  double twist);

/** Creates a one-DoF joint (gear ratio 1, not negated). Null for an unknown type. */
KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateJoint(KemoJointType joint_type);

/**
 * Creates a rigid body with output_count outputs (anything may attach to
 * them).
 * @param com_frame centre-of-mass frame relative to the input (16 doubles).
 * @param inertia six doubles about the centre of mass.
 * @param output_frames output_count transforms of 16 doubles each; may be
 *        null when output_count is 0.
 * @param ordering KemoMatrixOrderingRowMajor (0); any other value column major.
 * @return null if com_frame or inertia is null, or output_count > 0 and
 *         output_frames is null.
 */
KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateRigidBody(const double* com_frame, const double* inertia,
                                                                       double mass, size_t output_count,
                                                                       const double* output_frames,
                                                                       KemoMatrixOrdering ordering);

/**
 * Creates an end effector. For KemoEndEffectorTypeCustom the given output
 * frame, mass, centre-of-mass frame and inertia are used (a null matrix keeps
 * the default: identity frames, zero inertia); the gripper types use their
 * catalogue values and ignore them.
 * @param ordering KemoMatrixOrderingRowMajor (0); any other value column major.
 * @return null for an unknown type.
 */
KEMO_API KemoRobotModelElementPtr kemoRobotModelElementCreateEndEffector(KemoEndEffectorType end_effector_type,
                                                                         const double* com_frame,
                                                                         const double* inertia, double mass,
                                                                         const double* output_frame,
                                                                         KemoMatrixOrdering ordering);

/** Destroys an element that was not added to a model. Null is ignored. */
KEMO_API void kemoRobotModelElementRelease(KemoRobotModelElementPtr element);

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
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if ik is null or no
 *         component is finite (nothing stored).
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorPosition(KemoIKPtr ik, double weight, int end_effector_index,
                                                              double x, double y, double z);

/**
 * Asks the last end effector of the model to take the orientation of the 3x3
 * rotation `matrix` (nine values, by rows for KemoMatrixOrderingRowMajor,
 * else by columns). end_effector_index is not read.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if ik or matrix is null
 *         or the matrix is not a rotation (finite, determinant 1 and
 *         orthonormal, each within 1e-5).
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorSO3(KemoIKPtr ik, double weight, int end_effector_index,
                                                         const double* matrix, KemoMatrixOrdering ordering);

/**
 * Asks the z axis of the last end effector's frame to point along (x, y, z).
 * The axis is used as given (not normalised); one that is not of unit length
 * cannot be met exactly. end_effector_index is not read.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if ik is null or any
 *         component is NaN or infinite.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorTipAxis(KemoIKPtr ik, double weight, int end_effector_index,
                                                             double x, double y, double z);

/**
 * Like kemoIKAddObjectiveEndEffectorPosition, for frame frame_index of
 * frame_type. Type and index are checked by kemoIKSolve (status KemoStatusInvalidArgument if the
 * model lacks that frame).
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if ik is null or no component is finite.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveFramePosition(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                        size_t frame_index, double x, double y, double z);

/**
 * Like kemoIKAddObjectiveEndEffectorSO3, for frame frame_index of frame_type.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if ik or matrix is null
 *         or the matrix is not a rotation.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveFrameSO3(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                   size_t frame_index, const double* matrix,
                                                   KemoMatrixOrdering ordering);

/**
 * Like kemoIKAddObjectiveEndEffectorTipAxis, for frame frame_index of
 * frame_type.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if ik is null or any
 *         component is NaN or infinite.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveFrameTipAxis(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                       size_t frame_index, double x, double y, double z);

/**
 * Adds a caller-supplied objective of num_residuals residuals. user_data is
 * passed back on every call, never read, copied or freed; it must stay valid
 * while the objective is held. Custom objectives follow every other
 * objective in the residual vector, in the order they were added.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if ik or
 *         residual_function is null or num_residuals exceeds INT32_MAX.
 */
KEMO_API KemoStatusCode kemoIKAddObjectiveCustom(KemoIKPtr ik, double weight, size_t num_residuals,
                                                 KemoIKResidualFunction residual_function, void* user_data);

/**
 * kemoIKAddConstraintRampedJointAngles with a ramp of 0.02 (radians or
 * metres, as the joint); NaN bounds are answered as there.
 */
KEMO_API KemoStatusCode kemoIKAddConstraintJointAngles(KemoIKPtr ik, double weight, size_t num_joints,
                                                       const double* min_positions, const double* max_positions);

/**
 * Soft joint limits, one pair per degree of freedom (num_joints must equal
 * the model's DoF count at solve time). An infinite or NaN bound is no bound;
 * a joint with neither bound is free. The penalty is 0 inside
 * [min + ramp, max - ramp] and rises quadratically to 5 (times the weight)
 * at the limit itself.
 * @return KemoStatusSuccess; KemoStatusInvalidArgument if ik or an array is
 *         null, num_joints exceeds INT32_MAX, some joint has two finite bounds
 *         without min < max and max - min >= 2 * ramp, or no joint has a
 *         finite bound (nothing stored).
 * NaN: a NaN bound counts as no bound, so all-NaN limits answer
 * KemoStatusInvalidArgument and a NaN beside a finite bound leaves a
 * one-sided limit. The ramp itself is not checked: a NaN ramp fails the test
 * above for every joint with two finite bounds (KemoStatusInvalidArgument);
 * with one-sided limits only, it is stored, its penalty is NaN and
 * kemoIKSolve then answers KemoStatusFailure.
 */
KEMO_API KemoStatusCode kemoIKAddConstraintRampedJointAngles(KemoIKPtr ik, double weight, size_t num_joints,
                                                             const double* min_positions, const double* max_positions,
                                                             double ramp);

/**
 * Finds joint positions that minimise the weighted objectives, starting
 * from initial_positions (one per degree of freedom of model). Once the
 * solver has converged, each rotational joint of the result is brought to
 * the equivalent angle (q + k * 2 pi) within half a turn of its start,
 * unless that angle violates the joint-angle constraint more than the
 * solved one.
 * Targets met: success requires of the position, orientation and tip-axis
 * objectives (not of joint limits or custom objectives) that the part of
 * their weighted residuals that no joint move can remove, to first order,
 * is at most 1e-5 long. Residuals that one more small move would remove
 * count as met: a loose stop on a poorly conditioned pose, a low weight,
 * or a target that joint limits or custom objectives pull away from.
 * When the solver converges with its targets unmet (a local minimum such
 * as a stretched elbow, or a target out of reach), the solve runs again
 * from up to eight other starts, each rotational joint moved by up to half
 * a turn either way from initial_positions (always the same starts for the
 * same problem), and keeps the converged point of lowest cost. All descents
 * together run at most 150 solver iterations; a descent that does not
 * converge may print a line to standard error.
 * Accuracy: the solver stops once every component of the gradient of its
 * cost is at most 1e-6. With weight 1 a position target is then met to
 * about a micrometre (tens on poorly conditioned poses); since the weight
 * enters the gradient squared, weight 10 tightens that a hundredfold.
 * @param result_positions receives one position per degree of freedom; it
 *        may be the same array as initial_positions.
 * @return KemoStatusSuccess solved (result holds the solution);
 *         KemoStatusInvalidArgument if any argument is null, there is no
 *         objective, or an objective needs a frame, end effector or DoF count
 *         the model does not have; KemoStatusFailure if the solve did not
 *         converge, its cost is not finite, or it converged with its targets
 *         unmet from every start tried. When the targets were unmet,
 *         result_positions holds the closest point found (wrapped as above),
 *         the nearest approach to a target out of reach; on any other 4, and
 *         on 1 when model and both arrays are given, it holds the initial
 *         positions; a null model leaves it untouched.
 * Threading: see KemoIKPtr. Custom residual functions run on this thread.
 */
KEMO_API KemoStatusCode kemoIKSolve(KemoIKPtr ik, KemoRobotModelPtr model, const double* initial_positions,
                                    double* result_positions);

/* ======================================================================== */
/* Robot description import                                                 */
/* ======================================================================== */

/*
 * Robot models from KRDF robot descriptions (XML, root element "robot",
 * "version" "1.0.0" to "1.6.0"). Each thread has its own import error text
 * and warning list: an import on one thread never changes what another
 * thread reads. Nothing here locks, prints or touches the network.
 *
 * Relative "include" and "mesh_path" paths resolve against a base folder:
 * the folder of the path given to kemoRobotModelImport (exactly as written;
 * a bare file name resolves against the current folder), the current
 * working folder for kemoRobotModelImportBuffer, and each included file's
 * own folder for what it includes. Absolute paths there are refused. Files
 * are read only when they are regular files of at most 16 MiB (a directory
 * or FIFO fails at once, never waits); an include of a file already being
 * read on the same include chain is refused, as are includes nested deeper
 * than 32 files, more than 256 included files in one import, element
 * lists nested deeper than 128 levels, and more elements than one file of
 * 16 MiB can hold (932067, at 18 bytes for the shortest element), however
 * often files are included. Import time and memory grow in proportion to
 * the elements built (about 1.6 KB each).
 */

/**
 * Imports the KRDF file at path into a new robot model.
 * @return the new model, owned by the caller (free it with
 *         kemoRobotModelRelease), or null on failure; then
 *         kemoRobotModelGetImportError tells why ("Could not parse XML
 *         file." when path is null or the file does not load as XML).
 * Threading: any thread; the calling thread's error text is replaced and
 * its warnings are appended to.
 */
KEMO_API KemoRobotModelPtr kemoRobotModelImport(const char* path);

/**
 * Imports a KRDF document from memory: exactly length bytes are read (no
 * terminating NUL needed); the buffer is not kept or changed.
 * @return as kemoRobotModelImport; a null buffer or length 0 gives null with
 *         "Could not parse XML file.".
 */
KEMO_API KemoRobotModelPtr kemoRobotModelImportBuffer(const char* buffer, size_t length);

/**
 * The calling thread's import error: empty after a successful import and
 * before any import. Never null. The text belongs to the library and stays
 * valid until this thread's next import or its end.
 */
KEMO_API const char* kemoRobotModelGetImportError(void);

/**
 * The number of import warnings raised on the calling thread. Warnings of all
 * imports on a thread accumulate (failed ones included) and are never
 * cleared; an enumerated value that matched only when letter case was
 * ignored raises one.
 */
KEMO_API size_t kemoRobotModelGetImportWarningCount(void);

/**
 * Warning number index (0-based) of the calling thread, or null when index is
 * not below kemoRobotModelGetImportWarningCount(). The text belongs to the
 * library and stays valid until this thread's next import or its end.
 */
KEMO_API const char* kemoRobotModelGetImportWarning(size_t index);

/* ======================================================================== */
/* Trajectories                                                             */
/* ======================================================================== */

/**
 * A trajectory of one coordinate (one joint): piecewise quintic polynomials
 * between waypoint times, continuous in position, velocity and acceleration.
 * Made by kemoTrajectoryCreateUnconstrainedQp or
 * kemoTrajectoryCreateConstantVelocity; free it with kemoTrajectoryRelease.
 * Threading: kemoTrajectoryGetState remembers the last segment it sampled and
 * kemoTrajectoryRescale rewrites the trajectory, so one trajectory must be
 * used by one thread at a time; different trajectories are independent.
 */
typedef struct KemoTrajectory_* KemoTrajectoryPtr;

/**
 * Builds the minimum-jerk trajectory through n waypoints: the free values
 * (NaN entries) are chosen so that the integral of the squared jerk (third
 * derivative) over the whole trajectory is as small as possible.
 * @param n number of waypoints, at least 2.
 * @param positions n positions; NaN leaves a position free. Must not be null.
 * @param velocities n velocities, NaN = free; null means 0 at the first and
 *        last waypoint and free in between.
 * @param accelerations n accelerations, as velocities.
 * @param times n waypoint times in seconds: finite, strictly increasing,
 *        consecutive times at least 1e-15 apart. Only differences matter;
 *        times[0] need not be 0.
 * @return a new trajectory, or null when an array the call needs is null,
 *         the times are unusable, a value is infinite, no position is fixed
 *         (the level of the move would be open), the system of free values
 *         does not factorise, or the result would not be finite.
 *         The caller owns the result. n above 20 000 000 is refused.
 */
KEMO_API KemoTrajectoryPtr kemoTrajectoryCreateUnconstrainedQp(size_t n, const double* positions,
                                                               const double* velocities,
                                                               const double* accelerations, const double* times);

/**
 * Builds a move from start_position to end_position that ramps from
 * (start_velocity, start_acceleration) to a constant cruise speed over
 * start_ramp_time seconds, cruises for cruise_time seconds and ramps down to
 * (end_velocity, end_acceleration) over end_ramp_time seconds. Each ramp is a
 * minimum-jerk segment whose end position the solve places; the cruise speed
 * is the one that makes ramps and cruise cover the distance exactly.
 * A start_ramp_time below 1e-15 (or negative) means no start ramp: the move
 * starts at the cruise speed and start_velocity and start_acceleration are
 * not used. A cruise_time below 1e-15 gives a single segment of duration
 * start_ramp_time + end_ramp_time between the start and end values.
 * @return a new trajectory starting at time 0, or null when any argument is
 *         NaN or infinite, end_ramp_time is below 1e-15 or cruise_time is
 *         negative. The caller owns the result.
 */
KEMO_API KemoTrajectoryPtr kemoTrajectoryCreateConstantVelocity(double start_position, double end_position,
                                                                double start_ramp_time, double cruise_time,
                                                                double end_ramp_time, double start_velocity,
                                                                double end_velocity, double start_acceleration,
                                                                double end_acceleration);

/**
 * The cruise time for which kemoTrajectoryCreateConstantVelocity with the
 * same arguments cruises at cruise_speed (in the direction of the move, so
 * the speed is given as a positive number either way).
 * @return the cruise time in seconds; 0 when the ramps alone already cover
 *         the distance; -1 when any argument is NaN or infinite,
 *         end_ramp_time is below 1e-15 or cruise_speed is below 1e-6.
 * Threading: a pure function; any thread.
 */
KEMO_API double kemoTrajectoryGetConstantVelocitySegmentTime(double start_position, double end_position,
                                                             double cruise_speed, double start_ramp_time,
                                                             double end_ramp_time, double start_velocity,
                                                             double end_velocity, double start_acceleration,
                                                             double end_acceleration);

/** Frees a trajectory. A null handle does nothing. */
KEMO_API void kemoTrajectoryRelease(KemoTrajectoryPtr trajectory);

/** The trajectory's duration in seconds (last time minus first); NaN for a null handle. */
KEMO_API double kemoTrajectoryGetDuration(KemoTrajectoryPtr trajectory);

/**
 * Samples the trajectory at `time` (seconds, on the scale of the times it was
 * made with). A time before the start gives the first state, after the end
 * the last state. Remembers the segment found, so sampling forward in small
 * steps is cheap.
 * @return 0 with all three outputs written; 1 if the handle or an output
 *         pointer is null (nothing written).
 */
KEMO_API KemoStatusCode kemoTrajectoryGetState(KemoTrajectoryPtr trajectory, double time, double* position,
                                               double* velocity, double* acceleration);

/**
 * The largest absolute velocity over the whole trajectory, found exactly at
 * the roots of the acceleration.
 * @return 0 with *max_velocity written; 1 if the handle or the output is
 *         null; 4 if no value could be found.
 */
KEMO_API KemoStatusCode kemoTrajectoryGetMaxVelocity(KemoTrajectoryPtr trajectory, double* max_velocity);

/**
 * The largest absolute acceleration over the whole trajectory, found exactly
 * at the roots of the jerk.
 * @return 0 with *max_acceleration written; 1 if the handle or the output is
 *         null; 4 if no value could be found.
 */
KEMO_API KemoStatusCode kemoTrajectoryGetMaxAcceleration(KemoTrajectoryPtr trajectory, double* max_acceleration);

/**
 * The smallest and largest position over the whole trajectory.
 * @return 0 with both written; 1 if the handle or an output is null; 4 if no
 *         value could be found (both outputs NaN).
 */
KEMO_API KemoStatusCode kemoTrajectoryGetMinMaxPosition(KemoTrajectoryPtr trajectory, double* min_position,
                                                        double* max_position);

/**
 * Stretches the trajectory in time by `factor`: every time (the first one
 * too) is multiplied by it, so the duration is multiplied by factor, the
 * same positions are passed at the scaled times, velocities are divided by
 * factor and accelerations by factor squared.
 * @return 0; 1 if the handle is null, the factor is NaN, infinite or not
 *         positive, or the scaled trajectory would not be finite (times or
 *         coefficients overflow, or two times would meet). On 1 the
 *         trajectory is unchanged.
 */
KEMO_API KemoStatusCode kemoTrajectoryRescale(KemoTrajectoryPtr trajectory, double factor);

/** Options of kemoEstimateSegmentTimes. */
typedef struct KemoSegmentTimesOptions {
  /**
   * 0: for a distance d, limits v and a, time 2d/v * (1 + factor * (v/a) *
   * exp(-2d/v)), which gives short moves extra time to accelerate.
   * 1: the time of a trapezoidal velocity profile (accelerate at a, cruise
   * at v, decelerate at a), or of the triangular one when the distance is too
   * short to reach v.
   */
  int32_t method;
  /** The stretch factor of method 0; not used by method 1. */
  double factor;
} KemoSegmentTimesOptions;

/**
 * Estimates a duration for each segment of a multi-joint waypoint list: the
 * time the slowest joint needs under its limits, at least min_segment_time.
 * @param positions num_joints rows of num_waypoints positions, row-major:
 *        joint j at waypoint i is positions[j * num_waypoints + i].
 * @param max_velocities, max_accelerations num_joints limits each, positive.
 * @param segment_times receives num_waypoints - 1 durations in seconds.
 * @param min_segment_time the smallest duration written.
 * @param options method and factor (see KemoSegmentTimesOptions).
 * @return 0; 1 if a pointer is null, a position is NaN or infinite, or the
 *         method is neither 0 nor 1; 5 if num_joints is 0, num_waypoints is
 *         below 2 (or the table would not fit in memory), or a limit is not
 *         a positive finite number. Nothing is written unless the result
 *         is 0.
 * Threading: a pure function of its arguments; any thread.
 */
KEMO_API KemoStatusCode kemoEstimateSegmentTimes(const double* positions, const double* max_velocities,
                                                 const double* max_accelerations, size_t num_joints,
                                                 size_t num_waypoints, double* segment_times,
                                                 double min_segment_time, const KemoSegmentTimesOptions* options);

/* ======================================================================== */
/* Runtime component: thread handle and error demonstrations                */
/* ======================================================================== */

/*
 * Part of the numerical code runs in the library's runtime component, whose
 * entry points take the calling thread's runtime handle first. The two
 * demonstration entries below show a client program how an error raised
 * inside the runtime component behaves at the C boundary: one catches it and
 * reports it, the other lets it escape, which ends the process. They serve
 * trying out and testing that behaviour; the library never calls them, and a
 * program that only drives modules and robot models never needs them.
 *
 * Example (one thread; the report of kind 1 goes to standard output):
 *
 *   KemoRuntimeThreadPtr thread = kemoRuntimeGetCurrentThread();
 *   int32_t result = kemo_demo_catch_exception(thread, 1);  (result is -1)
 *   result = kemo_demo_catch_exception(thread, 0);          (result is 0)
 */

/** One thread's attachment to the runtime component. */
typedef struct KemoRuntimeThread_* KemoRuntimeThreadPtr;

/**
 * The calling thread's runtime handle, for the entries below. The first call
 * on a thread attaches it to the runtime component (creating the component
 * on the first call of the process); later calls on the same thread return
 * the same handle. The handle belongs to this thread only: another thread
 * must ask for its own, and entries refuse a handle of another thread. It is
 * given back automatically when the thread exits; there is nothing to
 * release.
 * @return the handle; null only when the runtime component could not be set
 *         up (then every entry refuses it).
 * Threading: any thread.
 */
KEMO_API KemoRuntimeThreadPtr kemoRuntimeGetCurrentThread(void);

/**
 * Provokes an error inside the runtime component, catches it and prints its
 * full report (type and message on the first line, then the call stack, one
 * frame a line, then any error that caused it) on standard output.
 * @param thread the calling thread's handle from kemoRuntimeGetCurrentThread.
 * @param kind 0: nothing happens. 1: an illegal-state error "Requested
 *        illegal state exception". 2: a recursion until the runtime
 *        component finds the thread's stack nearly exhausted (checked with a
 *        safe margin, so the process is never at risk). 3: allocation of
 *        arrays of about 4 GiB each until the runtime component's memory
 *        budget (2 GiB) is exhausted; the budget is reached before any memory
 *        is taken from the system. Any other value: an invalid-argument
 *        error "Requested unknown exception type".
 * @return 0 for kind 0; -1 after any error, the process staying usable; -1
 *         (with the line "Invalid runtime thread handle" on standard error)
 *         when thread is null or not the calling thread's handle.
 * Threading: any thread, each with its own handle.
 */
KEMO_API int32_t kemo_demo_catch_exception(KemoRuntimeThreadPtr thread, int32_t kind);

/**
 * As kemo_demo_catch_exception, but the error is not caught: for every kind
 * other than 0 the runtime component writes a report beginning
 * "Unhandled exception: " to standard error and ends the process with exit
 * status 99; the call does not return.
 * @return 0 for kind 0; -1 (with the line "Invalid runtime thread handle" on
 *         standard error, the process going on) when thread is null or not
 *         the calling thread's handle.
 */
KEMO_API int32_t kemo_demo_uncaught_exception(KemoRuntimeThreadPtr thread, int32_t kind);

/* ======================================================================== */
/* Library shutdown                                                         */
/* ======================================================================== */

/**
 * Releases what the protocol-buffer runtime holds. Meant as the very last
 * call of a program: no lookup, group, log file or message may be used
 * afterwards. Calling it more than once is harmless.
 */
KEMO_API void kemoCleanup(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KEMO_H */
