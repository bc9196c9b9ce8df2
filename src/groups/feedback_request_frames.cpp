/*
 * Builds the datagrams of a request round around one serialised body: stamp writes the body at a
 * fixed offset, then frameFor writes a module's header so that it ends exactly where the body
 * begins. Each frameFor call overwrites the header before it, so a datagram has to be sent before
 * the next one is framed.
 */
#include "groups/feedback_request_frames.h"

#include "conversions/requests.h"
#include "transport/fixed_delimited_transcoder.h"

namespace kemo::groups {

namespace {

using kemo::transport::FixedDelimitedTranscoder;

constexpr size_t kBodyOffset = FixedDelimitedTranscoder::kMaxHeaderBytes;

}  // namespace

FeedbackRequestFrames::FeedbackRequestFrames()
    : request_(kemo::conversions::feedbackRequest()), buffer_(kBodyOffset + kCapacity) {}

bool FeedbackRequestFrames::stamp(uint64_t sessionId, uint64_t requestTimeUs, uint64_t requestCounter) {
  request_.set_sender_id(sessionId);
  auto* echo = request_.mutable_echo();
  echo->set_request_time_us(requestTimeUs);
  echo->set_request_counter(requestCounter);
  // Also caches the sizes that the serialisation relies on.
  bodySize_ = request_.ByteSizeLong();
  // Counts a 2-byte header, so a body of up to 1022 bytes passes; frameFor checks again with the
  // real header size.
  stamped_ = 2 + bodySize_ <= kCapacity;
  if (stamped_) request_.SerializeWithCachedSizesToArray(buffer_.data() + kBodyOffset);
  return stamped_;
}

bool FeedbackRequestFrames::frameFor(uint32_t source, uint32_t destination, const uint8_t** bytes, size_t* length) {
  const size_t header = FixedDelimitedTranscoder::headerSize(source, destination);
  if (!stamped_ || header + bodySize_ > kCapacity) return false;
  uint8_t* start = buffer_.data() + kBodyOffset - header;
  if (FixedDelimitedTranscoder::writeHeader(start, bodySize_, source, destination) == 0) return false;
  *bytes = start;
  *length = header + bodySize_;
  return true;
}

}  // namespace kemo::groups
