// The log hooks through the C interface against simulated modules: start a
// log, stream feedback, stop it and read what it holds back from the handle
// the stop hands out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "discovery/mac_address.h"
#include "kemo.h"
#include "sim/simulated_modules.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

using kemo::sim::SimulatedModuleConfig;
using kemo::sim::SimulatedModules;

namespace kemo_test {
namespace {

using namespace std::chrono_literals;

std::string stringOf(KemoStringPtr text) {
  size_t length = 0;
  kemoStringGetString(text, nullptr, &length);
  std::string out(length, '\0');
  kemoStringGetString(text, out.data(), &length);
  out.resize(out.empty() ? 0 : out.size() - 1);  // the length counts the terminator
  return out;
}

struct LoggedGroup {
  // Modules m0, m1, m2 and a group of all three by name; with `macs` (indices
  // of the modules, repeats allowed) the group of those modules instead.
  explicit LoggedGroup(const std::vector<int>& macs = {}) {
    for (int i = 0; i < 3; ++i) {
      SimulatedModuleConfig c;
      c.hostByte = 40 + i;
      c.id = 0x900 + static_cast<uint64_t>(i);
      c.moduleAddress = static_cast<uint32_t>(40 + i);
      c.mac = macOf(i);
      c.family = "Log";
      c.name = "m" + std::to_string(i);
      addresses.push_back(modules.add(c).address());
    }
    std::vector<const char*> texts;
    for (const auto& a : addresses) texts.push_back(a.c_str());
    lookup = kemoLookupCreate(texts.data(), texts.size());
    std::vector<KemoMacAddress> chosen;
    for (int index : macs) chosen.push_back(macOf(index));
    std::vector<const KemoMacAddress*> macPointers;
    for (const KemoMacAddress& mac : chosen) macPointers.push_back(&mac);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (group == nullptr && std::chrono::steady_clock::now() < deadline) {
      const char* families[] = {"Log"};
      const char* names[] = {"m0", "m1", "m2"};
      group = macs.empty() ? kemoGroupCreateFromNames(lookup, families, 1, names, 3, 200)
                           : kemoGroupCreateFromMacs(lookup, macPointers.data(), macPointers.size(), 200);
    }
  }
  static KemoMacAddress macOf(int index) {
    return kemo::discovery::macFromUInt64(0x020000000100ULL + static_cast<uint64_t>(index));
  }
  ~LoggedGroup() {
    if (group != nullptr) kemoGroupRelease(group);
    kemoLookupRelease(lookup);
  }

