/*
 * Checks the log reader against two sources: scripts written through GroupLogWriter and read back,
 * and logs put together byte by byte with LogBytes, some of them damaged on purpose. Most tests
 * drain a reader with readEntries, which turns what next reports into Entry values, and compare
 * that list with an expected one, so order, timestamps and module values are checked together. A
 * feedback or info entry stands for a whole set, one record from each module, and carries the time
 * of the record that completed it. Reading uses a reader up, so a test that needs the entries
 * again opens a new one.
 */
#include "logs/log_file_reader.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_fixtures.h"
#include "logs/group_log_writer.h"
#include "logs/user_state_fields.h"
#include "messages/presence_bits.h"

namespace {

using namespace kemo_test;
using kemo::logs::GroupLogWriter;
using kemo::logs::LogFileReader;
using kemo::messages::Feedback;
using kemo::messages::GroupMessage;
using kemo::messages::Info;

// What one entry of the reader carried, in a form tests can compare.
struct Entry {
  int32_t type = 0;
  uint64_t timestamp = 0;
  std::vector<float> velocity;     // per module (feedback entries)
  std::vector<uint64_t> sequence;  // per module (feedback entries)
  std::vector<uint64_t> received;  // per module receive time (feedback entries)
  std::vector<std::string> names;  // per module (info entries)
  // Index k holds user-state value k + 1; an empty optional means the entry did not carry that
  // value.
  std::array<std::optional<double>, 9> user{};

  // Exact floating-point equality works because the values used here, such as 7.5 or 300 small
  // whole numbers, are exactly representable as float and double.
  bool operator==(const Entry& o) const {
    return type == o.type && timestamp == o.timestamp && velocity == o.velocity && sequence == o.sequence &&
           received == o.received && names == o.names && user == o.user;
  }
};

// Found by googletest when a comparison fails. Receive times take part in equality but are not
// printed, so two entries that print alike may differ there.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  out << "{type " << e.type << ", t " << e.timestamp << ", v";
  for (float v : e.velocity) out << ' ' << v;
  out << ", seq";
  for (auto s : e.sequence) out << ' ' << s;
  out << ", names";
  for (const auto& n : e.names) out << ' ' << n;
  out << ", user";
  for (const auto& u : e.user) out << ' ' << (u ? std::to_string(*u) : "-");
  return out << '}';
}

// A false flag makes readEntries pass a null pointer for that output, which tells the reader to
// skip entries of that type.
struct Outputs {
  bool feedback = true;
  bool info = true;
  bool user = true;
};

// Reads every entry the outputs can take, until the reader reports the end.
std::vector<Entry> readEntries(LogFileReader& reader, Outputs outputs = {}) {
  // The group messages must have exactly the reader's module count; next refuses any other size,
  // and that would look like an empty log here.
  const std::size_t count = reader.moduleCount();
  GroupMessage<Feedback> feedback(count);
  GroupMessage<Info> info(count);
  std::vector<Entry> entries;
  for (;;) {
    // The targets are set up anew on each pass because next nulls the pointer of every value an
    // entry lacks. After an entry with values 1 and 3, seven of the nine pointers are null, and a
    // reused state could no longer receive those values.
    std::array<double, 9> values{};
    KemoLogUserState state{};
    for (std::size_t k = 0; k < 9; ++k) state.values[k] = &values[k];
    Entry e;
    if (!reader.next(e.type, e.timestamp, outputs.feedback ? &feedback : nullptr, outputs.info ? &info : nullptr,
                     outputs.user ? &state : nullptr)) {
      // A false return must also leave type and timestamp at zero.
      EXPECT_EQ(e.type, 0);
      EXPECT_EQ(e.timestamp, 0u);
      return entries;
    }
    // Only the output that matches the reported type is looked at.
    if (e.type == KemoLogEntryTypeFeedback) {
      for (std::size_t i = 0; i < count; ++i) {
        e.velocity.push_back(feedback[i].float_fields[KemoFeedbackFloatVelocity]);
        e.sequence.push_back(feedback[i].uint64_fields[KemoFeedbackUInt64SequenceNumber]);
        e.received.push_back(feedback[i].uint64_fields[KemoFeedbackUInt64ReceiveTimeUs]);
        // The first sequence number is 0, which an unset field could show as well, so the presence
        // bit is checked apart from the value.
        EXPECT_TRUE(kemo::messages::isPresent(feedback[i], KemoFieldKindUInt64, KemoFeedbackUInt64SequenceNumber));
      }
    } else if (e.type == KemoLogEntryTypeInfo) {
      for (std::size_t i = 0; i < count; ++i) e.names.push_back(info[i].string_fields[KemoInfoStringName]);
    } else if (e.type == KemoLogEntryTypeUserState) {
      for (std::size_t k = 0; k < 9; ++k) {
        // A pointer that is still set marks a value as present. The number is copied out because
        // its storage lasts for this pass only.
        if (state.values[k] != nullptr) e.user[k] = *state.values[k];
      }
    } else {
      ADD_FAILURE() << "unknown entry type " << e.type;
      return entries;
    }
    entries.push_back(e);
  }
}

