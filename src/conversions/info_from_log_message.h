#pragma once
// Reads an info record stored in a log file back into an info record.

#include "Core.pb.h"
#include "messages/info.h"

namespace kemo::conversions {

// Like infoFromMessage, but the record is rebuilt from scratch (every
// presence bit cleared, labels emptied, none taken from the message), a
// position limit counts whenever its message is present, and two slots only
// logs fill are added: the LED colour from the stored feedback and Flag 0
// when the settings carry their field 1001. Returns whether any slot is
// present afterwards.
bool infoFromLogMessage(const mechabrix::firmware::protos::RootMessage& message, messages::Info& info);

}  // namespace kemo::conversions
