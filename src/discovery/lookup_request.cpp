/*
 * Fills a fresh message with the flags that ask a module for its settings, firmware, hardware and
 * ethernet information; it neither frames nor sends the message.
 */
#include "discovery/lookup_request.h"

namespace kemo::discovery {

mechabrix::firmware::protos::RootMessage makeLookupRequest() {
  mechabrix::firmware::protos::RootMessage request;
  request.set_field_12(true);
  request.set_field_13(true);
  request.set_request_settings(true);
  request.set_field_32(true);
  request.set_request_firmware_info(true);
  request.set_request_hardware_info(true);
  request.set_request_ethernet_info(mechabrix::firmware::protos::ROOT_MESSAGE_FIELD1016_ENUM_1);
  return request;
}

}  // namespace kemo::discovery