// The vectors are indexed by module, not by order of arrival, while t is the time of the record
// that completed the set.
Entry feedbackEntry(uint64_t t, std::vector<float> velocity, std::vector<uint64_t> sequence,
                    std::vector<uint64_t> received) {
  Entry e;
  e.type = KemoLogEntryTypeFeedback;
  e.timestamp = t;
  e.velocity = std::move(velocity);
  e.sequence = std::move(sequence);
  e.received = std::move(received);
  return e;
}

Entry infoEntry(uint64_t t, std::vector<std::string> names) {
  Entry e;
  e.type = KemoLogEntryTypeInfo;
  e.timestamp = t;
  e.names = std::move(names);
  return e;
}

// Takes value numbers from 1 to 9, as the log counts them: {3, 30} fills user[2].
Entry userEntry(uint64_t t, std::vector<std::pair<int, double>> values) {
  Entry e;
  e.type = KemoLogEntryTypeUserState;
  e.timestamp = t;
  for (const auto& [k, v] : values) e.user[k - 1] = v;
  return e;
}

// One step of a writer script.
struct Step {
  enum Kind { Feedback, Info, User } kind;
  // User steps put 0 here, and it is not read.
  std::size_t module;  // Feedback, Info
  double value;        // velocity, or user-state value 1
  uint64_t t;
};

// The steps run in order against one writer for a group of the given size; expected is the full
// list the reader must then return.
struct RoundTrip {
  const char* name;
  std::size_t modules;
  std::vector<Step> steps;
  std::vector<Entry> expected;
};

std::string moduleName(std::size_t i) { return "m" + std::to_string(i); }

std::vector<RoundTrip> roundTrips() {
  // In the first case module 0 reports at 10, 12 and 13, module 1 at 11 and 14. The first set
  // completes at 11. The report at 12 is replaced by the one at 13 before module 1 answers, so the
  // second entry has velocities {4, 5} and sequence numbers {2, 1}: replaced reports still count.
  // In the info case the entry at 20 precedes the one at 13, since entries follow the order of
  // completion in the file, not their timestamps, and a pending info set does not disturb a
  // pending feedback set.
  std::vector<RoundTrip> cases = {
      {"a complete set per entry, sequence numbers per module",
       2,
       {{Step::Feedback, 0, 1, 10}, {Step::Feedback, 1, 2, 11}, {Step::Feedback, 0, 3, 12},
        {Step::Feedback, 0, 4, 13}, {Step::Feedback, 1, 5, 14}},
       {feedbackEntry(11, {1, 2}, {0, 0}, {10, 11}), feedbackEntry(14, {4, 5}, {2, 1}, {13, 14})}},
      {"user states between feedback",
       2,
       {{Step::Feedback, 0, 1, 10}, {Step::User, 0, 7.5, 11}, {Step::Feedback, 1, 2, 12}, {Step::User, 0, -1, 13}},
       {userEntry(11, {{1, 7.5}}), feedbackEntry(12, {1, 2}, {0, 0}, {10, 12}), userEntry(13, {{1, -1}})}},
      {"info records of a log start after feedback",
       2,
       {{Step::Feedback, 1, 1, 10}, {Step::Feedback, 0, 2, 11}, {Step::Info, 0, 0, 20}, {Step::Feedback, 0, 3, 12},
        {Step::Info, 1, 0, 20}, {Step::Feedback, 1, 4, 13}},
       {feedbackEntry(11, {2, 1}, {0, 0}, {11, 10}), infoEntry(20, {"m0", "m1"}),
        feedbackEntry(13, {3, 4}, {1, 1}, {12, 13})}},
      {"a module reporting twice before the set completes keeps its latest",
       3,
       {{Step::Feedback, 2, 1, 1}, {Step::Feedback, 2, 2, 2}, {Step::Feedback, 0, 3, 3}, {Step::Feedback, 1, 4, 4}},
       {feedbackEntry(4, {3, 4, 2}, {0, 0, 1}, {3, 4, 2})}},
  };
  // Many modules, reporting in reverse order.
  RoundTrip many{"many modules", 300, {}, {}};
  Entry expected = feedbackEntry(1000, {}, {}, {});
  // Counts from 299 down to 0 without letting the unsigned index wrap inside the body. Module 299
  // reports at 1000 and module 0 at 1299.
  for (std::size_t i = 300; i-- > 0;) {
    many.steps.push_back({Step::Feedback, i, static_cast<double>(i), 1000 + (299 - i)});
  }
  for (std::size_t i = 0; i < 300; ++i) {
    expected.velocity.push_back(static_cast<float>(i));
    expected.sequence.push_back(0);
    expected.received.push_back(1000 + (299 - i));
  }
  // Module 0 reports last and completes the set, so the entry takes its time, 1000 + 299.
  expected.timestamp = 1299;
  many.expected.push_back(expected);
  cases.push_back(many);
  return cases;
}

