#pragma once

// The C handles of the message family: module records and their group
// containers.

#include "kemo.h"
#include "messages/command.h"
#include "messages/feedback.h"
#include "messages/group_message.h"
#include "messages/info.h"
#include "util/handle_cast.h"

namespace kemo::messages {

KEMO_HANDLE_CASTS(KemoCommandPtr, Command)
KEMO_HANDLE_CASTS(KemoFeedbackPtr, Feedback)
KEMO_HANDLE_CASTS(KemoInfoPtr, Info)
KEMO_HANDLE_CASTS(KemoGroupCommandPtr, GroupMessage<Command>)
KEMO_HANDLE_CASTS(KemoGroupFeedbackPtr, GroupMessage<Feedback>)
KEMO_HANDLE_CASTS(KemoGroupInfoPtr, GroupMessage<Info>)

}  // namespace kemo::messages
