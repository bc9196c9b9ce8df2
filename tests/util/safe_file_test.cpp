#include "util/safe_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#endif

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
  // The system's own form of a path (wide on Windows) reads the same file.
  contents = "old";
  EXPECT_EQ(readRegularFile(dir.path() / "a.xml", contents), FileReadStatus::kOk);
  EXPECT_EQ(contents, bytes);

  const std::string empty = dir.write("empty.xml", "");
  EXPECT_EQ(readRegularFile(empty.c_str(), contents), FileReadStatus::kOk);
  EXPECT_EQ(contents, "");
}

// Paths that are not plain files are refused at once: a FIFO with no writer
// would otherwise block the reader forever.
TEST(SafeFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string fifo = specialFilePath(dir);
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

TEST(SafeFile, WritesReplaceARegularFile) {
  TempDir dir;
  const std::string path = dir.write("out.xml", "a much longer old content");
  EXPECT_TRUE(writeWholeFile(path.c_str(), "new"));
  EXPECT_EQ(readFile(path), "new");
  EXPECT_TRUE(writeWholeFile(dir.file("created.xml").c_str(), "made"));
  EXPECT_EQ(readFile(dir.file("created.xml")), "made");
}

// A write must not wait for a reader that may never come, nor pour a file's
// bytes into a device: only a regular file (or nothing yet) is written.
TEST(SafeFile, WritesRefuseWhatIsNotARegularFile) {
  TempDir dir;
  const std::string special = specialFilePath(dir);  // a FIFO nobody reads
  for (const std::string& path : {special, dir.path().string(), dir.file("no/such/dir.xml"), std::string()}) {
    EXPECT_FALSE(writeWholeFile(path.c_str(), "x")) << path;
  }
  EXPECT_FALSE(writeWholeFile(nullptr, "x"));
}

#if defined(_WIN32)
// A replaced file's attributes stay with it; a read-only file is refused and
// left as it is.
TEST(SafeFile, WritesKeepAttributesAndRefuseReadOnlyFiles) {
  TempDir dir;
  const std::string hidden = dir.write("hidden.xml", "old");
  ASSERT_TRUE(::SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(writeWholeFile(hidden.c_str(), "new"));
  EXPECT_EQ(readFile(hidden), "new");
  EXPECT_NE(::GetFileAttributesA(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

  const std::string readOnly = dir.write("read_only.xml", "old");
  ASSERT_TRUE(::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(writeWholeFile(readOnly.c_str(), "new"));
  EXPECT_EQ(readFile(readOnly), "old");
  ::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}
#endif

#if !defined(_WIN32)
TEST(SafeFile, WritesRefuseAFifoEvenWhileSomeoneReadsIt) {
  TempDir dir;
  const std::string fifo = specialFilePath(dir);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(writeWholeFile(fifo.c_str(), "x"));
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into it
  ::close(reader);
  EXPECT_FALSE(writeWholeFile("/dev/null", "x"));

  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A link is followed to the regular file it names, through a chain of links
// and relative ones too (read from the folder that holds each link); the
// new file takes the old one's place there, with its permissions, and every
// link stays a link.
TEST(SafeFile, WritesFollowLinksToTheFileAndKeepItsPermissions) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "real");
  std::filesystem::create_directory(dir.path() / "links");
  const std::string target = dir.write("real/target.xml", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string relative = dir.file("links/relative.xml");
  const std::string absolute = dir.file("absolute.xml");
  ASSERT_EQ(::symlink("../real/target.xml", relative.c_str()), 0);
  ASSERT_EQ(::symlink(relative.c_str(), absolute.c_str()), 0);

  EXPECT_TRUE(writeWholeFile(absolute.c_str(), "new"));
  EXPECT_EQ(readFile(target), "new");
  struct stat status {};
  ASSERT_EQ(::lstat(target.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  for (const std::string& link : {relative, absolute}) {
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
  }
  // Nothing is left beside the file or the links.
  for (const char* folder : {"real", "links"}) {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / folder),
                            std::filesystem::directory_iterator()),
              1)
        << folder;
  }

  // A link to nothing yet creates the file it names; a cycle is refused.
  const std::string dangling = dir.file("dangling.xml");
  ASSERT_EQ(::symlink("real/made.xml", dangling.c_str()), 0);
  EXPECT_TRUE(writeWholeFile(dangling.c_str(), "made"));
  EXPECT_EQ(readFile(dir.file("real/made.xml")), "made");
  const std::string cycle = dir.file("cycle.xml");
  ASSERT_EQ(::symlink("cycle.xml", cycle.c_str()), 0);
  EXPECT_FALSE(writeWholeFile(cycle.c_str(), "x"));
}

// Writes past a file-size limit of 4 KiB, as onto a full disk; ends the
// process with 0 when the write reported the loss.
[[noreturn]] void writePastTheSizeLimit(const std::string& path) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::_Exit(writeWholeFile(path.c_str(), std::string(8192, 'x')) ? 1 : 0);
}

// The limit stays in the child process the death test runs.
TEST(SafeFile, WritesReportBytesThatDidNotReachTheFile) {
  TempDir dir;
  EXPECT_EXIT(writePastTheSizeLimit(dir.file("full.xml")), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace kemo_test
