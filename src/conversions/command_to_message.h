#pragma once
// Builds the wire message that carries one module's command.

#include "Core.pb.h"
#include "messages/command.h"

namespace kemo::conversions {

// Adds the command record's present fields, and the fields every command
// carries, to `message`; nothing already in the message is cleared. A null
// record leaves the message untouched. The caller stamps the lifetime and the
// session id afterwards.
void commandToMessage(mechabrix::firmware::protos::RootMessage& message, const messages::Command* command);

}  // namespace kemo::conversions
