/*
 * Builds three kinds of host request by setting protobuf fields directly, so the contents depend
 * on nothing but the arguments. The functions share no state and return each message by value,
 * leaving serialising and sending to the caller.
 */
#include "support/wire_requests.h"

#include <string>

namespace kemo_test {

using mechabrix::firmware::protos::RootMessage;

RootMessage discoveryRequest() {
  RootMessage message;
  message.set_field_12(true);
  message.set_field_13(true);
  message.set_request_settings(true);
  message.set_field_32(true);
  message.set_request_firmware_info(true);
  message.set_request_hardware_info(true);
  message.set_request_ethernet_info(mechabrix::firmware::protos::ROOT_MESSAGE_FIELD1016_ENUM_1);
  return message;
}

RootMessage feedbackRequest(uint64_t requestTimeUs, uint64_t requestCounter) {
  RootMessage message;
  message.set_field_12(true);
  message.set_field_13(true);
  message.set_field_22(true);
  message.mutable_echo()->set_request_time_us(requestTimeUs);
  message.mutable_echo()->set_request_counter(requestCounter);
  return message;
}

RootMessage acknowledgedCommand(uint32_t echoId) {
  RootMessage message;
  message.mutable_command()->mutable_actuator()->set_position(1.0f);
  // Shifting fixes the byte order whatever the machine's own: 0x01020304 becomes 04 03 02 01.
  const char id[4] = {static_cast<char>(echoId), static_cast<char>(echoId >> 8), static_cast<char>(echoId >> 16),
                      static_cast<char>(echoId >> 24)};
  // The explicit length keeps zero bytes, which would otherwise end the string early.
  message.mutable_echo()->set_payload(std::string(id, 4));
  return message;
}

}  // namespace kemo_test
