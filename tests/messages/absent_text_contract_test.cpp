// The text getters of command and info records answer an absent value before
// the text out-parameter rule is reached: neither *length nor the buffer is
// written then, whatever length the caller announced.
#include "kemo.h"
#include "message_fixtures.h"
#include "messages/handles.h"
#include "messages/info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using kemo_test::CommandGroup;
using kemo_test::InfoGroup;

using Getter = std::function<KemoStatusCode(char* buffer, size_t* length)>;

struct AbsentCase {
  const char* name;
  Getter get;
  KemoStatusCode expected;
  bool writesLength;
};

TEST(TextGetterContracts, RefusedCallsLeaveLengthAndBufferAlone) {
  CommandGroup commands(1);
  InfoGroup infos(1);
  KemoCommandPtr command = commands.records[0];
  KemoInfoPtr info = infos.records[0];
  const size_t four = 4;
  kemoCommandSetString(command, KemoCommandStringName, "base", &four);
  kemoCommandSetString(command, KemoCommandStringFamily, "arms", &four);
  kemoCommandSetString(command, KemoCommandStringFamily, nullptr, nullptr);  // cleared again
  ASSERT_EQ(kemoCommandSetIoLabelString(command, 1, 2, "grip", &four), KemoStatusSuccess);
  // Text held by the record under a clear presence bit stays hidden.
  kemo::messages::fromHandle(info)->string_fields[16] = "stale";
  kemo::messages::fromHandle(info)->io_labels[{3, 8}] = "info";

  const AbsentCase cases[] = {
      {"command string never set",
       [&](char* b, size_t* l) { return kemoCommandGetString(command, KemoCommandStringUserSettingsBytes1, b, l); },
       KemoStatusValueNotSet, false},
      {"command string set then cleared",
       [&](char* b, size_t* l) { return kemoCommandGetString(command, KemoCommandStringFamily, b, l); },
       KemoStatusValueNotSet, false},
      {"command string index -1", [&](char* b, size_t* l) { return kemoCommandGetString(command, -1, b, l); },
       KemoStatusValueNotSet, false},
      {"command string index 11", [&](char* b, size_t* l) { return kemoCommandGetString(command, 11, b, l); },
       KemoStatusValueNotSet, false},
      {"info string with text but no presence bit",
       [&](char* b, size_t* l) { return kemoInfoGetString(info, 16, b, l); }, KemoStatusValueNotSet, false},
      {"info string index 17", [&](char* b, size_t* l) { return kemoInfoGetString(info, 17, b, l); },
       KemoStatusValueNotSet, false},
      {"command label not stored",
       [&](char* b, size_t* l) { return kemoCommandGetIoLabelString(command, 1, 3, b, l); }, KemoStatusValueNotSet,
       false},
      {"command label bank 6",
       [&](char* b, size_t* l) { return kemoCommandGetIoLabelString(command, 6, 2, b, l); }, KemoStatusValueNotSet,
       false},
      {"info label not stored", [&](char* b, size_t* l) { return kemoInfoGetIoLabelString(info, 3, 7, b, l); },
       KemoStatusValueNotSet, false},
      {"command label pin 9 (range check)",
       [&](char* b, size_t* l) { return kemoCommandGetIoLabelString(command, 1, 9, b, l); },
       KemoStatusArgumentOutOfRange, false},
      // Present values, for contrast: the rule writes the required size.
      {"command string present",
       [&](char* b, size_t* l) { return kemoCommandGetString(command, KemoCommandStringName, b, l); },
       KemoStatusSuccess, true},
      {"info label present", [&](char* b, size_t* l) { return kemoInfoGetIoLabelString(info, 3, 8, b, l); },
       KemoStatusSuccess, true},
  };
  // A size query, a buffer the caller says is large, and one it says is empty.
  const size_t announced[] = {0, 16, 64};
  for (const AbsentCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const size_t before : announced) {
      SCOPED_TRACE(before);
      char buffer[64];
      std::memset(buffer, '#', sizeof buffer);
      size_t length = before;
      EXPECT_EQ(c.get(before == 0 ? nullptr : buffer, &length), c.expected);
      if (c.writesLength) {
        EXPECT_EQ(length, 5u);
      } else {
        EXPECT_EQ(length, before);
        EXPECT_EQ(buffer[0], '#');
      }
    }
  }
}

}  // namespace
