// C interface: the quv* bulk accessors. Each one picks the record type's
// presence bit and array and hands over to the loops in bulk_access.h; by
// contract nothing is checked here, and nothing can throw.
#include "api_guard.h"
#include "kemo.h"
#include "messages/bulk_access.h"
#include "messages/field_layout.h"

using namespace kemo::messages;
using Ref = KemoMessageReference;

namespace {

// Turns a field number that counts within one kind into a presence bit of the whole record. If a
// kind started at bit 40, its field 3 would be bit 43. The callers add the field without a range
// check, so too large a number lands on a bit of another kind or past the end.
constexpr uint32_t first(const FieldLayout& layout, KemoFieldKind kind) {
  return layout.firstBit(kind);
}

// Presence bit of a command or feedback pin cell.
uint32_t ioBit(const FieldLayout& layout, uint32_t cell) {
  // The cell number serves both as the element of io_fields and as the offset of its presence bit,
  // which keeps the two in step: cell 5 is element 5 and bit first + 5.
  return first(layout, KemoFieldKindIoPin) + cell;
}

// Float and integer pins share one cell and one presence bit, so the bit alone cannot say which
// kind was stored. That is why the wanted type goes along with both.
void hasIoPin(uint8_t* out, const Ref* refs, uint32_t count, const FieldLayout& layout, uint32_t pin, uint32_t bank,
              KemoIoPinType type) {
  const uint32_t cell = ioCell(pin, bank);
  hasIoPinOfType(out, refs, count, cell, ioBit(layout, cell), type);
}

}  // namespace

