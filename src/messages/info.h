#pragma once

#include <cstdint>
#include <string>

#include "kemo.h"
#include "messages/field_layout.h"
#include "messages/io_label_map.h"

namespace kemo::messages {

// A module's settings and identity as last reported. Written by the library
// (info conversion) and the log reader; same layout rules as Command. Info
// has no vectors, quaternions, numbered floats or IO pin cells.
struct Info {
  static constexpr const FieldLayout& kLayout = kInfoLayout;

  uint32_t message_bitfield[kLayout.presenceWords()];
  float float_fields[kLayout.elements(KemoFieldKindFloat)];
  KemoHighResAngle high_res_angle_fields[kLayout.elements(KemoFieldKindHighResAngle)];
  uint64_t uint64_fields[kLayout.elements(KemoFieldKindUInt64)];
  int32_t enum_fields[kLayout.elements(KemoFieldKindEnum)];
  uint8_t bool_fields[kLayout.elements(KemoFieldKindBool)];
  KemoLedColor led_fields[kLayout.elements(KemoFieldKindLed)];
  std::string string_fields[kLayout.elements(KemoFieldKindString)];
  IoLabelMap io_labels;

  // A fresh record: nothing present, floats NaN, everything else zero/empty.
  Info();
};

}  // namespace kemo::messages
