// Saving a gains or safety-parameter file replaces the old file whole or not
// at all: a save that fails part way (a file-size limit stands in for a full
// disk) leaves the old file byte for byte with nothing beside it, and a
// reader on another thread never meets an empty or partial file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "gains_fixtures.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace kemo_test {
namespace {

struct FileKind {
  const char* name;
  KemoStatusCode (*save)(KemoGroupCommandPtr, const char*);
  KemoStatusCode (*load)(KemoGroupCommandPtr, const char*);
};

const FileKind kFileKinds[] = {
    {"gains", kemoGroupCommandWriteGains, kemoGroupCommandReadGains},
    {"safety parameters", kemoGroupCommandWriteSafetyParameters, kemoGroupCommandReadSafetyParameters},
};

// A group whose every module has a few gains and safety limits, all derived
// from `seed`, so that two seeds give two different files of a size.
void fillGroup(GroupCommand& group, float seed) {
  for (size_t m = 0; m < group.size(); ++m) {
    const float value = seed + static_cast<float>(m) * 0.25f;
    setFloat(group[m], KemoCommandFloatPositionKp, value);
    setFloat(group[m], KemoCommandFloatVelocityKi, value + 1.0f);
    setFloat(group[m], KemoCommandFloatEffortKd, value + 2.0f);
    setFloat(group[m], KemoCommandFloatVelocityLimitMin, -value);
    setFloat(group[m], KemoCommandFloatVelocityLimitMax, value);
    setFloat(group[m], KemoCommandFloatEffortLimitMax, value + 3.0f);
  }
}

std::set<std::string> namesIn(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(FileReplacement, AFailedSaveLeavesTheOldFileAndNothingElse) {
  for (const FileKind& kind : kFileKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const std::string path = dir.file("saved.xml");
    GroupCommand group(3);
    fillGroup(group, 1.0f);
    ASSERT_EQ(kind.save(group.get(), path.c_str()), KemoStatusSuccess);
    const std::string old = readFile(path);
    ASSERT_FALSE(old.empty());

    fillGroup(group, 20.0f);
    {
      FileSizeLimit limit(old.size() / 2);  // the disk fills half way through the new file
      if (!limit.available()) {
        GTEST_SKIP() << "no file-size limit on this system";
      }
      EXPECT_EQ(kind.save(group.get(), path.c_str()), KemoStatusFailure);
    }
    EXPECT_EQ(readFile(path), old) << "the old file is kept byte for byte";
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"saved.xml"}) << "nothing is left beside it";

    // Once there is room again the same save goes through.
    ASSERT_EQ(kind.save(group.get(), path.c_str()), KemoStatusSuccess);
    EXPECT_NE(readFile(path), old);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"saved.xml"});
  }
}

// Large files make the time a save takes long against a read, so that a
// file emptied and written in place would be met part way.
TEST(FileReplacementConcurrent, AReaderMeetsOnlyWholeFiles) {
  constexpr size_t kModules = 2000;
  constexpr int kSaves = 60;
  for (const FileKind& kind : kFileKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const std::string path = dir.file("shared.xml");
    GroupCommand first(kModules), second(kModules);
    fillGroup(first, 1.0f);
    fillGroup(second, 1000.0f);
    ASSERT_EQ(kind.save(first.get(), path.c_str()), KemoStatusSuccess);

    std::atomic<bool> saving{true};
    std::atomic<int> reads{0}, failedReads{0};
    std::thread reader([&] {
      GroupCommand into(kModules);
      while (saving.load() || reads.load() == 0) {
        failedReads += kind.load(into.get(), path.c_str()) != KemoStatusSuccess ? 1 : 0;
        ++reads;
      }
    });
    int failedSaves = 0;
    for (int i = 0; i < kSaves; ++i) {
      failedSaves += kind.save((i % 2 == 0 ? second : first).get(), path.c_str()) != KemoStatusSuccess ? 1 : 0;
    }
    saving = false;
    reader.join();
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(failedReads.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"shared.xml"});
  }
}

}  // namespace
}  // namespace kemo_test
