/*
 * Builds the root messages that ask modules for descriptions or feedback, upload a layout or set a
 * few control fields. Report requests start as a ReportRequest, pass by value through small
 * helpers that adjust it, and become wire fields in writeReportRequest. layoutRequest extends a
 * finished info request, while flagRequest and bootloaderRequest fill a message directly.
 */
#include "conversions/requests.h"

namespace kemo::conversions {

namespace {

using mechabrix::firmware::protos::RootMessage;
namespace protos = mechabrix::firmware::protos;

// Every request that asks for a module's description.
ReportRequest description() {
  ReportRequest asked;
  asked.asksForReport = true;
  asked.asksForDescription = true;
  asked.settings = true;
  asked.hardwareInfo = true;
  return asked;
}

ReportRequest fromGroup(ReportRequest asked) {
  asked.fromGroup = true;
  return asked;
}

// Assigns all four extras, false ones included, so it replaces earlier choices instead of adding
// to them.
ReportRequest withExtras(ReportRequest asked, const InfoExtras& extras) {
  asked.ethernetInfo = extras.ethernetInfo;
  asked.extraInfo26 = extras.extraInfo26;
  asked.firmwareInfo = extras.firmwareInfo;
  asked.extraInfo27 = extras.extraInfo27;
  return asked;
}

RootMessage requestFor(const ReportRequest& asked) {
  RootMessage message;
  writeReportRequest(asked, message);
  return message;
}

protos::settings::LayoutSerializationTypes::LayoutSerializationType serializationTypeOf(int32_t mode) {
  using Types = protos::settings::LayoutSerializationTypes;
  // Mode 0 gives type 1 and mode 1 gives type 2; any other value, negative ones included, falls
  // back to type 0.
  switch (mode) {
    case 0:
      return Types::LAYOUT_SERIALIZATION_TYPE_1;
    case 1:
      return Types::LAYOUT_SERIALIZATION_TYPE_2;
    default:
      return Types::LAYOUT_SERIALIZATION_TYPE_0;
  }
}

}  // namespace

// Writes only the fields asked for and never a false, so whatever else the message already holds
// is kept.
void writeReportRequest(const ReportRequest& asked, RootMessage& message) {
  if (asked.asksForReport) {
    message.set_field_12(true);
    message.set_field_13(true);
  }
  if (asked.fromGroup) message.set_field_22(true);
  if (asked.asksForDescription) message.set_field_32(true);
  if (asked.settings) message.set_request_settings(true);
  if (asked.hardwareInfo) message.set_request_hardware_info(true);
  if (asked.firmwareInfo) message.set_request_firmware_info(true);
  if (asked.ethernetInfo) message.set_request_ethernet_info(protos::ROOT_MESSAGE_FIELD1016_ENUM_1);
  if (asked.extraInfo26) message.set_field_26(true);
  if (asked.extraInfo27) message.set_field_27(true);
}

// Leaves out fromGroup, which infoRequest applies to the same description.
RootMessage lookupRequest() { return requestFor(withExtras(description(), InfoExtras::identity())); }

RootMessage feedbackRequest() {
  ReportRequest asked;
  asked.asksForReport = true;
  return requestFor(fromGroup(asked));
}

// Reads the four lowest bits and ignores the rest: flags 5 (1 + 4) selects ethernetInfo and
// firmwareInfo.
InfoExtras InfoExtras::fromFlags(uint64_t flags) {
  InfoExtras extras;
  extras.ethernetInfo = (flags & 1u) != 0;
  extras.extraInfo26 = (flags & 2u) != 0;
  extras.firmwareInfo = (flags & 4u) != 0;
  extras.extraInfo27 = (flags & 8u) != 0;
  return extras;
}

InfoExtras InfoExtras::identity() {
  InfoExtras extras;
  extras.ethernetInfo = true;
  extras.firmwareInfo = true;
  return extras;
}

RootMessage infoRequest(const InfoExtras& extras) { return requestFor(withExtras(fromGroup(description()), extras)); }

RootMessage layoutRequest(const std::string& layout, int32_t mode, const LayoutValues& values) {
  // The upload doubles as an info request, so it also asks for the module's description.
  RootMessage message = infoRequest(InfoExtras::identity());
  auto* mobile = message.mutable_settings()->mutable_mobile();
  mobile->set_layout(layout);
  mobile->set_layout_serialization_type(serializationTypeOf(mode));
  mobile->set_field_102(values.first);
  mobile->set_field_103(values.second);
  return message;
}

RootMessage flagRequest() {
  RootMessage message;
  message.set_field_80(true);
  return message;
}

RootMessage bootloaderRequest(bool flag) {
  RootMessage message;
  // Both fields are written, as opposites: `flag` false sends field_10 false and field_11 true.
  message.mutable_bootloader()->set_field_10(flag);
  message.mutable_bootloader()->set_field_11(!flag);
  return message;
}

}  // namespace kemo::conversions
