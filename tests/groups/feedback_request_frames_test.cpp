// The feedback request of one round: serialised once, framed per module,
// byte for byte what a full encode of the stamped request gives.
#include "groups/feedback_request_frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "conversions/requests.h"
#include "transport/fixed_delimited_transcoder.h"

namespace {

using kemo::groups::FeedbackRequestFrames;
using kemo::transport::FixedDelimitedTranscoder;
using Bytes = std::vector<uint8_t>;

// The reference side of the comparison: a fresh request gets the three stamped fields and is
// encoded in one go. The buffer starts at kCapacity and is then cut to the length encode returns,
// so a frame of the wrong length fails as surely as one with a wrong byte.
Bytes fullEncode(uint64_t session, uint64_t time, uint64_t counter, uint32_t source, uint32_t destination) {
  auto request = kemo::conversions::feedbackRequest();
  request.set_sender_id(session);
  request.mutable_echo()->set_request_time_us(time);
  request.mutable_echo()->set_request_counter(counter);
  Bytes buffer(FeedbackRequestFrames::kCapacity);
  buffer.resize(FixedDelimitedTranscoder().encode(request, source, destination, buffer.data(), buffer.size()));
  return buffer;
}

TEST(FeedbackRequestFrames, EachModulesDatagramIsTheFullEncode) {
  FeedbackRequestFrames frames;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  EXPECT_FALSE(frames.frameFor(0, 5, &bytes, &length)) << "nothing stamped yet";

  struct Stamp {
    uint64_t session, time, counter;
  };
  const Stamp stamps[] = {{0x0011223344556677ULL, 1700000000123456ULL, 0}, {1, 2, 300}, {0, 0, UINT64_MAX}};
  // Consecutive equal addresses, one- and two-byte varints, no address.
  const uint32_t destinations[] = {5, 5, 127, 128, 0x3fff, 0, 0x4000, 5};
  // One frames object serves all stamps and addresses, so bytes left over from an earlier frame
  // would show up as a mismatch. 127 is the last address to fit one varint byte, 0x3fff the last
  // to fit two, and 0x4000 needs three; going back to 5 afterwards makes the header shrink again.
  for (const Stamp& stamp : stamps) {
    ASSERT_TRUE(frames.stamp(stamp.session, stamp.time, stamp.counter));
    for (uint32_t source : {0u, 200u}) {
      for (uint32_t destination : destinations) {
        ASSERT_TRUE(frames.frameFor(source, destination, &bytes, &length));
        const Bytes expected = fullEncode(stamp.session, stamp.time, stamp.counter, source, destination);
        EXPECT_EQ(Bytes(bytes, bytes + length), expected)
            << source << " -> " << destination << ", counter " << stamp.counter;
      }
    }
  }
}

}  // namespace
