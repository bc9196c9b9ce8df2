#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "groups/group.h"
#include "util/thread_owner.h"

namespace kemo::groups {

// N simulated modules without any network traffic. The latest feedback
// starts from fixed values, takes over the velocity, effort, position,
// debug and integer IO values of every command, and is handed to the
// handlers by the imitation thread at the imitation rate (0 to 10000 Hz,
// 0 pauses), on a deadline chain kept to the nanosecond, so rates above
// 1 kHz are kept too. Everything that needs a real module (info, layout, logs, flag
// and bootloader requests) reports failure.
//
// Threading: the imitation thread starts with the group and is stopped by
// preRelease, which returns promptly at any rate: its owner's stop ends the
// thread's sleep.
class ImitationGroup final : public Group {
 public:
  static constexpr float kDefaultFrequencyHz = 100.0f;
  static constexpr float kMaxFrequencyHz = 10000.0f;

  // Null for 0 modules or when the thread cannot start.
  static std::unique_ptr<ImitationGroup> create(size_t moduleCount);

  explicit ImitationGroup(size_t moduleCount);
  ~ImitationGroup() override;

  bool sendCommand(const GroupCommand& command) override;
  bool sendCommandWithAcknowledgement(const GroupCommand& command, int32_t timeoutMs) override;
  bool sendFlagRequestWithAck(int32_t) override { return false; }
  bool sendBootloaderRequest(bool, int32_t) override { return false; }
  bool sendFeedbackRequest() override;
  bool requestInfo(GroupInfo&, int32_t) override { return false; }
  bool requestInfoExtra(GroupInfo&, uint64_t, int32_t) override { return false; }
  bool sendLayoutBuffer(const std::string&, int32_t, const LayoutValues&, int32_t) override { return false; }
  bool setFeedbackFrequencyHz(float hz) override;
  float getFeedbackFrequencyHz() override { return frequency_.load(); }
  bool isPhysical() const override { return false; }
  void preRelease() override;
  // The imitated feedback is always there to be taken.
  void clearFeedbackSignal() override { newFeedback_.store(true); }

  // Writes the initial feedback, flags it and starts the imitation thread.
  bool initState();

 protected:
  bool startLogImpl(const char*, const char*, std::string&) override { return false; }
  bool logUserStateImpl(const KemoLogUserState&) override { return false; }
  bool stopLogImpl() override { return false; }

 private:
  bool applyCommand(const GroupCommand& command);
  void imitationThread(util::ThreadContext& thread);

  std::atomic<float> frequency_{kDefaultFrequencyHz};
  // Last: its thread uses everything above.
  util::ThreadOwner imitation_;
};

}  // namespace kemo::groups