TEST(LogRoundTrip, WriterThenReaderGivesTheEntries) {
  for (const auto& c : roundTrips()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("trip.kemolog");
    std::vector<kemo::logs::LogModuleAddress> modules;
    for (std::size_t i = 0; i < c.modules; ++i) {
      // Splitting the index keeps the last octet between 1 and 250 and every pair distinct: module
      // 299 gets third octet 1, last octet 50 and address 399.
      modules.push_back({"10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1),
                         static_cast<uint32_t>(100 + i)});
    }
    GroupLogWriter writer(modules);
    ASSERT_TRUE(writer.open(path, c.modules));
    for (const auto& step : c.steps) {
      double value = step.value;
      // Only value 1 gets a pointer. The other eight stay null and must come back as absent.
      KemoLogUserState state{};
      state.values[0] = &value;
      switch (step.kind) {
        case Step::Feedback:
          writer.writePacket(step.module, feedbackReply(static_cast<float>(step.value)), step.t,
                             kemo::logs::LogRecordFeedback);
          break;
        case Step::Info:
          writer.writePacket(step.module, infoReply(moduleName(step.module)), step.t, kemo::logs::LogRecordInfo);
          break;
        case Step::User:
          ASSERT_TRUE(writer.writeUserState(state, step.t));
          break;
      }
    }
    // The file is finished before it is opened for reading, so a failed close stops the test here
    // instead of showing up as missing entries.
    ASSERT_TRUE(writer.close());
    auto reader = LogFileReader::open(path.c_str());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->moduleCount(), c.modules);
    EXPECT_EQ(readEntries(*reader), c.expected);
  }
}

// Two modules, a user state and info between feedback; written by hand.
const LogModule kA{0x0A000001, 1};
// Differs from kA in both IPv4 and address, so a test can mix the two halves into a key that
// belongs to neither module.
const LogModule kB{0x0A000002, 2};

// Each number k reaches its field through the setter at index k - 1 of the table; numbers not
// listed stay unset and read back as absent.
protos::LocalUserState userValues(std::vector<std::pair<int, float>> values) {
  protos::LocalUserState state;
  for (const auto& [k, v] : values) {
    (state.*kemo::logs::kUserStateFields[k - 1].set)(v);
  }
  return state;
}

LogBytes mixedLog() {
  LogBytes log({kA, kB});
  // Yields four entries in this order: user state at 2, feedback {1, 2} completed by B at 4, info
  // {a, b} completed by A at 3, user state at 5. B's last report at 6 finds no partner from A and
  // yields nothing.
  log.message(1, kA, 1, feedbackReply(1))
      .userState(2, userValues({{1, 10}, {3, 30}}))
      .message(5, kB, 3, infoReply("b"))
      .message(1, kB, 4, feedbackReply(2))
      .message(5, kA, 3, infoReply("a"))
      .userState(5, userValues({{9, 90}}))
      .message(1, kB, 6, feedbackReply(3));
  return log;
}

