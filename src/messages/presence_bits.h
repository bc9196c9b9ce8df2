#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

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

}  // namespace kemo::messages
