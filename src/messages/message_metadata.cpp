/*
 * Describes the record types to clients in two ways: metadata gives the shape that records of one
 * type share, while a reference gives the array addresses of one particular record. The shape is
 * taken from the type's kLayout, the same constant that sizes its arrays, so the two agree.
 * References copy no values and point into the record itself, so they are valid only while it
 * lives.
 */
#include "messages/message_metadata.h"

#include <algorithm>

namespace kemo::messages {

namespace {

struct GroupTables {
  const uint32_t* numbered_float_offsets;
  const uint32_t* numbered_float_sizes;
  const uint32_t* io_offsets;
  const uint32_t* io_sizes;
};

constexpr GroupTables kCommandFeedbackTables{kNumberedFloatRelativeOffsets, kNumberedFloatSizes,
                                             kIoRelativeOffsets, kIoSizes};
constexpr GroupTables kNoTables{nullptr, nullptr, nullptr, nullptr};

void fillMetadata(const FieldLayout& layout, const GroupTables& tables, KemoMessageMetadata& metadata) noexcept {
  std::copy(layout.counts.begin(), layout.counts.end(), metadata.field_counts);
  // For Command, the 59 floats take bits 0 to 58 and HighResAngle starts at bit 59, so its element
  // 2 is bit 61: word 1, position 29.
  std::copy(layout.first_bits.begin(), layout.first_bits.end(), metadata.field_bit_offsets);
  // Only pointers are stored from here on; the tables are constants with static storage, so they
  // outlast this call.
  metadata.numbered_float_relative_offsets = tables.numbered_float_offsets;
  metadata.numbered_float_sizes = tables.numbered_float_sizes;
  metadata.io_relative_offsets = tables.io_offsets;
  metadata.io_sizes = tables.io_sizes;
  metadata.message_bits = layout.message_bits;
}

}  // namespace

void fillCommandMetadata(KemoMessageMetadata& metadata) noexcept {
  fillMetadata(Command::kLayout, kCommandFeedbackTables, metadata);
}

void fillFeedbackMetadata(KemoMessageMetadata& metadata) noexcept {
  fillMetadata(Feedback::kLayout, kCommandFeedbackTables, metadata);
}

void fillInfoMetadata(KemoMessageMetadata& metadata) noexcept {
  fillMetadata(Info::kLayout, kNoTables, metadata);
}

// Field order of KemoMessageReference: presence words, Float, HighResAngle,
// Vector3f, Quaternionf, UInt64, Enum, Bool, NumberedFloat, IoPin, Led, null.
KemoMessageReference referenceTo(Command& c) noexcept {
  // The initialisers are positional: a null must hold the place of a missing kind, or the later
  // pointers would shift.
  return {c.message_bitfield, c.float_fields,          c.high_res_angle_fields, c.vector3f_fields,
          nullptr,            c.uint64_fields,         c.enum_fields,           c.bool_fields,
          c.numbered_float_fields, c.io_fields,        c.led_fields,            nullptr};
}

KemoMessageReference referenceTo(Feedback& f) noexcept {
  return {f.message_bitfield, f.float_fields,          f.high_res_angle_fields, f.vector3f_fields,
          f.quaternionf_fields, f.uint64_fields,       f.enum_fields,           nullptr,
          f.numbered_float_fields, f.io_fields,        f.led_fields,            nullptr};
}

KemoMessageReference referenceTo(Info& i) noexcept {
  return {i.message_bitfield, i.float_fields, i.high_res_angle_fields, nullptr,
          nullptr,            i.uint64_fields, i.enum_fields,          i.bool_fields,
          nullptr,            nullptr,         i.led_fields,           nullptr};
}

}  // namespace kemo::messages
