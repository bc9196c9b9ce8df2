#pragma once

#include <cstdint>
#include <string>

#include "kemo.h"
#include "messages/field_layout.h"
#include "messages/io_label_map.h"

namespace kemo::messages {

// What the caller wants one module to do or to store. A plain record: the
// presence words, then one array per field kind in KemoFieldKind order (the
// kinds a command has), then the IO labels. Its address and array addresses
// are handed to clients, so the member order is fixed.
struct Command {
  static constexpr const FieldLayout& kLayout = kCommandLayout;

  uint32_t message_bitfield[kLayout.presenceWords()];
  float float_fields[kLayout.elements(KemoFieldKindFloat)];
  KemoHighResAngle high_res_angle_fields[kLayout.elements(KemoFieldKindHighResAngle)];
  KemoVector3f vector3f_fields[kLayout.elements(KemoFieldKindVector3f)];
  uint64_t uint64_fields[kLayout.elements(KemoFieldKindUInt64)];
  int32_t enum_fields[kLayout.elements(KemoFieldKindEnum)];
  uint8_t bool_fields[kLayout.elements(KemoFieldKindBool)];
  float numbered_float_fields[kLayout.elements(KemoFieldKindNumberedFloat)];
  KemoIoPinValue io_fields[kLayout.elements(KemoFieldKindIoPin)];
  KemoLedColor led_fields[kLayout.elements(KemoFieldKindLed)];
  std::string string_fields[kLayout.elements(KemoFieldKindString)];
  IoLabelMap io_labels;

  // A fresh record: nothing present, floats NaN, everything else zero/empty.
  Command();
};

}  // namespace kemo::messages
