/*
 * Drives a GroupLogWriter through open, write and close on files in a temporary directory, then
 * reads them back as bytes or through LogFileReader. The size checks share one layout: a header of
 * 8 + 12 bytes per module, so 20 for one module, then records with a 24-byte head and a payload. A
 * packet's payload starts with a 2-byte length prefix, a user state's does not. Since writePacket
 * returns nothing, dropped or lost records show up in the file's size or in the result of close.
 */
#include "logs/group_log_writer.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocation_counter.h"
#include "log_fixtures.h"

namespace {

using namespace kemo_test;
using kemo::logs::GroupLogWriter;
using kemo::logs::LogRecordFeedback;
using kemo::logs::LogRecordInfo;

const std::vector<kemo::logs::LogModuleAddress> kThreeModules = {
    {"10.0.0.1", 5}, {"192.168.1.20", 7}, {"::1", 9}};

// Takes field numbers counted from 1 and stores each pointer one slot lower, so field 9 goes to
// values[8]. Slots not named stay null, which marks the field as absent. The state holds pointers,
// not copies: the doubles have to live until the write is done.
KemoLogUserState userState(std::vector<std::pair<int, double*>> values) {
  KemoLogUserState state{};
  for (const auto& [k, value] : values) {
    state.values[k - 1] = value;
  }
  return state;
}

TEST(GroupLogWriter, WritesTheExactBytesOfTheLayout) {
  TempDir dir;
  const std::string path = dir.file("golden.kemolog");
  GroupLogWriter writer(kThreeModules);
  ASSERT_TRUE(writer.open(path, 3));

  protos::RootMessage reply;
  reply.set_sender_id(0x2A);  // encodes as 08 2A
  // Eight different bytes in the timestamp make its byte order visible: the file has them from 01
  // up to 08, most significant first.
  writer.writePacket(1, reply, 0x0102030405060708ull, LogRecordFeedback);
  writer.writePacket(0, protos::RootMessage(), 9, LogRecordInfo);
  double one = 1.0, last = 2.5;
  // The values are doubles here but 4-byte floats in the file. Field 1 gets the tag 1 * 8 + 5 =
  // 0x0D, field 9 gets 9 * 8 + 5 = 0x4D, and with two times 1 + 4 bytes the payload length is 10.
  EXPECT_TRUE(writer.writeUserState(userState({{1, &one}, {9, &last}}), 10));
  ASSERT_TRUE(writer.close());

  const Bytes expected = {
      // header: marker, reserved, 3 modules, table, 12 zero bytes ("::1" is not IPv4: 0)
      0x73, 0xB1, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03,                //
      0x00, 0x05, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x01,                //
      0x00, 0x07, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x14,                //
      0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                //
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                            //
      // feedback of module 1: L = 2 + 2, prefix 2, message
      0x73, 0xB1, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x14,  //
      0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  //
      0x00, 0x02, 0x08, 0x2A,                                                  //
      // info of module 0 from an empty message
      0x73, 0xB1, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x01,  //
      0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,  //
      0x00, 0x00,                                                              //
      // user state: no prefix, address fields 0, fields 1 and 9 only
      0x73, 0xB1, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A,  //
      0x0D, 0x00, 0x00, 0x80, 0x3F, 0x4D, 0x00, 0x00, 0x20, 0x40,
  };
  EXPECT_EQ(readFile(path), expected);
}

TEST(GroupLogWriter, UserStateWithNoValuesHasAnEmptyPayload) {
  TempDir dir;
  const std::string path = dir.file("empty_state.kemolog");
  GroupLogWriter writer({{"10.0.0.1", 1}});
  ASSERT_TRUE(writer.open(path, 1));
  EXPECT_TRUE(writer.writeUserState(KemoLogUserState{}, 1));
  ASSERT_TRUE(writer.close());
  const Bytes bytes = readFile(path);
  ASSERT_EQ(bytes.size(), 8u + 12u + 24u);
  // The length field lies 12 bytes into the record, and the record starts after the 20-byte
  // header, hence offset 32.
  EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 36), (Bytes{0, 0, 0, 0}));  // L = 0
}

