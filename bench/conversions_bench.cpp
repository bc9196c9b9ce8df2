// Cost of the record <-> wire conversions on their hot paths: one feedback
// reply converted per datagram, one command built and serialized per send.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "conversions/command_to_message.h"
#include "conversions/feedback_from_message.h"
#include "messages/presence_bits.h"
#include "typical_reply.h"

namespace {

namespace protos = mechabrix::firmware::protos;

using kemo_bench::typicalActuatorReply;

void BM_FeedbackFromMessage(benchmark::State& state) {
  const protos::RootMessage reply = typicalActuatorReply();
  kemo::messages::Feedback feedback;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kemo::conversions::feedbackFromMessage(feedback, reply));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FeedbackFromMessage);

// Position, velocity and effort set-points, as a control loop sends them;
// a fresh message per send, stamped and serialized like the group does.
void BM_CommandToMessageAndSerialize(benchmark::State& state) {
  kemo::messages::Command command;
  command.high_res_angle_fields[0] = {2, 0.75f};
  command.float_fields[0] = 0.5f;
  command.float_fields[1] = 1.25f;
  kemo::messages::markPresent(command, KemoFieldKindHighResAngle, 0);
  kemo::messages::markPresent(command, KemoFieldKindFloat, 0);
  kemo::messages::markPresent(command, KemoFieldKindFloat, 1);
  std::vector<std::uint8_t> buffer(1500);
  for (auto _ : state) {
    protos::RootMessage message;
    kemo::conversions::commandToMessage(message, &command);
    message.mutable_command()->set_lifetime_ms(250);
    message.set_sender_id(0x0123456789ABull);
    const auto size = message.ByteSizeLong();
    benchmark::DoNotOptimize(message.SerializeWithCachedSizesToArray(buffer.data()));
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_CommandToMessageAndSerialize);

}  // namespace
