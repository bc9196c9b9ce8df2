/*
 * Gives a new Command its starting values array by array; string_fields and io_labels are class
 * types whose own constructors already leave them empty.
 */
#include "messages/command.h"

#include "messages/record_defaults.h"

namespace kemo::messages {

Command::Command() {
  zeroArray(message_bitfield);
  fillArray(float_fields, kUnsetFloat);
  zeroArray(high_res_angle_fields);
  fillArray(vector3f_fields, kUnsetVector3f);
  zeroArray(uint64_fields);
  zeroArray(enum_fields);
  zeroArray(bool_fields);
  fillArray(numbered_float_fields, kUnsetFloat);
  zeroArray(io_fields);
  zeroArray(led_fields);
}

}  // namespace kemo::messages