TEST(GroupLogWriter, RecordsOutsideAnOpenFileAreDropped) {
  TempDir dir;
  GroupLogWriter writer({{"10.0.0.1", 1}});
  double value = 1;
  // With no file open there is nothing to finish, so close reports false, and so does a second
  // close further down.
  EXPECT_FALSE(writer.close());
  EXPECT_FALSE(writer.writeUserState(userState({{1, &value}}), 1));
  writer.writePacket(0, feedbackReply(1), 1, LogRecordFeedback);  // nothing open: ignored

  const std::string path = dir.file("a.kemolog");
  ASSERT_TRUE(writer.open(path, 1));
  writer.writePacket(1, feedbackReply(1), 1, LogRecordFeedback);  // no module 1: ignored
  ASSERT_TRUE(writer.close());
  writer.writePacket(0, feedbackReply(1), 1, LogRecordFeedback);  // closed again: ignored
  EXPECT_FALSE(writer.writeUserState(userState({{1, &value}}), 1));
  EXPECT_FALSE(writer.close());
  EXPECT_EQ(readFile(path).size(), 20u);  // the header alone
}

TEST(GroupLogWriter, OpenRefusesExistingFilesAndWrongCounts) {
  TempDir dir;
  const std::string existing = dir.file("existing.kemolog");
  writeFile(existing, Bytes{1, 2, 3});
  GroupLogWriter writer(kThreeModules);
  EXPECT_FALSE(writer.open(existing, 3));
  EXPECT_EQ(readFile(existing), (Bytes{1, 2, 3}));  // never truncated
  EXPECT_FALSE(writer.open(dir.file("missing/dir.kemolog"), 3));
  // The count has to equal the length of the module list given to the constructor, here 3.
  EXPECT_FALSE(writer.open(dir.file("count.kemolog"), 2));
  EXPECT_FALSE(writer.open(dir.file("zero.kemolog"), 0));
  EXPECT_FALSE(writer.close()) << "no refused open leaves a file open";

  // A count of 0 matches the empty list, yet a log without modules is still refused.
  GroupLogWriter empty({});
  EXPECT_FALSE(empty.open(dir.file("empty.kemolog"), 0));
}

TEST(GroupLogWriter, OpeningAgainFinishesThePreviousFile) {
  TempDir dir;
  GroupLogWriter writer({{"10.0.0.1", 1}});
  ASSERT_TRUE(writer.open(dir.file("first.kemolog"), 1));
  writer.writePacket(0, feedbackReply(1), 1, LogRecordFeedback);
  ASSERT_TRUE(writer.open(dir.file("second.kemolog"), 1));
  // Read while the writer still has the second file open, so the first one must have been
  // completed by the second open and not by the close below.
  const std::size_t firstSize = readFile(dir.file("first.kemolog")).size();
  EXPECT_GT(firstSize, 20u + 24u);  // header and the whole record, flushed
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(readFile(dir.file("second.kemolog")).size(), 20u);
}

TEST(GroupLogWriter, FeedbackRecordLengthCoversTheMessageAndItsPrefix) {
  TempDir dir;
  const std::string path = dir.file("sizes.kemolog");
  GroupLogWriter writer({{"10.0.0.1", 1}});
  ASSERT_TRUE(writer.open(path, 1));
  const protos::RootMessage reply = feedbackReply(3.5f);
  const Bytes body = serialized(reply);
  writer.writePacket(0, reply, 77, LogRecordFeedback);
  writer.writePacket(0, reply, 78, LogRecordFeedback);
  ASSERT_TRUE(writer.close());

  const Bytes bytes = readFile(path);
  // Head, prefix and message. The length field in the head counts the last two parts, the prefix
  // just the message.
  const std::size_t recordSize = 24 + 2 + body.size();
  ASSERT_EQ(bytes.size(), 20 + 2 * recordSize);
  for (std::size_t r = 0; r < 2; ++r) {
    const uint8_t* record = bytes.data() + 20 + r * recordSize;
    EXPECT_EQ(kemo::logs::getU32(record + 12), body.size() + 2);
    EXPECT_EQ(kemo::logs::getU16(record + 24), body.size());
    EXPECT_EQ(Bytes(record + 26, record + recordSize), body);
  }
}

