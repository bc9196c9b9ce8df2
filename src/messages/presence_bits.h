#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>

#include "kemo.h"

namespace kemo::messages {

// Presence bit b lives in word b / 32 at position b % 32 (LSB first).
inline bool testPresenceBit(const uint32_t* words, uint32_t bit) {
  return ((words[bit >> 5] >> (bit & 31u)) & 1u) != 0;
}
inline void setPresenceBit(uint32_t* words, uint32_t bit) {
  words[bit >> 5] |= 1u << (bit & 31u);
}
inline void clearPresenceBit(uint32_t* words, uint32_t bit) {
  words[bit >> 5] &= ~(1u << (bit & 31u));
}

// Slot-level presence for any record type (Command, Feedback, Info): a slot
// is its kind plus the element index within the kind's array.
template <class Record>
bool isPresent(const Record& record, KemoFieldKind kind, uint32_t index) {
  return testPresenceBit(record.message_bitfield, Record::kLayout.firstBit(kind) + index);
}
template <class Record>
void markPresent(Record& record, KemoFieldKind kind, uint32_t index) {
  setPresenceBit(record.message_bitfield, Record::kLayout.firstBit(kind) + index);
}
template <class Record>
void markAbsent(Record& record, KemoFieldKind kind, uint32_t index) {
  clearPresenceBit(record.message_bitfield, Record::kLayout.firstBit(kind) + index);
}
// Clears every presence bit; values stay behind the clear bits.
template <class Record>
void clearPresence(Record& record) {
  std::fill(std::begin(record.message_bitfield), std::end(record.message_bitfield), 0u);
}
template <class Record>
bool anyPresent(const Record& record) {
  return std::any_of(std::begin(record.message_bitfield), std::end(record.message_bitfield),
                     [](uint32_t word) { return word != 0; });
}

// The array of a record's values of kind `Kind` (kinds the record has).
template <KemoFieldKind Kind, class Record>
auto& slotValues(Record& record) {
  if constexpr (Kind == KemoFieldKindFloat) {
    return record.float_fields;
  } else if constexpr (Kind == KemoFieldKindHighResAngle) {
    return record.high_res_angle_fields;
  } else if constexpr (Kind == KemoFieldKindVector3f) {
    return record.vector3f_fields;
  } else if constexpr (Kind == KemoFieldKindQuaternionf) {
    return record.quaternionf_fields;
  } else if constexpr (Kind == KemoFieldKindUInt64) {
    return record.uint64_fields;
  } else if constexpr (Kind == KemoFieldKindEnum) {
    return record.enum_fields;
  } else if constexpr (Kind == KemoFieldKindBool) {
    return record.bool_fields;
  } else if constexpr (Kind == KemoFieldKindNumberedFloat) {
    return record.numbered_float_fields;
  } else if constexpr (Kind == KemoFieldKindIoPin) {
    return record.io_fields;
  } else {
    static_assert(Kind == KemoFieldKindLed, "a kind with one value array");
    return record.led_fields;
  }
}

template <KemoFieldKind Kind, class Record>
using SlotValue = std::remove_reference_t<decltype(slotValues<Kind>(std::declval<Record&>())[0])>;

// Writes a slot and its presence bit together, so the two never disagree: a
// value is stored and the slot marked present; no value stores `cleared`
// (what an absent slot of this kind holds, e.g. NaN) and marks it absent.
template <KemoFieldKind Kind, class Record>
void storeOrClear(Record& record, uint32_t index, const std::optional<SlotValue<Kind, Record>>& value,
                  const SlotValue<Kind, Record>& cleared) {
  if (value) {
    slotValues<Kind>(record)[index] = *value;
    markPresent(record, Kind, index);
  } else {
    slotValues<Kind>(record)[index] = cleared;
    markAbsent(record, Kind, index);
  }
}

// The slot's value when it is present.
template <KemoFieldKind Kind, class Record>
std::optional<SlotValue<Kind, Record>> presentValue(const Record& record, uint32_t index) {
  if (!isPresent(record, Kind, index)) {
    return std::nullopt;
  }
  return slotValues<Kind>(record)[index];
}

}  // namespace kemo::messages
