// The control protocol's fields: what one side writes the other reads back
// whole, and bytes that end early are refused rather than read past.
#include "sim/control_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/wire_requests.h"
#include "transport/fixed_delimited_transcoder.h"

namespace {

using kemo::sim::Bytes;
using kemo::sim::ControlError;
using kemo::sim::ControlReader;
using kemo::sim::ControlWriter;
using kemo::sim::RequestKind;

// Each numeric field gets a value of its own, so two fields swapped between writeConfig and
// readConfig show up as a mismatch instead of passing by luck.
TEST(ControlProtocol, ConfigCrossesWhole) {
  kemo::sim::SimulatedModuleConfig config;
  config.hostByte = 17;
  config.bindAddress = "127.0.0.9";
  config.broadcastAddress = "127.255.255.255";
  config.port = 4321;
  config.id = 0x1122334455667788ULL;
  config.mac = KemoMacAddress{{0x02, 0x10, 0x20, 0x30, 0x40, 0x50}};
  config.moduleAddress = 0x3ffe;
  config.name = "Elbow";
  // The explicit length keeps the zero byte inside the string: built from the bare literal, the
  // string would stop there and hold just "A". The family check below fails if the text is carried
  // as a zero-terminated string.
  config.family = std::string("A\0rm", 4);
  config.upstreamId = 7;
  config.downstreamId = 9;
  config.hardwareInfo.set_field_1("HW-A");
  config.firmwareInfo.set_field_2("1.2.3");
  config.settings.mutable_name()->set_name("ignored");
  config.keepReceived = 3;

  ControlWriter out;
  kemo::sim::writeConfig(out, config);
  ControlReader in(out.data());
  const kemo::sim::SimulatedModuleConfig back = kemo::sim::readConfig(in);
  EXPECT_EQ(back.hostByte, 17);
  EXPECT_EQ(back.bindAddress, config.bindAddress);
  EXPECT_EQ(back.broadcastAddress, config.broadcastAddress);
  EXPECT_EQ(back.port, 4321);
  EXPECT_EQ(back.id, config.id);
  // EXPECT_EQ on two raw arrays would compare their addresses, so the six bytes of each go into
  // strings first.
  EXPECT_EQ(std::string(back.mac.bytes, back.mac.bytes + 6), std::string(config.mac.bytes, config.mac.bytes + 6));
  EXPECT_EQ(back.moduleAddress, 0x3ffeu);
  EXPECT_EQ(back.name, "Elbow");
  EXPECT_EQ(back.family, config.family);
  EXPECT_EQ(back.upstreamId, 7u);
  EXPECT_EQ(back.downstreamId, 9u);
  EXPECT_EQ(back.hardwareInfo.field_1(), "HW-A");
  EXPECT_EQ(back.firmwareInfo.field_2(), "1.2.3");
  // The name inside settings travels apart from config.name: this one must stay "ignored" while
  // the other stays "Elbow".
  EXPECT_EQ(back.settings.name().name(), "ignored");
  EXPECT_EQ(back.keepReceived, 3u);
}

// A record carries the bytes; the reader decodes them again, and the age
// turns back into a time on this side's clock.
TEST(ControlProtocol, RecordsDecodeAgainOnArrival) {
  kemo::sim::ReceivedRequest record;
  record.kind = RequestKind::Feedback;
  record.acknowledged = true;
  record.bytes.resize(64);
  // The 64 bytes are room to encode into. The arguments are evaluated before resize runs, so
  // encode still sees all 64, and the buffer then shrinks to the size it returned.
  record.bytes.resize(kemo::transport::FixedDelimitedTranscoder().encode(kemo_test::feedbackRequest(99, 4), 0, 12,
                                                                         record.bytes.data(), record.bytes.size()));
  record.fromAddress = "127.0.0.1";
  record.fromPort = 50000;
  // Dated two seconds back, because a reader that merely stamped the arrival time would give an
  // age near zero and fail the lower bound below. The upper bound of 60 seconds leaves slack for a
  // slow machine.
  record.when = std::chrono::steady_clock::now() - std::chrono::seconds(2);

  ControlWriter out;
  kemo::sim::writeRecord(out, record);
  ControlReader in(out.data());
  const kemo::sim::ReceivedRequest back = kemo::sim::readRecord(in);
  EXPECT_EQ(back.kind, RequestKind::Feedback);
  EXPECT_TRUE(back.acknowledged);
  EXPECT_EQ(back.bytes, record.bytes);
  // Neither message nor destination was set on the record that was written, so the 99 and the 12
  // can come only from decoding its bytes.
  EXPECT_EQ(back.message.echo().request_time_us(), 99u);
  EXPECT_EQ(back.destination, 12u);
  EXPECT_EQ(back.fromAddress, "127.0.0.1");
  EXPECT_EQ(back.fromPort, 50000);
  const auto age = std::chrono::steady_clock::now() - back.when;
  EXPECT_GE(age, std::chrono::seconds(2));
  EXPECT_LT(age, std::chrono::seconds(60));
}

TEST(ControlProtocol, BytesThatEndEarlyAreRefused) {
  ControlWriter out;
  out.u32(7).text("module").bytes(Bytes{1, 2, 3}).f32(1.5f).i64(-3);
  const Bytes whole = out.data();
  {
    ControlReader in(whole);
    EXPECT_EQ(in.u32(), 7u);
    EXPECT_EQ(in.text(), "module");
    EXPECT_EQ(in.bytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(in.f32(), 1.5f);
    EXPECT_EQ(in.i64(), -3);
    EXPECT_THROW(in.u8(), ControlError) << "nothing is left";
  }
  // Every cut short of the whole fails on the field it cuts.
  for (size_t length = 0; length < whole.size(); ++length) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    ControlReader in(cut);
    // The five reads share one statement because the cut decides which of them throws: a cut to 0
    // bytes stops the first, a cut one byte short of the whole gets as far as the last.
    EXPECT_THROW(
        {
          in.u32();
          in.text();
          in.bytes();
          in.f32();
          in.i64();
        },
        ControlError)
        << length;
  }
  // A text whose length promises more than follows.
  const Bytes promise{0xff, 0xff, 0xff, 0x7f, 'a'};
  // Taken low byte first, the four leading bytes ask for 0x7fffffff bytes, and one follows.
  ControlReader in(promise);
  EXPECT_THROW(in.text(), ControlError);
}

}  // namespace
