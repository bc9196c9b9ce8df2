#pragma once
// Decoding of the length-prefixed payload of feedback and info records.

#include <cstddef>
#include <cstdint>

#include "Core.pb.h"
#include "messages/feedback.h"
#include "messages/info.h"

namespace kemo::logs {

// Parses a payload of `length` bytes (a u16 message size M, then the
// message) into `message`: false when the payload is shorter than 2 + M or
// the bytes after the prefix (all of them) do not parse.
bool parsePrefixedPayload(const uint8_t* payload, std::size_t length,
                          mechabrix::firmware::protos::RootMessage& message);

// Parses the payload and converts it into `record`; true when the record
// holds at least one field afterwards. `scratch` is the decode buffer.
bool decodeFeedbackPayload(const uint8_t* payload, std::size_t length,
                           mechabrix::firmware::protos::RootMessage& scratch, messages::Feedback& record);
bool decodeInfoPayload(const uint8_t* payload, std::size_t length, mechabrix::firmware::protos::RootMessage& scratch,
                       messages::Info& record);

}  // namespace kemo::logs
