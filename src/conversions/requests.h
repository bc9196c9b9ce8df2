#pragma once
// The requests the library sends to modules, all built here with every
// request field named for what it asks.
//
// Fields 12, 13, 22, 32, 26, 27 and 80 of RootMessage carry no published
// meaning: they are named after the requests that carry them. A request of
// each kind is a fixed set of fields; the module answers with what the set
// names, and the library reads nothing else of it.

#include <cstdint>
#include <string>

#include "Core.pb.h"
#include "conversions/layout_values.h"

namespace kemo::conversions {

// What a request asks a module to report; each member sets its request
// field(s) to true (ethernet info: to 1), and a member left false leaves its
// field absent.
struct ReportRequest {
  // Fields 12 and 13: carried by every request for a report (discovery,
  // feedback, info, layout).
  bool asksForReport = false;
  // Field 22: carried by the requests a group sends its own modules
  // (feedback, info, layout), not by discovery.
  bool fromGroup = false;
  // Field 32: carried by the requests for a module's description
  // (discovery, info, layout), not by feedback.
  bool asksForDescription = false;
  bool settings = false;      // request_settings (21): name, family and the rest of the settings
  bool hardwareInfo = false;  // request_hardware_info (1013)
  bool firmwareInfo = false;  // request_firmware_info (1011)
  bool ethernetInfo = false;  // request_ethernet_info (1016) = 1: MAC and daisy-chain neighbours
  bool extraInfo26 = false;   // field 26: a further info block, on request
  bool extraInfo27 = false;   // field 27: a further info block, on request
};

// Sets the fields `asked` names in `message`, leaving every other field as
// it is.
void writeReportRequest(const ReportRequest& asked, mechabrix::firmware::protos::RootMessage& message);

// The discovery request: report, description, settings, hardware, firmware
// and ethernet info, and nothing else (no sender id). Framed from the host
// to the broadcast address it is the 24-byte datagram
//   00 16 20 FF 7F 60 01 68 01 A8 01 01 80 02 01 98 3F 01 A8 3F 01 C0 3F 01
mechabrix::firmware::protos::RootMessage lookupRequest();

// The feedback request: report and group fields only. The sender stamps
// the session id and the Echo (request time and counter) at each send.
mechabrix::firmware::protos::RootMessage feedbackRequest();

// The extra blocks an info request may ask for, as the flag bits of the
// group API name them: bit 0 ethernet info, bit 1 block 26, bit 2 firmware
// info, bit 3 block 27; other bits mean nothing.
struct InfoExtras {
  bool ethernetInfo = false;
  bool extraInfo26 = false;
  bool firmwareInfo = false;
  bool extraInfo27 = false;

  static InfoExtras fromFlags(uint64_t flags);
  // Ethernet and firmware info: which module it is, where it sits in its
  // daisy chain and what it runs (discovery asks for these, and so do a
  // log's opening info records).
  static InfoExtras identity();
};

// The info request: report, group and description fields, settings and
// hardware info, plus the extras asked for.
mechabrix::firmware::protos::RootMessage infoRequest(const InfoExtras& extras);

// The layout upload: what an info request with every extra but blocks 26
// and 27 asks, plus the layout in settings.mobile with its serialisation
// type (mode 0: type 1, mode 1: type 2, any other mode: type 0) and the two
// values.
mechabrix::firmware::protos::RootMessage layoutRequest(const std::string& layout, int32_t mode,
                                                       const LayoutValues& values);

// The flag request: field 80 true (the field every command carries with its
// first flag).
mechabrix::firmware::protos::RootMessage flagRequest();

// The bootloader request: Bootloader field 10 = `flag`, field 11 = its
// negation (the two fields every command carries with its flags 2 and 3).
mechabrix::firmware::protos::RootMessage bootloaderRequest(bool flag);

}  // namespace kemo::conversions
