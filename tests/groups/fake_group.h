#pragma once

// A group with no modules behind it: every module operation refuses, and the
// test delivers group feedbacks itself, the way a feedback connection does.

#include <string>

#include "groups/group.h"

namespace kemo_test {

class FakeGroup : public kemo::groups::Group {
 public:
  explicit FakeGroup(size_t modules) : Group(modules) {}

  using Group::deliverFeedback;
  using Group::storeFeedback;

  bool sendCommand(const kemo::groups::GroupCommand&) override { return false; }
  bool sendCommandWithAcknowledgement(const kemo::groups::GroupCommand&, int32_t) override { return false; }
  bool sendFlagRequestWithAck(int32_t) override { return false; }
  bool sendBootloaderRequest(bool, int32_t) override { return false; }
  bool sendFeedbackRequest() override { return true; }
  bool requestInfo(kemo::groups::GroupInfo&, int32_t) override { return false; }
  bool requestInfoExtra(kemo::groups::GroupInfo&, uint64_t, int32_t) override { return false; }
  bool sendLayoutBuffer(const std::string& layout, int32_t, const kemo::groups::LayoutValues& values,
                        int32_t) override {
    sentLayout = layout;
    sentValues = values;
    ++layoutSends;
    return true;
  }
  bool setFeedbackFrequencyHz(float) override { return false; }
  float getFeedbackFrequencyHz() override { return 0.0f; }
  bool isPhysical() const override { return false; }
  void preRelease() override {}

  // Log hooks: open succeeds unless `refuseLog`, and names the file it made.
  bool refuseLog = false;
  bool logOpen = false;
  std::string sentLayout;
  kemo::groups::LayoutValues sentValues;
  int layoutSends = 0;

 protected:
  bool startLogImpl(const char* directory, const char* fileName, std::string& logFileName) override {
    logFileName = std::string(directory ? directory : ".") + "/" + (fileName ? fileName : "default.kemolog");
    logOpen = !refuseLog;
    return logOpen;
  }
  bool logUserStateImpl(const KemoLogUserState&) override { return logOpen; }
  bool stopLogImpl() override {
    const bool wasOpen = logOpen;
    logOpen = false;
    return wasOpen;
  }
};

}  // namespace kemo_test
