#pragma once
// Reads a module's description (settings, hardware, firmware and network
// parts of a reply) into an info record.

#include "Core.pb.h"
#include "messages/info.h"

namespace kemo::conversions {

// Adds what the message carries to `info`: presence bits are only ever set,
// strings only overwritten and labels only inserted or replaced, so values of
// earlier replies stay. Returns whether any value was taken from the message
// (false, and nothing touched, for a null record).
bool infoFromMessage(const mechabrix::firmware::protos::RootMessage& message, messages::Info* info);


// The parts in which the info conversions of live replies and of log files
// differ; everything else they share through copyInfoSources.
struct InfoSourceRules {
  // Live replies take a position limit only when its radians are present;
  // log files take it whenever the limit message is present.
  bool positionLimitNeedsRadians;
  // Live replies carry the IO labels; log files do not contribute them.
  bool takeIoLabels;
};

// Copies every present source of the shared info table into `info`, setting
// presence bits; returns whether any value was taken.
bool copyInfoSources(const mechabrix::firmware::protos::RootMessage& message, messages::Info& info,
                     const InfoSourceRules& rules);


}  // namespace kemo::conversions
