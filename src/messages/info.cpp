/*
 * Gives a new Info its starting values; strings and labels start empty through their own default
 * constructors.
 */
#include "messages/info.h"

#include "messages/record_defaults.h"

namespace kemo::messages {

Info::Info() {
  zeroArray(message_bitfield);
  fillArray(float_fields, kUnsetFloat);
  zeroArray(high_res_angle_fields);
  zeroArray(uint64_fields);
  zeroArray(enum_fields);
  zeroArray(bool_fields);
  zeroArray(led_fields);
}

}  // namespace kemo::messages
