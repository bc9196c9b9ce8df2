#pragma once

// The C handles of the message family are the addresses of the internal
// objects; these are the only places that convert between the two.

#include "kemo.h"
#include "messages/command.h"
#include "messages/feedback.h"
#include "messages/group_message.h"
#include "messages/info.h"

namespace kemo::messages {

inline Command* fromHandle(KemoCommandPtr h) { return reinterpret_cast<Command*>(h); }
inline Feedback* fromHandle(KemoFeedbackPtr h) { return reinterpret_cast<Feedback*>(h); }
inline Info* fromHandle(KemoInfoPtr h) { return reinterpret_cast<Info*>(h); }
inline GroupMessage<Command>* fromHandle(KemoGroupCommandPtr h) {
  return reinterpret_cast<GroupMessage<Command>*>(h);
}
inline GroupMessage<Feedback>* fromHandle(KemoGroupFeedbackPtr h) {
  return reinterpret_cast<GroupMessage<Feedback>*>(h);
}
inline GroupMessage<Info>* fromHandle(KemoGroupInfoPtr h) { return reinterpret_cast<GroupMessage<Info>*>(h); }

inline KemoCommandPtr toHandle(Command* p) { return reinterpret_cast<KemoCommandPtr>(p); }
inline KemoFeedbackPtr toHandle(Feedback* p) { return reinterpret_cast<KemoFeedbackPtr>(p); }
inline KemoInfoPtr toHandle(Info* p) { return reinterpret_cast<KemoInfoPtr>(p); }
inline KemoGroupCommandPtr toHandle(GroupMessage<Command>* p) { return reinterpret_cast<KemoGroupCommandPtr>(p); }
inline KemoGroupFeedbackPtr toHandle(GroupMessage<Feedback>* p) {
  return reinterpret_cast<KemoGroupFeedbackPtr>(p);
}
inline KemoGroupInfoPtr toHandle(GroupMessage<Info>* p) { return reinterpret_cast<KemoGroupInfoPtr>(p); }

}  // namespace kemo::messages
