#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kemo.h"

namespace kemo::messages {

constexpr std::size_t kFieldKindCount = KEMO_FIELD_KIND_COUNT;

// How the flat numbered-float and IO pin arrays of commands and feedback are
// cut into groups and banks. Clients read these through the metadata, so they
// live for the library's lifetime.
inline constexpr uint32_t kNumberedFloatGroupCount = 1;
inline constexpr uint32_t kNumberedFloatRelativeOffsets[kNumberedFloatGroupCount] = {0};
inline constexpr uint32_t kNumberedFloatSizes[kNumberedFloatGroupCount] = {9};
inline constexpr uint32_t kIoBankCount = 6;
inline constexpr uint32_t kIoPinsPerBank = 8;  // every bank has as many pins
inline constexpr uint32_t kIoRelativeOffsets[kIoBankCount] = {0, 8, 16, 24, 32, 40};
inline constexpr uint32_t kIoSizes[kIoBankCount] = {kIoPinsPerBank, kIoPinsPerBank, kIoPinsPerBank,
                                                    kIoPinsPerBank, kIoPinsPerBank, kIoPinsPerBank};
inline constexpr uint32_t kNumberedFloatValues = 9;  // sum of kNumberedFloatSizes
inline constexpr uint32_t kIoPinCells = 48;          // sum of kIoSizes

// The shape of one record type: slots per kind and where each kind's presence
// bits start. The bit numbering is part of the C interface (clients compute
// absolute bit numbers from it), so it is derived once, here, from the counts.
struct FieldLayout {
  std::array<uint32_t, kFieldKindCount> counts{};
  std::array<uint32_t, kFieldKindCount> first_bits{};
  uint32_t message_bits = 0;

  constexpr uint32_t count(KemoFieldKind kind) const { return counts[kind]; }
  constexpr uint32_t firstBit(KemoFieldKind kind) const { return first_bits[kind]; }
  constexpr uint32_t presenceWords() const { return (message_bits + 31) / 32; }
  // Array elements (and presence bits) of a kind: one per slot, except that a
  // numbered-float count is in groups and an IO count is in banks.
  static constexpr uint32_t elements(KemoFieldKind kind, uint32_t count) {
    if (kind == KemoFieldKindNumberedFloat) {
      return count == 0 ? 0 : kNumberedFloatValues;
    }
    if (kind == KemoFieldKindIoPin) {
      return count == 0 ? 0 : kIoPinCells;
    }
    return count;
  }
  constexpr uint32_t elements(KemoFieldKind kind) const { return elements(kind, counts[kind]); }
};

// Lays the kinds out in KemoFieldKind order; a kind with no slot reports
// first bit 0.
constexpr FieldLayout makeFieldLayout(std::array<uint32_t, kFieldKindCount> counts) {
  FieldLayout layout;
  layout.counts = counts;
  uint32_t next = 0;
  for (std::size_t k = 0; k < kFieldKindCount; ++k) {
    const auto kind = static_cast<KemoFieldKind>(k);
    const uint32_t n = FieldLayout::elements(kind, counts[k]);
    layout.first_bits[k] = n == 0 ? 0 : next;
    next += n;
  }
  layout.message_bits = next;
  return layout;
}

//                                               Flt HRA V3  Q  U64 Enm Bool NF IO Led Str Flag
inline constexpr FieldLayout kCommandLayout = makeFieldLayout({59, 3, 2, 0, 2, 4, 4, 1, 6, 1, 11, 5});
inline constexpr FieldLayout kFeedbackLayout = makeFieldLayout({32, 3, 5, 2, 7, 9, 0, 1, 6, 1, 0, 0});
inline constexpr FieldLayout kInfoLayout = makeFieldLayout({52, 2, 0, 0, 5, 5, 4, 0, 0, 1, 17, 1});

static_assert(kCommandLayout.message_bits == 148 && kCommandLayout.presenceWords() == 5);
static_assert(kFeedbackLayout.message_bits == 116 && kFeedbackLayout.presenceWords() == 4);
static_assert(kInfoLayout.message_bits == 87 && kInfoLayout.presenceWords() == 3);

}  // namespace kemo::messages
