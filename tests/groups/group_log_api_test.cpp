// The log hooks through the C interface against simulated modules: start a
// log, stream feedback, stop it and read what it holds back from the handle
// the stop hands out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "discovery/mac_address.h"
#include "kemo.h"
#include "sim/simulated_modules.h"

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
  LoggedGroup() {
    for (int i = 0; i < 3; ++i) {
      SimulatedModuleConfig c;
      c.hostByte = 40 + i;
      c.id = 0x900 + static_cast<uint64_t>(i);
      c.moduleAddress = static_cast<uint32_t>(40 + i);
      c.mac = kemo::discovery::macFromUInt64(0x020000000100ULL + static_cast<uint64_t>(i));
      c.family = "Log";
      c.name = "m" + std::to_string(i);
      addresses.push_back(modules.add(c).address());
    }
    std::vector<const char*> texts;
    for (const auto& a : addresses) texts.push_back(a.c_str());
    lookup = kemoLookupCreate(texts.data(), texts.size());
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (group == nullptr && std::chrono::steady_clock::now() < deadline) {
      const char* families[] = {"Log"};
      const char* names[] = {"m0", "m1", "m2"};
      group = kemoGroupCreateFromNames(lookup, families, 1, names, 3, 200);
    }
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

TEST(GroupLogApiThread, ImitationGroupHasNoLogToStop) {
  KemoGroupPtr group = kemoGroupCreateImitation(2);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kemoGroupStartLog(group, nullptr, nullptr, nullptr), KemoStatusFailure);
  EXPECT_EQ(kemoGroupStopLog(group), nullptr);
  kemoGroupRelease(group);
}

}  // namespace
}  // namespace kemo_test