extern "C" {

// ---- command getters -------------------------------------------------------

KEMO_API void quvCommandGetFlag(uint8_t* out, const Ref* refs, uint32_t count, uint32_t field) {
  // A flag has no value array: its presence bit is its value. The Ref type is the same for
  // commands, feedback and infos, so the compiler cannot catch a mix-up; refs passed to a
  // quvCommand function must come from kemoCommandGetReference, or the bit is looked up by the
  // wrong layout.
  kemo::api::guard([&] { getBit(out, refs, count, first(kCommandLayout, KemoFieldKindFlag) + field); });
}

KEMO_API void quvCommandGetHighResAngle(double* out, const Ref* refs, uint32_t count, uint32_t field) {
  // No presence bit is handed over here, unlike in the setter. Ask quvCommandHasField when it
  // matters whether the angle was set.
  kemo::api::guard([&] { getHighResAngle(out, refs, count, field); });
}

KEMO_API void quvCommandGetIoPin(KemoIoPinValue* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  // Pin and bank are folded into one cell number. Both are plain uint32_t, so swapping them
  // compiles and addresses a different cell.
  kemo::api::guard([&] { getIoPin(out, refs, count, ioCell(pin, bank)); });
}

KEMO_API void quvCommandGetIoPinFloat(float* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  kemo::api::guard([&] { getIoPinFloat(out, refs, count, ioCell(pin, bank)); });
}

KEMO_API void quvCommandGetIoPinInt(int64_t* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  kemo::api::guard([&] { getIoPinInt(out, refs, count, ioCell(pin, bank)); });
}

KEMO_API void quvCommandGetNumberedFloat(float* out, const Ref* refs, uint32_t count, uint32_t index,
                                         uint32_t group) {
  // Index and group are folded into one element number, the same one that
  // quvCommandSetNumberedFloat writes.
  kemo::api::guard([&] { getNumberedFloat(out, refs, count, numberedFloatElement(index, group)); });
}

KEMO_API void quvCommandHasField(uint8_t* out, const Ref* refs, uint32_t count, uint32_t field) {
  // Here field is already a bit number over the whole record and gets no offset, while
  // quvCommandGetFlag counts from the first flag. If flags began at bit 100, flag 2 would be field
  // 102 here and field 2 there.
  kemo::api::guard([&] { getBit(out, refs, count, field); });
}

KEMO_API void quvCommandHasIoPinFloat(uint8_t* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  kemo::api::guard([&] { hasIoPin(out, refs, count, kCommandLayout, pin, bank, KemoIoPinTypeFloat); });
}

KEMO_API void quvCommandHasIoPinInt(uint8_t* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  kemo::api::guard([&] { hasIoPin(out, refs, count, kCommandLayout, pin, bank, KemoIoPinTypeInt); });
}

// ---- command setters -------------------------------------------------------

KEMO_API void quvCommandSetBool(const Ref* refs, const uint8_t* values, uint32_t count, uint32_t field) {
  // The pattern of the plain setters: the member pointer names the array, field is the element in
  // it, and the last argument is the matching presence bit. Array and kind must belong together,
  // or the value is stored in one field while another is marked as present.
  kemo::api::guard([&] {
    setSlot(refs, values, count, &Ref::bool_fields, field, first(kCommandLayout, KemoFieldKindBool) + field);
  });
}

KEMO_API void quvCommandSetEnum(const Ref* refs, const int32_t* values, uint32_t count, uint32_t field) {
  kemo::api::guard([&] {
    setSlot(refs, values, count, &Ref::enum_fields, field, first(kCommandLayout, KemoFieldKindEnum) + field);
  });
}

KEMO_API void quvCommandSetFlag(const Ref* refs, const uint8_t* values, uint32_t count, uint32_t field) {
  // The values go straight to the presence bit, so there is no member pointer and no element
  // number.
  kemo::api::guard([&] { setFlag(refs, values, count, first(kCommandLayout, KemoFieldKindFlag) + field); });
}

KEMO_API void quvCommandSetFloat(const Ref* refs, const float* values, uint32_t count, uint32_t field) {
  kemo::api::guard([&] {
    setSlot(refs, values, count, &Ref::float_fields, field, first(kCommandLayout, KemoFieldKindFloat) + field);
  });
}

KEMO_API void quvCommandSetHighResAngle(const Ref* refs, const double* values, uint32_t count, uint32_t field) {
  kemo::api::guard([&] {
    setHighResAngle(refs, values, count, field, first(kCommandLayout, KemoFieldKindHighResAngle) + field);
  });
}

KEMO_API void quvCommandSetIoPin(const Ref* refs, const KemoIoPinValue* values, uint32_t count, uint32_t pin,
                                 uint32_t bank) {
  // A KemoIoPinValue already has the element type of io_fields, so the generic slot loop can store
  // it. The float and integer variants below take other types and need loops of their own.
  kemo::api::guard([&] {
    const uint32_t cell = ioCell(pin, bank);
    setSlot(refs, values, count, &Ref::io_fields, cell, ioBit(kCommandLayout, cell));
  });
}

KEMO_API void quvCommandSetIoPinFloat(const Ref* refs, const float* values, uint32_t count, uint32_t pin,
                                      uint32_t bank) {
  kemo::api::guard([&] {
    const uint32_t cell = ioCell(pin, bank);
    setIoPinFloat(refs, values, count, cell, ioBit(kCommandLayout, cell));
  });
}

KEMO_API void quvCommandSetIoPinInt(const Ref* refs, const int64_t* values, uint32_t count, uint32_t pin,
                                    uint32_t bank) {
  kemo::api::guard([&] {
    const uint32_t cell = ioCell(pin, bank);
    setIoPinInt(refs, values, count, cell, ioBit(kCommandLayout, cell));
  });
}

KEMO_API void quvCommandSetLed(const Ref* refs, const KemoLedColor* values, uint32_t count, uint32_t field) {
  kemo::api::guard([&] {
    setSlot(refs, values, count, &Ref::led_fields, field, first(kCommandLayout, KemoFieldKindLed) + field);
  });
}

KEMO_API void quvCommandSetNumberedFloat(const Ref* refs, const float* values, uint32_t count, uint32_t index,
                                         uint32_t group) {
  kemo::api::guard([&] {
    // Computed once and used twice, as array element and as bit offset, so the two cannot drift
    // apart.
    const uint32_t element = numberedFloatElement(index, group);
    setSlot(refs, values, count, &Ref::numbered_float_fields, element,
            first(kCommandLayout, KemoFieldKindNumberedFloat) + element);
  });
}

KEMO_API void quvCommandSetUInt64(const Ref* refs, const uint64_t* values, uint32_t count, uint32_t field) {
  kemo::api::guard([&] {
    setSlot(refs, values, count, &Ref::uint64_fields, field, first(kCommandLayout, KemoFieldKindUInt64) + field);
  });
}

KEMO_API void quvCommandSetVector3f(const Ref* refs, const KemoVector3f* values, uint32_t count, uint32_t field) {
  kemo::api::guard([&] {
    setSlot(refs, values, count, &Ref::vector3f_fields, field, first(kCommandLayout, KemoFieldKindVector3f) + field);
  });
}

// ---- feedback ----------------------------------------------------------------

KEMO_API void quvFeedbackGetHighResAngle(double* out, const Ref* refs, uint32_t count, uint32_t field) {
  // Getters that need no presence bit take no layout, which is why feedback and commands can share
  // the same loops.
  kemo::api::guard([&] { getHighResAngle(out, refs, count, field); });
}

KEMO_API void quvFeedbackGetIoPin(KemoIoPinValue* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  kemo::api::guard([&] { getIoPin(out, refs, count, ioCell(pin, bank)); });
}

KEMO_API void quvFeedbackGetIoPinFloat(float* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  kemo::api::guard([&] { getIoPinFloat(out, refs, count, ioCell(pin, bank)); });
}

KEMO_API void quvFeedbackGetIoPinInt(int64_t* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  kemo::api::guard([&] { getIoPinInt(out, refs, count, ioCell(pin, bank)); });
}

KEMO_API void quvFeedbackGetNumberedFloat(float* out, const Ref* refs, uint32_t count, uint32_t index,
                                          uint32_t group) {
  kemo::api::guard([&] { getNumberedFloat(out, refs, count, numberedFloatElement(index, group)); });
}

KEMO_API void quvFeedbackHasField(uint8_t* out, const Ref* refs, uint32_t count, uint32_t field) {
  // Bits are numbered by the feedback layout, so a bit number taken from the command layout may
  // mean another field.
  kemo::api::guard([&] { getBit(out, refs, count, field); });
}

KEMO_API void quvFeedbackHasIoPinFloat(uint8_t* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  // The cell is worked out as for commands, but the first pin bit comes from the feedback layout.
  kemo::api::guard([&] { hasIoPin(out, refs, count, kFeedbackLayout, pin, bank, KemoIoPinTypeFloat); });
}

KEMO_API void quvFeedbackHasIoPinInt(uint8_t* out, const Ref* refs, uint32_t count, uint32_t pin, uint32_t bank) {
  kemo::api::guard([&] { hasIoPin(out, refs, count, kFeedbackLayout, pin, bank, KemoIoPinTypeInt); });
}

// ---- info --------------------------------------------------------------------

KEMO_API void quvInfoGetFlag(uint8_t* out, const Ref* refs, uint32_t count, uint32_t field) {
  // The flag number counts from the first flag of the info layout, whereas quvInfoHasField takes
  // the bit number itself.
  kemo::api::guard([&] { getBit(out, refs, count, first(kInfoLayout, KemoFieldKindFlag) + field); });
}

KEMO_API void quvInfoGetHighResAngle(double* out, const Ref* refs, uint32_t count, uint32_t field) {
  kemo::api::guard([&] { getHighResAngle(out, refs, count, field); });
}

KEMO_API void quvInfoHasField(uint8_t* out, const Ref* refs, uint32_t count, uint32_t field) {
  kemo::api::guard([&] { getBit(out, refs, count, field); });
}

}  // extern "C"
