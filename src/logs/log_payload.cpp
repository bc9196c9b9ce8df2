/*
 * Decodes in two stages: the size prefix is checked and the message parsed into the caller's
 * scratch, then a conversion fills the record from it.
 */
#include "logs/log_payload.h"

#include <limits>

#include "conversions/feedback_from_message.h"
#include "conversions/info_from_log_message.h"
#include "logs/log_format.h"

namespace kemo::logs {

namespace protos = mechabrix::firmware::protos;

bool parsePrefixedPayload(const uint8_t* payload, std::size_t length, protos::RootMessage& message) {
  // The first test must come first, since reading the prefix needs two bytes. A prefix of 4 with
  // length 5 is refused, as 5 < 2 + 4.
  if (length < kLengthPrefixSize || length < kLengthPrefixSize + getU16(payload)) {
    return false;
  }
  const std::size_t messageSize = length - kLengthPrefixSize;
  if (messageSize > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;  // beyond what a message can be
  }
  return message.ParseFromArray(payload + kLengthPrefixSize, static_cast<int>(messageSize));
}

bool decodeFeedbackPayload(const uint8_t* payload, std::size_t length, protos::RootMessage& scratch,
                           messages::Feedback& record) {
  // The conversion runs only after a successful parse, so a payload that fails to parse leaves the
  // record untouched.
  return parsePrefixedPayload(payload, length, scratch) && conversions::feedbackFromMessage(record, scratch);
}

bool decodeInfoPayload(const uint8_t* payload, std::size_t length, protos::RootMessage& scratch,
                       messages::Info& record) {
  return parsePrefixedPayload(payload, length, scratch) && conversions::infoFromLogMessage(scratch, record);
}

}  // namespace kemo::logs
