/*
 * Gives a new Feedback its starting values; the arrays have no initialisers in the struct, so one
 * left out here would hold indeterminate contents.
 */
#include "messages/feedback.h"

#include "messages/record_defaults.h"

namespace kemo::messages {

Feedback::Feedback() {
  zeroArray(message_bitfield);
  fillArray(float_fields, kUnsetFloat);
  zeroArray(high_res_angle_fields);
  fillArray(vector3f_fields, kUnsetVector3f);
  fillArray(quaternionf_fields, kUnsetQuaternionf);
  zeroArray(uint64_fields);
  zeroArray(enum_fields);
  fillArray(numbered_float_fields, kUnsetFloat);
  zeroArray(io_fields);
  zeroArray(led_fields);
}

}  // namespace kemo::messages