// A group that lists module A twice writes both copies' records under A's
// one key. The copies take the key's records in turn, so every round of
// records completes a set; a record that does not decode takes no turn.
TEST(LogFileReader, CopiesOfOneModuleTakeItsRecordsInTurn) {
  LogBytes log({kA, kA, kB});
  // The feedback at 10 goes to the first copy and 11 to the second. In the next round 20 goes to
  // the first, the damaged record at 21 is passed over, and 23 goes to the second. B has reported
  // at 22 by then, so the set completes at 23 with velocities {4, 6, 5}.
  log.message(5, kA, 1, infoReply("a"))
      .message(5, kA, 1, infoReply("a again"))
      .message(5, kB, 1, infoReply("b"))
      .message(1, kA, 10, feedbackReply(1))
      .message(1, kA, 11, feedbackReply(2))
      .message(1, kB, 12, feedbackReply(3))
      .message(1, kA, 20, feedbackReply(4))
      .record(1, kA, 21, Bytes{0xFF, 0xFF})  // its size prefix runs past the record
      .message(1, kB, 22, feedbackReply(5))
      .message(1, kA, 23, feedbackReply(6));
  MemoryLog file(log.bytes());
  ASSERT_NE(file.reader, nullptr);
  EXPECT_EQ(readEntries(*file.reader),
            (std::vector<Entry>{infoEntry(1, {"a", "a again", "b"}),
                                feedbackEntry(12, {1, 2, 3}, {0, 0, 0}, {10, 11, 12}),
                                feedbackEntry(23, {4, 6, 5}, {1, 1, 1}, {20, 23, 22})}));
}

