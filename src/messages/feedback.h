#pragma once

#include <cstdint>

#include "kemo.h"
#include "messages/field_layout.h"

namespace kemo::messages {

// What one module reported in one cycle. Written only by the library (feedback
// conversion, receive path, log reader); same layout rules as Command. Feedback
// has no bools, strings, flags or labels.
struct Feedback {
  static constexpr const FieldLayout& kLayout = kFeedbackLayout;

  uint32_t message_bitfield[kLayout.presenceWords()];
  float float_fields[kLayout.elements(KemoFieldKindFloat)];
  KemoHighResAngle high_res_angle_fields[kLayout.elements(KemoFieldKindHighResAngle)];
  KemoVector3f vector3f_fields[kLayout.elements(KemoFieldKindVector3f)];
  KemoQuaternionf quaternionf_fields[kLayout.elements(KemoFieldKindQuaternionf)];
  uint64_t uint64_fields[kLayout.elements(KemoFieldKindUInt64)];
  int32_t enum_fields[kLayout.elements(KemoFieldKindEnum)];
  float numbered_float_fields[kLayout.elements(KemoFieldKindNumberedFloat)];
  KemoIoPinValue io_fields[kLayout.elements(KemoFieldKindIoPin)];
  KemoLedColor led_fields[kLayout.elements(KemoFieldKindLed)];

  // A fresh record: nothing present, floats NaN, everything else zero.
  Feedback();
};

}  // namespace kemo::messages
