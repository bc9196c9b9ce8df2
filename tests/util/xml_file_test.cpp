#include "util/xml_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "util/safe_file.h"

namespace kemo_test {
namespace {

using kemo::util::loadXmlFile;

// Every XML file the library reads (gains, safety parameters, robot
// descriptions and their includes) goes through this loader, so its one
// size cap and its refusals hold for all of them.
TEST(XmlFile, LoadsRegularFilesUpToTheCapOnly) {
  TempDir dir;
  const std::string good = dir.write("good.xml", "<root><a>1</a></root>");
  const std::string huge = dir.write("huge.xml", "<root/>");
  std::filesystem::resize_file(huge, kemo::util::kMaxInputFileBytes + 1);
  const std::string atCap = dir.write("at_cap.xml", "<root/>");
  std::filesystem::resize_file(atCap, kemo::util::kMaxInputFileBytes);  // the parser stops at the NUL padding
  struct Case {
    std::string path;
    pugi::xml_parse_status status;
  };
  const Case cases[] = {
      {good, pugi::status_ok},
      {atCap, pugi::status_ok},
      {huge, pugi::status_io_error},
      {specialFilePath(dir), pugi::status_io_error},  // never waits for a writer
      {dir.path().string(), pugi::status_io_error},
      {dir.file("missing.xml"), pugi::status_file_not_found},
  };
  for (const Case& c : cases) {
    pugi::xml_document narrow;
    EXPECT_EQ(loadXmlFile(c.path.c_str(), narrow).status, c.status) << c.path;
    pugi::xml_document native;
    EXPECT_EQ(loadXmlFile(std::filesystem::path(c.path), native).status, c.status) << c.path;
  }
  pugi::xml_document document;
  ASSERT_TRUE(loadXmlFile(good.c_str(), document));
  EXPECT_STREQ(document.child("root").child_value("a"), "1");
  EXPECT_EQ(loadXmlFile(static_cast<const char*>(nullptr), document).status, pugi::status_file_not_found);
}

}  // namespace
}  // namespace kemo_test