  SimulatedModules modules;
  std::vector<std::string> addresses;
  KemoLookupPtr lookup = nullptr;
  KemoGroupPtr group = nullptr;
};

TEST(GroupLogApiThread, StopLogHandsBackTheClosedFileForReading) {
  LoggedGroup fixture;
  ASSERT_NE(fixture.group, nullptr);
  KemoGroupPtr group = fixture.group;
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("kemo_group_log_api_" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);

  EXPECT_EQ(kemoGroupStopLog(nullptr), nullptr);
  EXPECT_EQ(kemoGroupStopLog(group), nullptr) << "no log is running";

  KemoStringPtr path = nullptr;
  ASSERT_EQ(kemoGroupStartLog(group, directory.string().c_str(), "api.kemolog", &path), KemoStatusSuccess);
  ASSERT_NE(path, nullptr);
  const std::string written = stringOf(path);
  kemoStringRelease(path);
  EXPECT_EQ(written, (directory / "api.kemolog").string());

  // Stream feedback into the log, with a user state among it.
  ASSERT_EQ(kemoGroupSetFeedbackFrequencyHz(group, 200.0f), KemoStatusSuccess);
  KemoGroupFeedbackPtr feedback = kemoGroupFeedbackCreate(3);
  int delivered = 0;
  for (int i = 0; i < 20; ++i) {
    delivered += kemoGroupGetNextFeedback(group, feedback, 1000) == KemoStatusSuccess ? 1 : 0;
  }
  EXPECT_EQ(delivered, 20);
  KemoLogUserState state{};
  ASSERT_EQ(kemoGroupLogUserState(group, &state), KemoStatusSuccess);
  for (int i = 0; i < 5; ++i) kemoGroupGetNextFeedback(group, feedback, 1000);

  KemoLogFilePtr log = kemoGroupStopLog(group);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(kemoGroupLogUserState(group, &state), KemoStatusFailure) << "the log is closed";
  EXPECT_EQ(kemoGroupStopLog(group), nullptr) << "nothing left to stop";

  char name[4096];
  size_t length = sizeof name;
  ASSERT_EQ(kemoLogFileGetFileName(log, name, &length), KemoStatusSuccess);
  EXPECT_EQ(std::string(name), written);
  EXPECT_EQ(kemoLogFileGetNumberOfModules(log), 3u);

  // Every entry kind the group wrote comes back: the info records of the
  // start, feedback records, and the user state.
  KemoGroupInfoPtr info = kemoGroupInfoCreate(3);
  int feedbacks = 0, infos = 0, states = 0;
  int32_t type = 0;
  uint64_t timestamp = 0;
  KemoLogUserState readState{};
  while (kemoLogFileGetNextEntry(log, &type, &timestamp, feedback, info, &readState) == KemoStatusSuccess) {
    feedbacks += type == KemoLogEntryTypeFeedback;
    infos += type == KemoLogEntryTypeInfo;
    states += type == KemoLogEntryTypeUserState;
  }
  EXPECT_GE(feedbacks, 20);
  EXPECT_EQ(infos, 1);
  EXPECT_EQ(states, 1);
  kemoGroupInfoRelease(info);
  kemoGroupFeedbackRelease(feedback);
  kemoLogFileRelease(log);

  // Feedback after the stop is not written anywhere: the file is unchanged.
  const auto size = std::filesystem::file_size(written);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(std::filesystem::file_size(written), size);

  // A log that was started again can be stopped again.
  ASSERT_EQ(kemoGroupStartLog(group, directory.string().c_str(), "again.kemolog", nullptr), KemoStatusSuccess);
  log = kemoGroupStopLog(group);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(kemoLogFileGetNumberOfModules(log), 3u);
  kemoLogFileRelease(log);
  std::filesystem::remove_all(directory);
}

// What a log file holds, read through a handle.
struct LogContents {
  int feedbacks = 0;
  int infos = 0;
  int userStates = 0;
};

LogContents readLog(KemoLogFilePtr log, size_t modules) {
  LogContents contents;
  KemoGroupFeedbackPtr feedback = kemoGroupFeedbackCreate(modules);
  KemoGroupInfoPtr info = kemoGroupInfoCreate(modules);
  int32_t type = 0;
  uint64_t timestamp = 0;
  KemoLogUserState state{};
  while (kemoLogFileGetNextEntry(log, &type, &timestamp, feedback, info, &state) == KemoStatusSuccess) {
    contents.feedbacks += type == KemoLogEntryTypeFeedback;
    contents.infos += type == KemoLogEntryTypeInfo;
    contents.userStates += type == KemoLogEntryTypeUserState;
  }
  kemoGroupInfoRelease(info);
  kemoGroupFeedbackRelease(feedback);
  return contents;
}

bool isEmptyFolder(const TempDir& dir) {
  return std::filesystem::directory_iterator(dir.path()) == std::filesystem::directory_iterator();
}

// A file-size limit stands in for a full disk: a log that cannot write its
// header is not started, and leaves no file.
TEST(GroupLogApiThread, AStartThatCannotWriteTheHeaderFails) {
  LoggedGroup fixture;
  ASSERT_NE(fixture.group, nullptr);
  TempDir dir;
  KemoStringPtr path = nullptr;
  {
    FileSizeLimit limit(20);  // below the 44-byte header of three modules
    if (!limit.available()) GTEST_SKIP() << "no file-size limit on this system";
    EXPECT_EQ(kemoGroupStartLog(fixture.group, dir.path().string().c_str(), "full.kemolog", &path),
              KemoStatusFailure);
  }
  EXPECT_EQ(path, nullptr);
  EXPECT_TRUE(isEmptyFolder(dir));
  EXPECT_EQ(kemoGroupStopLog(fixture.group), nullptr) << "no log is running";

  // With room again the same start succeeds.
  ASSERT_EQ(kemoGroupStartLog(fixture.group, dir.path().string().c_str(), "full.kemolog", nullptr),
            KemoStatusSuccess);
  KemoLogFilePtr log = kemoGroupStopLog(fixture.group);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(readLog(log, 3).infos, 1);
  kemoLogFileRelease(log);
}

// The disk fills while the log runs: from the first failed write on, adding
// a user state fails and the stop reports the loss (null), while the file
// holds what was written before, every accepted user state included.
TEST(GroupLogApiThread, AFailedWriteIsReportedAndTheFileKeepsWhatWasWritten) {
  LoggedGroup fixture;
  ASSERT_NE(fixture.group, nullptr);
  KemoGroupPtr group = fixture.group;
  TempDir dir;
  ASSERT_EQ(kemoGroupSetFeedbackFrequencyHz(group, 500.0f), KemoStatusSuccess);
  KemoStringPtr pathString = nullptr;
  ASSERT_EQ(kemoGroupStartLog(group, dir.path().string().c_str(), "filling.kemolog", &pathString),
            KemoStatusSuccess);
  const std::string path = stringOf(pathString);
  kemoStringRelease(pathString);

  KemoGroupFeedbackPtr feedback = kemoGroupFeedbackCreate(3);
  int accepted = 0, refused = 0, acceptedAfterRefusal = 0;
  KemoLogFilePtr log = nullptr;
  {
    FileSizeLimit limit(std::filesystem::file_size(path) + 8192);
    if (!limit.available()) {
      kemoGroupFeedbackRelease(feedback);
      GTEST_SKIP() << "no file-size limit on this system";
    }
    double value = 1.0;
    KemoLogUserState state{};
    state.values[0] = &value;
    for (int i = 0; i < 1000 && refused < 5; ++i) {
      kemoGroupGetNextFeedback(group, feedback, 1000);
      kemoGroupGetNextFeedback(group, feedback, 1000);
      if (kemoGroupLogUserState(group, &state) == KemoStatusSuccess) {
        ++accepted;
        acceptedAfterRefusal += refused > 0 ? 1 : 0;
      } else {
        ++refused;
      }
    }
    log = kemoGroupStopLog(group);
  }
  kemoGroupFeedbackRelease(feedback);
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(refused, 5) << "the file outgrew its room, so a write must have failed";
  EXPECT_EQ(acceptedAfterRefusal, 0) << "a log that lost a write takes nothing more";
  EXPECT_EQ(log, nullptr) << "the stop reports the loss";
  kemoLogFileRelease(log);

  log = kemoLogFileOpen(path.c_str());
  ASSERT_NE(log, nullptr) << "the header reached the file";
  const LogContents contents = readLog(log, 3);
  kemoLogFileRelease(log);
  EXPECT_EQ(contents.infos, 1);
  EXPECT_GT(contents.feedbacks, 0);
  EXPECT_EQ(contents.userStates, accepted) << "every user state that was accepted is in the file";
}

// A group may hold one module twice; both copies report under the same
// address, and the log reads back the group feedbacks delivered meanwhile.
TEST(GroupLogApiThread, AGroupHoldingAModuleTwiceReadsBackItsFeedback) {
  LoggedGroup fixture({0, 0, 1});
  ASSERT_NE(fixture.group, nullptr);
  KemoGroupPtr group = fixture.group;
  ASSERT_EQ(kemoGroupGetSize(group), 3u);
  TempDir dir;
  ASSERT_EQ(kemoGroupSetFeedbackFrequencyHz(group, 200.0f), KemoStatusSuccess);
  std::atomic<int> delivered{0};
  std::atomic<bool> counting{false};
  struct Counter {
    std::atomic<int>* delivered;
    std::atomic<bool>* counting;
  } counter{&delivered, &counting};
  kemoGroupRegisterFeedbackHandler(
      group,
      [](KemoGroupFeedbackPtr, void* data) {
        auto* c = static_cast<Counter*>(data);
        if (c->counting->load()) ++*c->delivered;
      },
      &counter);
  ASSERT_EQ(kemoGroupStartLog(group, dir.path().string().c_str(), "twice.kemolog", nullptr), KemoStatusSuccess);
  counting = true;
  KemoGroupFeedbackPtr feedback = kemoGroupFeedbackCreate(3);
  for (int i = 0; i < 30; ++i) kemoGroupGetNextFeedback(group, feedback, 1000);
  kemoGroupFeedbackRelease(feedback);
  counting = false;
  KemoLogFilePtr log = kemoGroupStopLog(group);
  kemoGroupClearFeedbackHandlers(group);
  ASSERT_NE(log, nullptr);
  const LogContents contents = readLog(log, 3);
  kemoLogFileRelease(log);
  EXPECT_GE(delivered.load(), 20);
  EXPECT_EQ(contents.infos, 1);
  // The delivery under way when the log started may lack records from
  // before it, and the last one's records may follow the stop.
  EXPECT_GE(contents.feedbacks, delivered.load() - 2);
}

TEST(GroupLogApiThread, ImitationGroupHasNoLogToStop) {
  KemoGroupPtr group = kemoGroupCreateImitation(2);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kemoGroupStartLog(group, nullptr, nullptr, nullptr), KemoStatusFailure);
  EXPECT_EQ(kemoGroupStopLog(group), nullptr);
  kemoGroupRelease(group);
}

}  // namespace
}  // namespace kemo_test
