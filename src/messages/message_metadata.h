#pragma once

#include "kemo.h"
#include "messages/command.h"
#include "messages/feedback.h"
#include "messages/info.h"

namespace kemo::messages {

// What clients learn about each record type: counts, first bits, group tables.
void fillCommandMetadata(KemoMessageMetadata& metadata) noexcept;
void fillFeedbackMetadata(KemoMessageMetadata& metadata) noexcept;
void fillInfoMetadata(KemoMessageMetadata& metadata) noexcept;

// Direct pointers into one record, null for the kinds the record lacks.
KemoMessageReference referenceTo(Command& command) noexcept;
KemoMessageReference referenceTo(Feedback& feedback) noexcept;
KemoMessageReference referenceTo(Info& info) noexcept;

}  // namespace kemo::messages
