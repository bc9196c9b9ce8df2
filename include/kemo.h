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
 * `length`, 0 if the value is present and 3 if not (a presence test that
 * writes nothing); then the text out-parameter rule of this header.
 */

/**
 * Command string `field` (0-10, KemoCommandStringField).
 * @return 3 if field is outside 0-10 or the string is not present; 0 if
 *         length is null and the string is present; otherwise 0 or 2 by the
 *         text out-parameter rule.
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
 * @return 5 if pin is not 1-8 (checked first); 3 if bank is not 0-5 or no
 *         label is stored; 0 if length is null and the label exists;
 *         otherwise 0 or 2 by the text out-parameter rule.
 */
KEMO_API KemoStatusCode kemoCommandGetIoLabelString(KemoCommandPtr command, int32_t bank, size_t pin, char* buffer, size_t* length);
/** As kemoCommandGetIoLabelString, on the info's labels. */
KEMO_API KemoStatusCode kemoInfoGetIoLabelString(KemoInfoPtr info, int32_t bank, size_t pin, char* buffer, size_t* length);
/**
 * Stores or removes the IO label of (bank, pin).
 * With buffer and length both non-null the label becomes the *length bytes at
 * buffer (inserted or replaced); otherwise it is removed if present. A bank
 * outside 0-5 stores and removes nothing.
 * @return 5 if pin is not 1-8; 4 if the label could not be stored (out of
 *         memory); otherwise 0.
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
 * @return 1 if the sizes differ (nothing copied); 4 if memory ran out part
 *         way (records before the failing one are copied); otherwise 0.
 */
KEMO_API KemoStatusCode kemoGroupCommandCopy(KemoGroupCommandPtr destination, KemoGroupCommandPtr source);
KEMO_API KemoStatusCode kemoGroupFeedbackCopy(KemoGroupFeedbackPtr destination, KemoGroupFeedbackPtr source);
KEMO_API KemoStatusCode kemoGroupInfoCopy(KemoGroupInfoPtr destination, KemoGroupInfoPtr source);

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
