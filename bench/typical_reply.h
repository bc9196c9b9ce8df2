/*
 * Fills a reply with fixed values, serializes it and parses the bytes into a second message, which
 * is what the caller gets. Benchmarks thus work on a message built by the parser rather than by
 * setters, with the same contents on each call.
 */
#pragma once
// A feedback reply as an actuator typically sends it each cycle, shared by
// the benchmarks of the feedback path.

#include "Core.pb.h"

namespace kemo_bench {

namespace protos = mechabrix::firmware::protos;

// What an actuator typically reports each cycle, parsed from bytes as the
// receive path would.
inline protos::RootMessage typicalActuatorReply() {
  protos::RootMessage reply;
  reply.set_sender_id(0x0123456789ABull);
  reply.mutable_echo()->set_request_time_us(1700000000000000ull);
  reply.mutable_echo()->set_request_counter(4242);
  auto* feedback = reply.mutable_feedback();
  feedback->set_field_3(24.5f);
  feedback->set_field_4(48.0f);
  feedback->set_field_5(0.8f);
  auto* actuator = feedback->mutable_actuator();
  // The position is split into whole revolutions and a remainder in radians: 3 and 1.25 stand for
  // 3 * 2 pi + 1.25, about 20.1 rad.
  actuator->mutable_high_res_position()->set_revolutions(3);
  actuator->mutable_high_res_position()->set_radians(1.25f);
  actuator->set_velocity(0.5f);
  actuator->set_effort(1.5f);
  actuator->set_field_4(2.0f);
  actuator->set_field_5(3.0f);
  actuator->set_field_6(4.0f);
  actuator->set_field_7(5.0f);
  actuator->set_field_8(30.0f);
  actuator->set_field_9(31.0f);
  actuator->set_field_10(32.0f);
  actuator->set_field_11(33.0f);
  // The command has the same revolutions but 1.2 rad against the measured 1.25, and effort 1.4
  // against 1.5, so command and feedback differ slightly.
  auto* command = reply.mutable_command()->mutable_actuator();
  command->mutable_high_res_position()->set_revolutions(3);
  command->mutable_high_res_position()->set_radians(1.2f);
  command->set_velocity(0.5f);
  command->set_effort(1.4f);
  feedback->mutable_field_6()->set_x(0.1f);
  feedback->mutable_field_6()->set_y(0.2f);
  feedback->mutable_field_6()->set_z(9.8f);
  feedback->mutable_field_7()->set_x(0.01f);
  feedback->mutable_field_7()->set_y(0.02f);
  feedback->mutable_field_7()->set_z(0.03f);
  feedback->mutable_field_11()->set_field_1(1.0f);
  feedback->mutable_field_11()->set_field_2(0.0f);
  feedback->mutable_field_11()->set_field_3(0.0f);
  feedback->mutable_field_11()->set_field_4(0.0f);
  feedback->mutable_led()->set_red(0);
  feedback->mutable_led()->set_green(255);
  feedback->mutable_led()->set_blue(0);
  auto* state = reply.mutable_module_state();
  // The enum values are given by number, which C++ accepts only through an explicit cast.
  state->set_field_1(protos::ModuleStateField1Enum(1));
  state->set_field_2(protos::ModuleStateField2Enum(2));
  state->set_field_3(protos::ModuleStateField3Enum(0));

  protos::RootMessage parsed;
  parsed.ParseFromString(reply.SerializeAsString());
  return parsed;
}

}  // namespace kemo_bench
