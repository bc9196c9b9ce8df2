// The log file exports, through the C interface only.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kemo.h"
#include "log_fixtures.h"

namespace {

using namespace kemo_test;

const LogModule kA{0x0A000001, 1};
const LogModule kB{0x0A000002, 2};

// Gives each test a freshly opened log of two modules with three entries: info at time 1, feedback
// whose packets arrived at 2 and 3, and a user state at 4. Reading moves through the file, so the
// order of calls within a test matters.
struct LogFileApi : ::testing::Test {
  void SetUp() override {
    LogBytes log({kA, kB});
    log.message(5, kA, 1, infoReply("alpha"))
        .message(5, kB, 1, infoReply("beta"))
        .message(1, kA, 2, feedbackReply(1))
        .message(1, kB, 3, feedbackReply(2));
    protos::LocalUserState state;
    state.set_field_2(0.5f);
    log.userState(4, state);
    path = dir.file("api.kemolog");
    writeFile(path, log.bytes());
    file = kemoLogFileOpen(path.c_str());
    ASSERT_NE(file, nullptr);
  }
  // Runs even when an assertion in SetUp fails. The handle may be null then, which the release
  // function accepts.
  void TearDown() override { kemoLogFileRelease(file); }

  TempDir dir;
  std::string path;
  KemoLogFilePtr file = nullptr;
};

TEST_F(LogFileApi, OpenAndDescribe) {
  EXPECT_EQ(kemoLogFileOpen(nullptr), nullptr);
  EXPECT_EQ(kemoLogFileOpen(dir.file("missing").c_str()), nullptr);
  EXPECT_EQ(kemoLogFileGetNumberOfModules(file), 2u);
  EXPECT_EQ(kemoLogFileGetNumberOfModules(nullptr), 0u);

  size_t length = 0;
  EXPECT_EQ(kemoLogFileGetFileName(nullptr, nullptr, &length), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLogFileGetFileName(file, nullptr, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLogFileGetFileName(file, nullptr, &length), KemoStatusSuccess);
  // A null buffer asks for the size, which includes the terminating zero. The next call is one
  // byte short and is refused.
  EXPECT_EQ(length, path.size() + 1);
  std::vector<char> small(path.size());
  length = small.size();
  EXPECT_EQ(kemoLogFileGetFileName(file, small.data(), &length), KemoStatusBufferTooSmall);
  std::vector<char> buffer(path.size() + 1);
  length = buffer.size();
  ASSERT_EQ(kemoLogFileGetFileName(file, buffer.data(), &length), KemoStatusSuccess);
  EXPECT_EQ(std::string(buffer.data()), path);
  kemoLogFileRelease(nullptr);
}

TEST_F(LogFileApi, NextFeedbackStatuses) {
  KemoGroupFeedbackPtr feedback = kemoGroupFeedbackCreate(2);
  KemoGroupFeedbackPtr wrong = kemoGroupFeedbackCreate(3);
  EXPECT_EQ(kemoLogFileGetNextFeedback(nullptr, feedback), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLogFileGetNextFeedback(file, nullptr), KemoStatusInvalidArgument);
  // A group of the wrong size fails without using up the entry: the next call still gets the one
  // feedback in the log, after passing over the info entry before it.
  EXPECT_EQ(kemoLogFileGetNextFeedback(file, wrong), KemoStatusFailure);
  ASSERT_EQ(kemoLogFileGetNextFeedback(file, feedback), KemoStatusSuccess);
  KemoMessageReference ref;
  kemoFeedbackGetReference(kemoGroupFeedbackGetModuleFeedback(feedback, 1), &ref);
  EXPECT_EQ(ref.float_fields[KemoFeedbackFloatVelocity], 2.0f);
  // Each module keeps its own receive time, 3 for the second and not the 2 of the first.
  EXPECT_EQ(ref.uint64_fields[KemoFeedbackUInt64ReceiveTimeUs], 3u);
  EXPECT_EQ(kemoLogFileGetNextFeedback(file, feedback), KemoStatusFailure);  // the end
  kemoGroupFeedbackRelease(feedback);
  kemoGroupFeedbackRelease(wrong);
}

TEST_F(LogFileApi, NextEntryStatusesAndKinds) {
  int32_t type = -1;
  uint64_t t = 99;
  KemoGroupInfoPtr info = kemoGroupInfoCreate(2);
  EXPECT_EQ(kemoLogFileGetNextEntry(nullptr, &type, &t, nullptr, info, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLogFileGetNextEntry(file, nullptr, &t, nullptr, info, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoLogFileGetNextEntry(file, &type, nullptr, nullptr, info, nullptr), KemoStatusInvalidArgument);
  // With no destination at all there is nothing to deliver. The position does not move, as the
  // info entry at time 1 is still returned below.
  EXPECT_EQ(kemoLogFileGetNextEntry(file, &type, &t, nullptr, nullptr, nullptr), KemoStatusFailure);
  EXPECT_EQ(type, KemoLogEntryTypeNone);

  double value = 0;
  KemoLogUserState state{};
  // Points every slot at the same double, so a slot that is null afterwards was cleared by the
  // reader.
  for (auto& pointer : state.values) pointer = &value;
  ASSERT_EQ(kemoLogFileGetNextEntry(file, &type, &t, nullptr, info, &state), KemoStatusSuccess);
  EXPECT_EQ(type, KemoLogEntryTypeInfo);
  EXPECT_EQ(t, 1u);
  char name[16];
  size_t length = sizeof name;
  ASSERT_EQ(kemoInfoGetString(kemoGroupInfoGetModuleInfo(info, 1), KemoInfoStringName, name, &length),
            KemoStatusSuccess);
  EXPECT_EQ(std::string(name), "beta");

  // No feedback destination is given, so the entry between the info and the user state is skipped
  // and the time jumps from 1 to 4.
  ASSERT_EQ(kemoLogFileGetNextEntry(file, &type, &t, nullptr, info, &state), KemoStatusSuccess);
  EXPECT_EQ(type, KemoLogEntryTypeUserState);
  EXPECT_EQ(t, 4u);
  // The record holds field 2 alone: its slot keeps the pointer and receives 0.5, while the slot of
  // field 1 is nulled.
  EXPECT_EQ(state.values[0], nullptr);
  EXPECT_EQ(state.values[1], &value);
  EXPECT_EQ(value, 0.5);
  EXPECT_EQ(kemoLogFileGetNextEntry(file, &type, &t, nullptr, info, &state), KemoStatusFailure);
  // At the end of the log the time is reset instead of keeping the 4 of the last entry.
  EXPECT_EQ(t, 0u);
  kemoGroupInfoRelease(info);
}

}  // namespace
