// Feedback conversion runs for every datagram of every module; once the
// record exists it must not touch the heap. The global allocation functions
// of this test program count the allocations made on the calling thread.

#include <cstddef>

#include <gtest/gtest.h>

#include "conversions/feedback_from_message.h"
#include "support/allocation_counter.h"

namespace {

namespace protos = mechabrix::firmware::protos;

TEST(FeedbackFromMessageAllocation, ConvertingAReplyAllocatesNothing) {
  // A typical actuator reply, parsed from bytes as the receive path does.
  protos::RootMessage reply;
  auto* actuator = reply.mutable_feedback()->mutable_actuator();
  actuator->mutable_high_res_position()->set_revolutions(3);
  actuator->mutable_high_res_position()->set_radians(0.5f);
  actuator->set_velocity(1.0f);
  actuator->set_effort(0.25f);
  actuator->set_field_4(2.0f);
  reply.mutable_command()->mutable_actuator()->set_position(7.0f);
  reply.mutable_feedback()->mutable_io()->mutable_bank_1()->mutable_pin_4()->set_float_value(1.5f);
  reply.mutable_feedback()->mutable_led()->set_red(10);
  reply.mutable_echo()->set_request_time_us(12345);
  reply.mutable_module_state()->set_field_2(protos::ModuleStateField2Enum(1));
  reply.set_sender_id(99);
  protos::RootMessage parsed;
  ASSERT_TRUE(parsed.ParseFromString(reply.SerializeAsString()));

  kemo::messages::Feedback feedback;
  ASSERT_TRUE(kemo::conversions::feedbackFromMessage(feedback, parsed));  // warm-up

  const std::size_t before = kemo_test::allocationsOnThisThread();
  for (int i = 0; i < 100; ++i) {
    kemo::conversions::feedbackFromMessage(feedback, parsed);
    kemo::conversions::feedbackFromMessage(feedback, protos::RootMessage::default_instance());
  }
  EXPECT_EQ(kemo_test::allocationsOnThisThread() - before, 0u);
}

TEST(FeedbackFromMessageAllocation, CounterSeesAllocations) {
  const std::size_t before = kemo_test::allocationsOnThisThread();
  static int* volatile sink = nullptr;
  sink = new int(1);
  delete sink;
  EXPECT_EQ(kemo_test::allocationsOnThisThread() - before, 1u);
}

}  // namespace