#if !defined(_WIN32)
// Writes far past a file-size limit of 4 KiB, as onto a full disk, and ends
// the process with 0 when close reported the loss (1 when it did not).
[[noreturn]] void writePastTheSizeLimit(const std::string& path) {
  // By default this signal ends the process. Ignored, it turns a write beyond the limit into an
  // ordinary error, which the writer can notice.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  // The 20-byte header still fits below the limit, so open succeeds and the failure comes with the
  // records.
  setrlimit(RLIMIT_FSIZE, &limit);
  GroupLogWriter writer({{"10.0.0.1", 1}});
  if (!writer.open(path, 1)) std::_Exit(2);
  // A record takes at least 24 + 2 bytes, so 2000 of them make 52,000 or more, well past 4096.
  for (int i = 0; i < 2000; ++i) {
    writer.writePacket(0, feedbackReply(static_cast<float>(i)), i, LogRecordFeedback);
  }
  // Leaves at once without running destructors, so the exit code depends on close alone. Code 2
  // above keeps a failed open apart from both outcomes.
  std::_Exit(writer.close() ? 1 : 0);
}
#endif

// The limit stays in the child process the death test runs.
TEST(GroupLogWriter, CloseReportsWritesThatFailed) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a POSIX file-size limit";
#else
  TempDir dir;
  EXPECT_EXIT(writePastTheSizeLimit(dir.file("full.kemolog")), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(GroupLogWriter, FeedbackRecordsAllocateNothingAfterWarmUp) {
  TempDir dir;
  GroupLogWriter writer({{"10.0.0.1", 1}, {"10.0.0.2", 2}});
  ASSERT_TRUE(writer.open(dir.file("alloc.kemolog"), 2));
  protos::RootMessage reply;
  ASSERT_TRUE(reply.ParseFromString(feedbackReply(1.5f).SerializeAsString()));
  writer.writePacket(0, reply, 1, LogRecordFeedback);  // warm-up
  const std::size_t before = allocationsOnThisThread();
  for (int i = 0; i < 1000; ++i) {
    // Alternates between the modules although the warm-up wrote for module 0 alone, so the first
    // record of module 1 must not allocate either. The counter covers this thread only.
    writer.writePacket(i % 2, reply, i, LogRecordFeedback);
  }
  EXPECT_EQ(allocationsOnThisThread() - before, 0u);
  EXPECT_TRUE(writer.close());
}

TEST(GroupLogWriterConcurrent, RecordsFromSeveralThreadsNeverInterleave) {
  TempDir dir;
  const std::string path = dir.file("threads.kemolog");
  GroupLogWriter writer({{"10.0.0.1", 1}, {"10.0.0.2", 2}});
  ASSERT_TRUE(writer.open(path, 2));
  constexpr int kRounds = 2000;
  std::thread dispatch([&] {
    for (int i = 0; i < kRounds; ++i) {
      writer.writePacket(0, feedbackReply(static_cast<float>(i)), i, LogRecordFeedback);
      writer.writePacket(1, feedbackReply(static_cast<float>(i)), i, LogRecordFeedback);
    }
  });
  int userStates = 0;
  for (int i = 0; i < kRounds / 4; ++i) {
    double value = i;
    // Counts the states the writer accepted, which the reader has to find again at the end.
    userStates += writer.writeUserState(userState({{2, &value}}), i) ? 1 : 0;
  }
  // Closing before the thread has finished would drop its remaining packets without a sign.
  dispatch.join();
  ASSERT_TRUE(writer.close());

  auto reader = kemo::logs::LogFileReader::open(path.c_str());
  ASSERT_NE(reader, nullptr);
  auto feedback = kemo::messages::GroupMessage<kemo::messages::Feedback>(2);
  double value = -1;
  KemoLogUserState state{};
  int feedbacks = 0, states = 0;
  int32_t type = 0;
  uint64_t timestamp = 0;
  for (;;) {
    // Set again before each read, because the reader nulls the pointer of a field that a record
    // lacks.
    state.values[1] = &value;
    if (!reader->next(type, timestamp, &feedback, nullptr, &state)) break;
    if (type == KemoLogEntryTypeFeedback) {
      // One entry carries the packets of both modules. Both must show the same round, so a lost,
      // swapped or torn packet breaks the count from here on.
      EXPECT_EQ(feedback[0].float_fields[KemoFeedbackFloatVelocity], static_cast<float>(feedbacks));
      EXPECT_EQ(feedback[1].float_fields[KemoFeedbackFloatVelocity], static_cast<float>(feedbacks));
      ++feedbacks;
    } else {
      EXPECT_EQ(value, static_cast<double>(states));
      ++states;
    }
  }
  // The 2 * 2000 packets come back as 2000 entries, one per round.
  EXPECT_EQ(feedbacks, kRounds);
  EXPECT_EQ(states, userStates);
}

}  // namespace