TEST(LogFileReader, EachOutputSelectsItsEntries) {
  struct Case {
    const char* name;
    Outputs outputs;
    std::vector<Entry> expected;
  };
  const Entry feedback = feedbackEntry(4, {1, 2}, {0, 0}, {1, 4});
  const Entry info = infoEntry(3, {"a", "b"});
  const Entry user1 = userEntry(2, {{1, 10}, {3, 30}});
  const Entry user2 = userEntry(5, {{9, 90}});
  const Case cases[] = {
      {"all outputs", {true, true, true}, {user1, feedback, info, user2}},
      {"feedback only", {true, false, false}, {feedback}},
      {"info only", {false, true, false}, {info}},
      {"user states only", {false, false, true}, {user1, user2}},
      {"feedback and user states", {true, false, true}, {user1, feedback, user2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own reader, because the one before has been read to its end.
    MemoryLog log(mixedLog().bytes());
    ASSERT_NE(log.reader, nullptr);
    EXPECT_EQ(readEntries(*log.reader, c.outputs), c.expected);
  }
}

TEST(LogFileReader, UserStateFillsPresentValuesAndNullsTheRest) {
  MemoryLog log(mixedLog().bytes());
  std::array<double, 9> values;
  // No value in the log is -1, so finding 10 later proves that the reader wrote it.
  values.fill(-1);
  KemoLogUserState state{};
  for (std::size_t k = 0; k < 9; ++k) state.values[k] = &values[k];
  state.values[2] = nullptr;  // value 3 is present but has nowhere to go: dropped, no crash
  int32_t type = 0;
  uint64_t t = 0;
  ASSERT_TRUE(log.reader->next(type, t, nullptr, nullptr, &state));
  EXPECT_EQ(type, KemoLogEntryTypeUserState);
  EXPECT_EQ(t, 2u);
  // The pointer of a present value must still lead to the caller's own storage.
  EXPECT_EQ(state.values[0], &values[0]);
  EXPECT_EQ(values[0], 10.0);
  EXPECT_EQ(state.values[2], nullptr);
  // These values are absent from the entry at 2, so the reader has to null pointers that were set
  // before the call.
  for (std::size_t k : {1, 3, 4, 5, 6, 7, 8}) {
    EXPECT_EQ(state.values[k], nullptr) << k;
  }
}

TEST(LogFileReader, UnsuitableOutputsReadNothing) {
  MemoryLog log(mixedLog().bytes());
  GroupMessage<Feedback> wrongFeedback(1);
  GroupMessage<Info> wrongInfo(3);
  GroupMessage<Feedback> feedback(2);
  // Starts from something other than zero, so the checks below show that a refused call resets
  // both.
  int32_t type = 7;
  uint64_t t = 7;
  EXPECT_FALSE(log.reader->next(type, t, &wrongFeedback, nullptr, nullptr));
  EXPECT_EQ(type, 0);
  EXPECT_EQ(t, 0u);
  // One output of the wrong size refuses the whole call, even though the feedback beside it fits.
  EXPECT_FALSE(log.reader->next(type, t, &feedback, &wrongInfo, nullptr));
  EXPECT_FALSE(log.reader->next(type, t, nullptr, nullptr, nullptr));
  EXPECT_FALSE(log.reader->nextFeedback(wrongFeedback));
  // Nothing was consumed: the first set is still there.
  ASSERT_TRUE(log.reader->nextFeedback(feedback));
  // Velocity 1 comes from A's record at time 1, the very first feedback in the log.
  EXPECT_EQ(feedback[0].float_fields[KemoFeedbackFloatVelocity], 1.0f);
  EXPECT_FALSE(log.reader->nextFeedback(feedback));  // B's third report stands alone
  EXPECT_FALSE(log.reader->nextFeedback(feedback));  // and the end stays the end
}

TEST(LogFileReader, PassesOverRecordsItCannotUse) {
  protos::RootMessage empty;
  Bytes badPrefix = {0x80, 0x00};  // claims 32768 message bytes
  // Velocity 9 appears nowhere in the expected entry, so a record decoded in spite of its prefix
  // would be noticed.
  const Bytes body = serialized(feedbackReply(9));
  badPrefix.insert(badPrefix.end(), body.begin(), body.end());
  // Near misses of a record marker, which is 73 B1 00 followed by the kind. The last three bytes
  // repeat the first marker byte, so the search must be able to start over at the second 73.
  Bytes falseMarkers = {0x73, 0xB1, 0x00, 0x07, 0x73, 0xB1, 0x01, 0x01, 0x73, 0xB1, 0x00, 0x00, 0x73, 0x73, 0xB1};
  // The filler holds multiples of 7 up to 105, below both 0x73 and 0xB1, so it cannot form a
  // marker by itself.
  for (int i = 0; i < 1000; ++i) falseMarkers.push_back(static_cast<uint8_t>(i * 7 % 0x70));

  LogBytes log({kA, kB});
  // A record belongs to a module only if IPv4 and address both match; the two foreign records each
  // share one half with a known module. Their velocities 50 and 51 must not turn up.
  log.message(1, kA, 1, feedbackReply(1))
      .message(1, LogModule{kA.ipv4, 9}, 2, feedbackReply(50))  // address not in the header
      .message(1, LogModule{0x0A000009, kB.address}, 3, feedbackReply(51))  // IPv4 not in the header
      .record(1, kA, 4, badPrefix)                                         // prefix longer than the record
      .record(1, kA, 5, Bytes{0x00, 0x03, 0xFF, 0xFF, 0xFF})               // does not parse
      .message(1, kA, 6, empty)                                            // parses, carries nothing
      .append(falseMarkers)
      .append(Bytes{0x73, 0xB1, 0x00, 0x02, 0x73, 0xB1, 0x00, 0x03, 0x73, 0xB1, 0x00, 0x04})  // kinds never written
      .message(1, kB, 7, feedbackReply(2));
  MemoryLog memory(log.bytes());
  // A's first record survives every failed decode after it, and failed
  // decodes do not count in the sequence.
  EXPECT_EQ(readEntries(*memory.reader), (std::vector<Entry>{feedbackEntry(7, {1, 2}, {0, 0}, {1, 7})}));
}

TEST(LogFileReader, FindsMarkersAcrossReadBlocks) {
  const std::size_t block = LogFileReader::kBlockSize;
  // With 0 the marker opens the second block, 1 to 3 split its four bytes between the blocks, 4
  // ends it exactly at the boundary, and 5 leaves one more byte of the record in the first block.
  for (std::size_t back = 0; back <= 5; ++back) {
    SCOPED_TRACE(back);
    LogBytes log({kA});
    // Filler without marker bytes so that the record's marker starts `back`
    // bytes before the end of the first block.
    log.append(Bytes(block - back - log.bytes().size(), 0x11));
    log.message(1, kA, 42, feedbackReply(3));
    MemoryLog memory(log.bytes());
    ASSERT_NE(memory.reader, nullptr);
    EXPECT_EQ(readEntries(*memory.reader), (std::vector<Entry>{feedbackEntry(42, {3}, {0}, {42})}));
  }
}

TEST(LogFileReader, LargePayloadsAreReadWhole) {
  // A message far larger than a read block and than the 16-bit prefix.
  protos::RootMessage big = infoReply("big");
  big.mutable_settings()->mutable_name()->set_family(std::string(3 * LogFileReader::kBlockSize, 'f'));
  TempDir dir;
  const std::string path = dir.file("big.kemolog");
  GroupLogWriter writer({{"10.0.0.1", 1}});
  ASSERT_TRUE(writer.open(path, 1));
  // Goes through the real writer because LogBytes::message stores the size in two bytes and would
  // keep only its low 16 bits.
  writer.writePacket(0, big, 5, kemo::logs::LogRecordInfo);
  ASSERT_TRUE(writer.close());
  auto reader = LogFileReader::open(path.c_str());
  ASSERT_NE(reader, nullptr);
  GroupMessage<Info> info(1);
  int32_t type = 0;
  uint64_t t = 0;
  ASSERT_TRUE(reader->next(type, t, nullptr, &info, nullptr));
  // The full length shows that the payload was neither cut at a block boundary nor at the size its
  // prefix can express.
  EXPECT_EQ(info[0].string_fields[KemoInfoStringFamily].size(), 3 * LogFileReader::kBlockSize);
}

TEST(LogFileReader, RefusesFilesThatAreNoLogs) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes shortTable = LogBytes({kA, kB}).bytes();
  // The header takes 8 bytes and each table entry 8, so 20 bytes hold the first entry and half of
  // the second.
  shortTable.resize(8 + 8 + 4);  // ends inside the second table entry
  Bytes hugeCount = {0x73, 0xB1, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xFF};
  // The count reads 65535, whose table would need 524280 bytes, while the file has 4096.
  hugeCount.resize(4096, 0);
  const Case cases[] = {
      {"empty", {}},
      {"shorter than a header", {0x73, 0xB1, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {"wrong file marker", {0x73, 0xB1, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0, 1, 0, 0, 1, 2, 3, 4}},
      {"no modules", {0x73, 0xB1, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0, 1, 0, 0, 1, 2, 3, 4}},
      {"ends inside the module table", shortTable},
      {"more modules than bytes", hugeCount},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("refused.kemolog");
    // Writing truncates, so nothing of the previous case stays behind under the same name.
    writeFile(path, c.bytes);
    EXPECT_EQ(LogFileReader::open(path.c_str()), nullptr);
    EXPECT_EQ(MemoryLog(c.bytes).reader, nullptr);
  }
  EXPECT_EQ(LogFileReader::open(nullptr), nullptr);
  EXPECT_EQ(LogFileReader::open(dir.file("missing.kemolog").c_str()), nullptr);
  EXPECT_EQ(LogFileReader::open(dir.path().c_str()), nullptr);  // a folder
#if !defined(_WIN32)
  // A FIFO nobody writes to: refused at once instead of waiting for a writer.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LogFileReader::open(fifo.c_str()), nullptr);
#endif

  // The zero bytes after the table are not required.
  Bytes noPadding = {0x73, 0xB1, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0, 1, 0, 0, 0x0A, 0, 0, 1};
  // The 16 bytes are the 8-byte header and one 8-byte table entry; the file ends right there and
  // must still open.
  EXPECT_NE(MemoryLog(noPadding).reader, nullptr);
}

// Every entry a damaged file still yields is one the whole file yields too,
// in the same order; nothing is read outside the file's bytes (ASan build).
void expectPrefixOfWhole(const Bytes& damaged, const std::vector<Entry>& whole) {
  MemoryLog memory(damaged);
  // Damage within the header or the module table may leave no reader at all, which is an accepted
  // outcome.
  if (!memory.reader) return;
  const std::vector<Entry> entries = readEntries(*memory.reader);
  // Must stop the function on failure, since the loop indexes whole with positions from entries.
  ASSERT_LE(entries.size(), whole.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].type, whole[i].type);
    EXPECT_EQ(entries[i].timestamp, whole[i].timestamp);
  }
}

TEST(LogFileReader, TruncationAtEveryByteEndsCleanly) {
  const Bytes bytes = mixedLog().bytes();
  MemoryLog full(bytes);
  const std::vector<Entry> whole = readEntries(*full.reader);
  ASSERT_EQ(whole.size(), 4u);
  // Runs from the empty file up to one byte short of the whole one, so cuts fall in the header,
  // the table, markers, record headers and payloads alike.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    expectPrefixOfWhole(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)), whole);
  }
}

