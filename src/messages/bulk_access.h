#pragma once

// The loops behind the quv* exports: one slot of many records at once,
// through an array of references. By contract nothing is checked (the caller
// passes `count` valid references and values and in-range indices), and
// nothing allocates or throws.

#include <cstdint>
#include <cstring>

#include "kemo.h"
#include "messages/field_layout.h"
#include "messages/high_res_angle.h"
#include "messages/presence_bits.h"

namespace kemo::messages {

// Element number of a pin cell within the IO array, and of a numbered float
// within its array.
inline uint32_t ioCell(uint32_t pin, uint32_t bank) noexcept {
  return kIoRelativeOffsets[bank] + pin;
}
inline uint32_t numberedFloatElement(uint32_t index, uint32_t group) noexcept {
  return kNumberedFloatRelativeOffsets[group] + index;
}

// For each module: store(refs[i], values[i]) and raise `bit`. A null value
// array only clears `bit`, leaving the stored values alone.
template <class T, class Store>
void setEach(const KemoMessageReference* refs, const T* values, uint32_t count, uint32_t bit, Store store) noexcept {
  if (values == nullptr) {
    for (uint32_t i = 0; i < count; ++i) {
      clearPresenceBit(refs[i].message_bitfield, bit);
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    store(refs[i], values[i]);
    setPresenceBit(refs[i].message_bitfield, bit);
  }
}

// Plain slots: (refs[i].*array)[element] = values[i].
template <class T>
void setSlot(const KemoMessageReference* refs, const T* values, uint32_t count, T* KemoMessageReference::*array,
             uint32_t element, uint32_t bit) noexcept {
  setEach(refs, values, count, bit,
          [array, element](const KemoMessageReference& ref, const T& value) { (ref.*array)[element] = value; });
}

// A presence bit per module, as 0 or 1.
inline void getBit(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t bit) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = testPresenceBit(refs[i].message_bitfield, bit) ? 1 : 0;
  }
}

// Flags have no storage: the value is the bit. A null array clears it.
inline void setFlag(const KemoMessageReference* refs, const uint8_t* values, uint32_t count, uint32_t bit) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    if (values != nullptr && values[i] != 0) {
      setPresenceBit(refs[i].message_bitfield, bit);
    } else {
      clearPresenceBit(refs[i].message_bitfield, bit);
    }
  }
}

inline void getHighResAngle(double* out, const KemoMessageReference* refs, uint32_t count, uint32_t field) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = joinRadians(refs[i].high_res_angle_fields[field]);
  }
}

inline void setHighResAngle(const KemoMessageReference* refs, const double* values, uint32_t count, uint32_t field,
                            uint32_t bit) noexcept {
  setEach(refs, values, count, bit, [field](const KemoMessageReference& ref, double radians) {
    ref.high_res_angle_fields[field] = splitRadians(radians);
  });
}

// A float lives in the first four bytes of a pin cell's value; the other four
// keep whatever they held, so it is moved bytewise rather than through the
// union.
inline float pinFloat(const KemoIoPinValue& cell) noexcept {
  float value;
  std::memcpy(&value, &cell.value, sizeof value);
  return value;
}
inline void storePinFloat(KemoIoPinValue& cell, float value) noexcept {
  std::memcpy(&cell.value, &value, sizeof value);
  cell.type = KemoIoPinTypeFloat;
}

inline void getIoPin(KemoIoPinValue* out, const KemoMessageReference* refs, uint32_t count, uint32_t cell) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = refs[i].io_fields[cell];
  }
}

inline void getIoPinFloat(float* out, const KemoMessageReference* refs, uint32_t count, uint32_t cell) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    const KemoIoPinValue& v = refs[i].io_fields[cell];
    out[i] = v.type == KemoIoPinTypeFloat ? pinFloat(v) : 0.0f;
  }
}

inline void getIoPinInt(int64_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t cell) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    const KemoIoPinValue& v = refs[i].io_fields[cell];
    out[i] = v.type == KemoIoPinTypeInt ? v.value.int_value : 0;
  }
}

// 1 when the cell is present and holds a value of `type`.
inline void hasIoPinOfType(uint8_t* out, const KemoMessageReference* refs, uint32_t count, uint32_t cell,
                           uint32_t bit, int32_t type) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = (testPresenceBit(refs[i].message_bitfield, bit) && refs[i].io_fields[cell].type == type) ? 1 : 0;
  }
}

inline void setIoPinFloat(const KemoMessageReference* refs, const float* values, uint32_t count, uint32_t cell,
                          uint32_t bit) noexcept {
  setEach(refs, values, count, bit,
          [cell](const KemoMessageReference& ref, float value) { storePinFloat(ref.io_fields[cell], value); });
}

inline void setIoPinInt(const KemoMessageReference* refs, const int64_t* values, uint32_t count, uint32_t cell,
                        uint32_t bit) noexcept {
  setEach(refs, values, count, bit, [cell](const KemoMessageReference& ref, int64_t value) {
    ref.io_fields[cell].value.int_value = value;
    ref.io_fields[cell].type = KemoIoPinTypeInt;
  });
}

inline void getNumberedFloat(float* out, const KemoMessageReference* refs, uint32_t count, uint32_t element) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = refs[i].numbered_float_fields[element];
  }
}

}  // namespace kemo::messages
