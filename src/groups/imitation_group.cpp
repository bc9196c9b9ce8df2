#include "groups/imitation_group.h"

#include <cmath>
#include <limits>
#include <optional>

#include "messages/field_layout.h"
#include "messages/presence_bits.h"
#include "messages/record_defaults.h"
#include "platform/timer_resolution.h"
#include "util/pacer.h"

namespace kemo::groups {

namespace {

using kemo::messages::kUnsetFloat;
using kemo::messages::markPresent;
using kemo::messages::presentValue;
using kemo::messages::SlotValue;
using kemo::messages::storeOrClear;

// Float slots of the initial imitated feedback (every other Float slot
// stays absent).
struct InitialFloat {
  uint32_t slot;
  float value;
};
constexpr InitialFloat kInitialFloats[] = {
    {0, 30.0f}, {1, 35.0f}, {2, 24.0f}, {3, 0.0f},   {4, 0.0f},  {5, 0.0f},  {6, 0.0f},  {7, 0.0f},
    {8, 0.0f},  {9, 0.0f},  {10, 0.0f}, {11, 35.0f}, {12, 0.0f}, {13, 35.0f}, {14, 30.0f},
};

void setFloat(Feedback& record, uint32_t slot, float value) {
  record.float_fields[slot] = value;
  markPresent(record, KemoFieldKindFloat, slot);
}

void initialFeedback(Feedback& record) {
  for (const InitialFloat& initial : kInitialFloats) {
    setFloat(record, initial.slot, initial.value);
  }
  for (uint32_t slot : {KemoFeedbackHighResAnglePosition, KemoFeedbackHighResAnglePositionCommand}) {
    record.high_res_angle_fields[slot] = KemoHighResAngle{0, 0.0f};
    markPresent(record, KemoFieldKindHighResAngle, slot);
  }
  for (uint32_t slot : {0u, 1u}) {
    record.vector3f_fields[slot] = KemoVector3f{0.0f, 0.0f, 0.0f};
    markPresent(record, KemoFieldKindVector3f, slot);
  }
  for (uint32_t value = 0; value < kemo::messages::kNumberedFloatValues; ++value) {
    record.numbered_float_fields[value] = 0.0f;
    markPresent(record, KemoFieldKindNumberedFloat, value);
  }
  for (uint32_t cell = 0; cell < kemo::messages::kIoPinCells; ++cell) {
    record.io_fields[cell].value.int_value = 0;
    record.io_fields[cell].type = KemoIoPinTypeInt;
    markPresent(record, KemoFieldKindIoPin, cell);
  }
}

// A command value goes into a feedback value and its command echo; an
// absent one clears both (`cleared`: what an absent slot holds).
template <KemoFieldKind Kind>
void applyEchoed(const Command& command, uint32_t commandSlot, Feedback& feedback, uint32_t valueSlot,
                 uint32_t echoSlot, const SlotValue<Kind, Feedback>& cleared) {
  const auto value = presentValue<Kind>(command, commandSlot);
  for (uint32_t slot : {valueSlot, echoSlot}) {
    storeOrClear<Kind>(feedback, slot, value, cleared);
  }
}

void applyRecord(const Command& command, Feedback& feedback) {
  applyEchoed<KemoFieldKindFloat>(command, KemoCommandFloatVelocity, feedback, KemoFeedbackFloatVelocity,
                                  KemoFeedbackFloatVelocityCommand, kUnsetFloat);
  applyEchoed<KemoFieldKindFloat>(command, KemoCommandFloatEffort, feedback, KemoFeedbackFloatEffort,
                                  KemoFeedbackFloatEffortCommand, kUnsetFloat);
  applyEchoed<KemoFieldKindHighResAngle>(command, KemoCommandHighResAnglePosition, feedback,
                                         KemoFeedbackHighResAnglePosition, KemoFeedbackHighResAnglePositionCommand,
                                         KemoHighResAngle{0, kUnsetFloat});

  for (uint32_t value = 0; value < kemo::messages::kNumberedFloatValues; ++value) {
    storeOrClear<KemoFieldKindNumberedFloat>(feedback, value, presentValue<KemoFieldKindNumberedFloat>(command, value),
                                             kUnsetFloat);
  }

  // Only integer pins carry over; a float pin clears the feedback pin.
  KemoIoPinValue cleared{};
  cleared.type = KemoIoPinTypeInt;
  for (uint32_t cell = 0; cell < kemo::messages::kIoPinCells; ++cell) {
    std::optional<KemoIoPinValue> pin = presentValue<KemoFieldKindIoPin>(command, cell);
    if (pin && pin->type != KemoIoPinTypeInt) {
      pin.reset();
    }
    storeOrClear<KemoFieldKindIoPin>(feedback, cell, pin, cleared);
  }
}

}  // namespace

std::unique_ptr<ImitationGroup> ImitationGroup::create(size_t moduleCount) {
  if (moduleCount == 0) {
    return nullptr;
  }
  auto group = std::make_unique<ImitationGroup>(moduleCount);
  if (!group->initState()) {
    return nullptr;
  }
  return group;
}

ImitationGroup::ImitationGroup(size_t moduleCount) : Group(moduleCount) {}

ImitationGroup::~ImitationGroup() { preRelease(); }

bool ImitationGroup::initState() {
  editLatestFeedback([this](GroupFeedback& latest) {
    for (size_t i = 0; i < latest.size(); ++i) {
      initialFeedback(latest[i]);
    }
    signalFeedback();
  });
  return imitation_.start([this](util::ThreadContext& thread) { imitationThread(thread); });
}

bool ImitationGroup::applyCommand(const GroupCommand& command) {
  if (command.size() != size()) {
    return false;
  }
  editLatestFeedback([&](GroupFeedback& latest) {
    for (size_t i = 0; i < latest.size(); ++i) {
      applyRecord(command[i], latest[i]);
    }
    signalFeedback();
  });
  return true;
}

bool ImitationGroup::sendCommand(const GroupCommand& command) { return applyCommand(command); }

bool ImitationGroup::sendCommandWithAcknowledgement(const GroupCommand& command, int32_t) {
  return applyCommand(command);
}

bool ImitationGroup::sendFeedbackRequest() {
  newFeedback_.store(true);
  callHandlers();
  return true;
}

bool ImitationGroup::setFeedbackFrequencyHz(float hz) {
  if (hz == 0.0f) {
    hz = 0.0f;
  } else if (std::isnan(hz) || hz < 0.0f || hz > kMaxFrequencyHz) {
    return false;
  }
  // Any change ends the current wait, so a new rate (or a pause) applies at
  // once instead of after the old period.
  if (frequency_.exchange(hz) != hz) {
    imitation_.wake();
  }
  return true;
}

void ImitationGroup::preRelease() { imitation_.join(); }

void ImitationGroup::imitationThread(util::ThreadContext& thread) {
  // Rates up to 10 kHz: the timer must not round every sleep up to its
  // coarse default tick where the platform has one.
  const platform::FineTimerResolution fineTimer;
  util::Pacer pacer;
  std::optional<float> pacedHz;  // the rate the chain runs at; none while paused
  while (!thread.stopRequested()) {
    const float hz = frequency_.load();
    const std::optional<util::Pacer::Duration> period =
        hz > 0.0f ? util::Pacer::periodOf(1.0 / static_cast<double>(hz)) : std::nullopt;
    if (!period) {
      pacedHz.reset();
      thread.sleepUntilWoken();
      continue;
    }
    if (pacedHz != hz) {
      // A new rate (or the end of a pause) starts the chain again, with the
      // handlers called at once.
      pacedHz = hz;
      pacer.restart();
    }
    if (!thread.sleepUntil(pacer.deadline())) {
      continue;  // woken: look at the rate again
    }
    callHandlers();
    pacer.advance(*period);
  }
}

}  // namespace kemo::groups
