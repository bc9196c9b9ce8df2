#include "util/safe_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace kemo_test {
namespace {

using kemo::util::FileReadStatus;
using kemo::util::readRegularFile;
using kemo::util::writeWholeFile;

TEST(SafeFile, ReadsARegularFileWhole) {
  TempDir dir;
  const std::string bytes("line one\nline\0two\n", 18);
  const std::string path = dir.write("a.xml", bytes);
  std::string contents = "old";
  EXPECT_EQ(readRegularFile(path.c_str(), contents), FileReadStatus::kOk);
  EXPECT_EQ(contents, bytes);

  const std::string empty = dir.write("empty.xml", "");
  EXPECT_EQ(readRegularFile(empty.c_str(), contents), FileReadStatus::kOk);
  EXPECT_EQ(contents, "");
}

// Paths that are not plain files are refused at once: a FIFO with no writer
// would otherwise block the reader forever.
TEST(SafeFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    FileReadStatus status;
  };
  const Case cases[] = {
      {fifo, FileReadStatus::kNotRegular},
      {dir.path().string(), FileReadStatus::kNotRegular},
      {"/dev/null", FileReadStatus::kNotRegular},
      {dir.file("missing.xml"), FileReadStatus::kCannotOpen},
      {"", FileReadStatus::kCannotOpen},
  };
  for (const Case& c : cases) {
    std::string contents = "old";
    EXPECT_EQ(readRegularFile(c.path.c_str(), contents), c.status) << c.path;
    EXPECT_TRUE(contents.empty()) << c.path;
  }
  std::string contents;
  EXPECT_EQ(readRegularFile(nullptr, contents), FileReadStatus::kCannotOpen);
}

TEST(SafeFile, RefusesFilesAboveTheCap) {
  TempDir dir;
  const std::string path = dir.write("big.xml", std::string(100, 'x'));
  std::string contents;
  EXPECT_EQ(readRegularFile(path.c_str(), contents, 99), FileReadStatus::kTooLarge);
  EXPECT_TRUE(contents.empty());
  EXPECT_EQ(readRegularFile(path.c_str(), contents, 100), FileReadStatus::kOk);
  EXPECT_EQ(contents.size(), 100u);
}

TEST(SafeFile, WritesAndReportsWritesThatCannotComplete) {
  TempDir dir;
  const std::string path = dir.write("out.xml", "a much longer old content");
  EXPECT_TRUE(writeWholeFile(path.c_str(), "new"));
  EXPECT_EQ(readFile(path), "new");

  EXPECT_FALSE(writeWholeFile(dir.file("no/such/dir.xml").c_str(), "x"));
  EXPECT_FALSE(writeWholeFile(dir.path().string().c_str(), "x"));
  EXPECT_FALSE(writeWholeFile(nullptr, "x"));
  // A device that is always full: opening works, writing does not.
  EXPECT_FALSE(writeWholeFile("/dev/full", "x"));
}

}  // namespace
}  // namespace kemo_test
