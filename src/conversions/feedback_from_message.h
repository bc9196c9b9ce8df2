#pragma once
// Reads one module's feedback reply into a feedback record.

#include "Core.pb.h"
#include "messages/feedback.h"

namespace kemo::conversions {

// Clears every presence bit of `feedback`, then copies each value the reply
// carries into its slot and marks it present. Values of absent slots stay
// behind clear bits. The receive time and sequence number are left to the
// receive path. Returns whether any slot is present afterwards. Allocates
// nothing.
bool feedbackFromMessage(messages::Feedback& feedback, const mechabrix::firmware::protos::RootMessage& message);

}  // namespace kemo::conversions
