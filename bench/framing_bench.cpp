// Framing cost per datagram: the feedback path frames a request per module
// per period and unframes every reply, up to 1 kHz per group.
#include <benchmark/benchmark.h>

#include <vector>

#include "Core.pb.h"
#include "transport/fixed_delimited_transcoder.h"

namespace {

using kemo::transport::FixedDelimitedTranscoder;
using mechabrix::firmware::protos::RootMessage;

// Builds the same reply on every call, so both benchmarks work on identical content.
RootMessage feedbackReply() {
  RootMessage reply;
  reply.set_sender_id(0x0000123456789abcULL);
  reply.mutable_echo()->set_request_time_us(1700000000000000ULL);
  reply.mutable_echo()->set_request_counter(12345);
  auto* actuator = reply.mutable_feedback()->mutable_actuator();
  actuator->set_position(1.25f);
  actuator->set_velocity(-0.5f);
  actuator->set_effort(2.0f);
  reply.mutable_feedback()->mutable_field_6()->set_x(0.1f);
  reply.mutable_feedback()->mutable_field_6()->set_z(9.81f);
  return reply;
}

void BM_EncodeFeedbackReply(benchmark::State& state) {
  // The reply and the buffer are made before the loop, so the timing holds the encoding alone.
  const RootMessage reply = feedbackReply();
  std::vector<uint8_t> buffer(2048);
  const FixedDelimitedTranscoder transcoder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(transcoder.encode(reply, 200, 0, buffer.data(), buffer.size()));
  }
}
BENCHMARK(BM_EncodeFeedbackReply);

void BM_DecodeFeedbackReply(benchmark::State& state) {
  std::vector<uint8_t> buffer(2048);
  const FixedDelimitedTranscoder transcoder;
  // encode's result becomes the buffer's length, so decode is handed just the encoded bytes and
  // not the rest of the 2048. The arguments are evaluated before resize runs, so encode still sees
  // the full size, and shrinking a vector does not move its data.
  buffer.resize(transcoder.encode(feedbackReply(), 200, 0, buffer.data(), buffer.size()));
  // Shared by all passes, so protobuf can reuse the submessages allocated by an earlier decode.
  RootMessage message;
  uint32_t source = 0, destination = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(transcoder.decode(buffer.data(), buffer.size(), &message, &source, &destination));
  }
}
BENCHMARK(BM_DecodeFeedbackReply);

}  // namespace