TEST(LogFileReader, HugeLengthsAreNotBelieved) {
  // Even the smallest claim, 65535, reaches far past the end of this short file.
  for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x00010000u, 0x0000FFFFu}) {
    SCOPED_TRACE(length);
    LogBytes log({kA});
    log.record(1, kA, 1, Bytes{0x00, 0x02, 0x08, 0x01}, length)  // claims more than the file holds
        .message(1, kA, 2, feedbackReply(4));
    MemoryLog memory(log.bytes());
    // The reader has to resume its search inside the refused record to find the next one, whose
    // sequence number is 0 because the refused record was not counted.
    EXPECT_EQ(readEntries(*memory.reader), (std::vector<Entry>{feedbackEntry(2, {4}, {0}, {2})}));
  }
}

TEST(LogFileReader, RandomBytesNeverCrash) {
  // The fixed seed makes every run produce the same bytes, so a failure can be repeated.
  std::mt19937 random(1234);
  const Bytes valid = mixedLog().bytes();
  for (int round = 0; round < 300; ++round) {
    Bytes bytes;
    // A third of the rounds uses random bytes, from 0 to 1999 of them; the others damage a valid
    // log.
    if (round % 3 == 0) {
      bytes.resize(random() % 2000);
      for (auto& b : bytes) b = static_cast<uint8_t>(random());
      if (bytes.size() >= 8) {  // a believable header over random records
        const Bytes header = {0x73, 0xB1, 0x00, 0x02, 0x00, 0x00, 0x00, static_cast<uint8_t>(1 + random() % 3)};
        std::copy(header.begin(), header.end(), bytes.begin());
      }
    } else {
      bytes = valid;  // a valid log with a few bytes changed
      for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips) {
        // The first 8 bytes are spared, which keeps the file marker and module count valid and
        // puts the damage into the table or the records.
        bytes[8 + random() % (bytes.size() - 8)] = static_cast<uint8_t>(random());
      }
    }
    MemoryLog memory(bytes);
    // The entries themselves are not compared, but the checks inside readEntries still apply:
    // known types, marked sequence numbers and zeros at the end.
    if (memory.reader) readEntries(*memory.reader);
  }
}

TEST(LogFileReader, CloseEndsTheEntries) {
  MemoryLog memory(mixedLog().bytes());
  memory.reader->close();
  // Also calls moduleCount on the closed reader before asking for entries.
  EXPECT_TRUE(readEntries(*memory.reader).empty());
  memory.reader->close();  // twice is harmless
}

TEST(LogFileReaderConcurrent, ThreadsSharingAReaderSeeEachEntryOnce) {
  LogBytes log({kA, kB});
  constexpr int kSets = 500;
  for (int i = 0; i < kSets; ++i) {
    // Both modules of set i carry velocity i, and the set has sequence number i. A set mixed from
    // two rounds would show different velocities.
    log.message(1, kA, 2 * i, feedbackReply(static_cast<float>(i)))
        .message(1, kB, 2 * i + 1, feedbackReply(static_cast<float>(i)));
  }
  MemoryLog memory(log.bytes());
  // Each thread appends to its own list, so the lists need no lock. The outer vector must not grow
  // while threads hold references to its elements.
  std::vector<std::vector<uint64_t>> seen(3);
  std::vector<std::thread> threads;
  for (auto& list : seen) {
    threads.emplace_back([&memory, &list] {
      GroupMessage<Feedback> feedback(2);
      while (memory.reader->nextFeedback(feedback)) {
        // A set is always whole: both modules from the same round.
        EXPECT_EQ(feedback[0].float_fields[KemoFeedbackFloatVelocity],
                  feedback[1].float_fields[KemoFeedbackFloatVelocity]);
        // The sequence number names the set this thread received.
        list.push_back(feedback[1].uint64_fields[KemoFeedbackUInt64SequenceNumber]);
      }
    });
  }
  // All threads must have ended before their lists are read.
  for (auto& thread : threads) thread.join();
  std::vector<uint64_t> all;
  for (const auto& list : seen) all.insert(all.end(), list.begin(), list.end());
  // How the sets spread over the threads varies from run to run. Sorted, they must be exactly 0 to
  // 499: a gap is a lost set, a repeat one handed out twice.
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSets));
  for (int i = 0; i < kSets; ++i) EXPECT_EQ(all[i], static_cast<uint64_t>(i));
}

}  // namespace
