// The generated operations other code relies on: type names, the mutable
// accessors the command conversion calls, copy, merge and clear with unknown
// fields, and how parsing through a coded stream ends or fails.
#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "support/wire_bytes.h"

namespace pb = mechabrix::firmware::protos;
namespace ps = mechabrix::firmware::protos::settings;
using google::protobuf::MessageLite;
using kemo_test::bytesFromHex;
using kemo_test::parseCoded;
using kemo_test::serializedHex;

namespace {

// The default instances are enough here, because GetTypeName depends on the concrete type and not
// on field values. IsInitialized is asked of the same empty instances, so it would fail for a type
// with an unset required field.
TEST(WireMessages, TypeNamesCarryTheirPackage) {
  const struct {
    const MessageLite& message;
    const char* name;
  } cases[] = {
      {pb::RootMessage::default_instance(), "mechabrix.firmware.protos.RootMessage"},
      {pb::LocalUserState::default_instance(), "mechabrix.firmware.protos.LocalUserState"},
      {pb::Command::default_instance(), "mechabrix.firmware.protos.Command"},
      {pb::HallStates::default_instance(), "mechabrix.firmware.protos.HallStates"},
      {pb::HighResPosition::default_instance(), "mechabrix.firmware.protos.HighResPosition"},
      {pb::Bootloader::default_instance(), "mechabrix.firmware.protos.Bootloader"},
      {pb::Statuses::default_instance(), "mechabrix.firmware.protos.Statuses"},
      {pb::RemoteServices::default_instance(), "mechabrix.firmware.protos.RemoteServices"},
      {ps::Settings::default_instance(), "mechabrix.firmware.protos.settings.Settings"},
      {ps::Actuator::default_instance(), "mechabrix.firmware.protos.settings.Actuator"},
      {ps::PositionLimitStrategies::default_instance(), "mechabrix.firmware.protos.settings.PositionLimitStrategies"},
      {ps::MotorDriver::default_instance(), "mechabrix.firmware.protos.settings.MotorDriver"},
      {ps::MotorControlModes::default_instance(), "mechabrix.firmware.protos.settings.MotorControlModes"},
      {ps::Pid::default_instance(), "mechabrix.firmware.protos.settings.Pid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.message.GetTypeName(), c.name);
    EXPECT_TRUE(c.message.IsInitialized()) << c.name;
  }
}

// Each accessor marks its field present, creates the sub-message once and
// hands back the same object on the next call.
TEST(WireMessages, MutableAccessorsCreateTheirFieldOnce) {
  // The make and mutableField of one row must belong to the same message type, since the lambda
  // downcasts with static_cast and nothing checks it at run time. The macro ensures this by using
  // its Type argument for both.
  struct Row {
    const char* accessor;
    kemo_test::MessageFactory make;
    std::function<MessageLite*(MessageLite&)> mutableField;
    // An empty sub-message that is present is still written, as its tag and a length of zero. For
    // example, A2 06 decodes to 0x22 + 6 * 128 = 802, which is field 100 with wire type 2, and 00
    // is the length.
    const char* hex;
  };
  // clang-format off
#define KEMO_ACCESSOR_ROW(Type, field, hex)                                                  \
  Row{#Type "::mutable_" #field, kemo_test::factoryOf<Type>(),                               \
      [](MessageLite& m) -> MessageLite* { return static_cast<Type&>(m).mutable_##field(); }, \
      hex}
  // clang-format on
  const Row rows[] = {
      KEMO_ACCESSOR_ROW(pb::RootMessage, command, "52 00"),
      KEMO_ACCESSOR_ROW(pb::RootMessage, settings, "A2 01 00"),
      KEMO_ACCESSOR_ROW(pb::RootMessage, remote_services, "FA 01 00"),
      KEMO_ACCESSOR_ROW(pb::RootMessage, error_message, "A2 06 00"),
      KEMO_ACCESSOR_ROW(pb::RootMessage, ethernet_info, "BA 3F 00"),
      KEMO_ACCESSOR_ROW(pb::Command, led, "0A 00"),
      KEMO_ACCESSOR_ROW(pb::Command, io, "52 00"),
      KEMO_ACCESSOR_ROW(pb::Command, wrench, "A2 06 00"),
      KEMO_ACCESSOR_ROW(pb::ActuatorCommand, high_res_position, "62 00"),
      KEMO_ACCESSOR_ROW(ps::Settings, name, "0A 00"),
      KEMO_ACCESSOR_ROW(ps::Settings, io_config, "22 00"),
      KEMO_ACCESSOR_ROW(ps::Settings, user_settings, "3A 00"),
      KEMO_ACCESSOR_ROW(pb::RemoteServices, calibrate, "0A 00"),
  };
#undef KEMO_ACCESSOR_ROW
  for (const auto& row : rows) {
    SCOPED_TRACE(row.accessor);
    auto m = row.make();
    MessageLite* first = row.mutableField(*m);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(row.mutableField(*m), first);
    // A single tag and length here also shows that the second accessor call added nothing to the
    // message.
    EXPECT_EQ(serializedHex(*m), kemo_test::canonicalHex(row.hex));
  }
}

// The parse is checked with EXPECT_TRUE because gtest's ASSERT macros need a function returning
// void. A failed parse is therefore reported, but the message is still returned to the calling
// test.
pb::RootMessage receivedWithUnknownFields() {
  pb::RootMessage m;
  // sender_id 1, an unknown field 4, request_ethernet_info rejected (3), and
  // a command with an unknown varint field 3.
  EXPECT_TRUE(parseCoded(m, bytesFromHex("08 01 20 05 C0 3F 03 52 02 18 07")));
  return m;
}

TEST(WireMessages, CopiesKeepUnknownFieldBytes) {
  const pb::RootMessage original = receivedWithUnknownFields();
  const std::string bytes = serializedHex(original);
  // Unknown fields follow the known ones in the order they arrived, so 20 05 and C0 3F 03 move
  // behind the command. The command's own unknown field, 18 07, stays inside its two-byte payload.
  EXPECT_EQ(bytes, "08 01 52 02 18 07 20 05 C0 3F 03");

  pb::RootMessage copy(original);
  EXPECT_EQ(serializedHex(copy), bytes);

  pb::RootMessage assigned;
  // The source has no field 3, so this value survives only if CopyFrom merges without clearing the
  // destination first.
  assigned.set_field_3(9);
  assigned.CopyFrom(original);
  EXPECT_FALSE(assigned.has_field_3());
  EXPECT_EQ(serializedHex(assigned), bytes);

  // Copying a message onto itself must leave it unchanged; clearing the destination before reading
  // the source would lose everything.
  assigned.CopyFrom(assigned);
  EXPECT_EQ(serializedHex(assigned), bytes);

  // A deep copy: changing the copy leaves the original alone.
  copy.mutable_command()->set_lifetime_ms(1);
  EXPECT_FALSE(original.command().has_lifetime_ms());
}

TEST(WireMessages, MergeCopiesScalarsMergesSubMessagesAndAppends) {
  pb::RootMessage target;
  // The command carries lifetime_ms as 10 FA 01, where FA 01 is 0x7A + 1 * 128 = 250. F8 3F 01 is
  // field 1023 with value 1, which the target keeps as unknown bytes.
  ASSERT_TRUE(parseCoded(target, bytesFromHex("08 01 52 03 10 FA 01 F8 3F 01")));
  const pb::RootMessage source = receivedWithUnknownFields();
  pb::EthernetInfo listA, listB;
  listA.add_field_42(1);
  listB.add_field_42(2);

  target.MergeFrom(source);
  EXPECT_EQ(target.sender_id(), 1u);
  EXPECT_EQ(target.command().lifetime_ms(), 250);  // kept from the target
  // Known fields first (the command merged with the source's unknown bytes),
  // then the target's unknown bytes, then the source's.
  EXPECT_EQ(serializedHex(target), "08 01 52 05 10 FA 01 18 07 F8 3F 01 20 05 C0 3F 03");

  // Repeated fields are concatenated, so the target's element keeps index 0 and the source's 2
  // lands at index 1.
  listA.MergeFrom(listB);
  ASSERT_EQ(listA.field_42_size(), 2);
  EXPECT_EQ(listA.field_42(1), 2u);

  pb::RootMessage viaBase;
  // This merges through the MessageLite interface, which requires both messages to have the same
  // concrete type. Merging into an empty message must give the same bytes as the source.
  viaBase.CheckTypeAndMergeFrom(source);
  EXPECT_EQ(serializedHex(viaBase), serializedHex(source));
}

TEST(WireMessages, ClearDropsFieldsAndUnknownBytes) {
  pb::RootMessage m = receivedWithUnknownFields();
  m.Clear();
  EXPECT_FALSE(m.has_sender_id());
  EXPECT_FALSE(m.has_command());
  // The presence checks above cannot see unknown fields, but their bytes count towards the size,
  // so zero shows that they are gone too.
  EXPECT_EQ(m.ByteSizeLong(), 0u);

  pb::EthernetInfo e;
  e.add_field_42(1);
  e.add_field_50();
  e.Clear();
  EXPECT_EQ(e.field_42_size(), 0);
  EXPECT_EQ(e.field_50_size(), 0);
}

TEST(WireMessages, SwapAndNewKeepTheType) {
  pb::RootMessage a = receivedWithUnknownFields();
  pb::RootMessage b;
  b.set_sender_id(2);
  // The bytes are taken before the swap, because afterwards a holds what b had.
  const std::string aBytes = serializedHex(a);
  a.Swap(&b);
  EXPECT_EQ(a.sender_id(), 2u);
  EXPECT_EQ(serializedHex(b), aBytes);

  // New returns a heap object that the caller owns, hence the unique_ptr. It has the concrete type
  // of b but none of the contents b received from the swap.
  std::unique_ptr<MessageLite> fresh(b.New());
  EXPECT_EQ(fresh->GetTypeName(), "mechabrix.firmware.protos.RootMessage");
  EXPECT_EQ(fresh->ByteSizeLong(), 0u);
}

// A top-level tag 0 or end-group tag ends the message where it stands; the
// caller can see which tag did it.
TEST(WireMessages, CodedStreamParsingStopsAtTagZeroAndEndGroup) {
  // 0x0C is 1 * 8 + 4, an end-group tag for field 1 with no group open. The trailing 10 05 would
  // be field 2 with value 5 if parsing went on.
  const struct {
    const char* hex;
    uint32_t endTag;
  } cases[] = {
      {"08 01 00 10 05", 0x00},
      {"08 01 0C 10 05", 0x0C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string bytes = bytesFromHex(c.hex);
    // The stream reads directly from the string's buffer, so bytes must outlive input.
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<int>(bytes.size()));
    pb::RootMessage m;
    // Stopping at such a tag counts as success, so the return value alone does not tell it from
    // the end of input; LastTagWas does.
    ASSERT_TRUE(m.MergePartialFromCodedStream(&input));
    EXPECT_TRUE(input.LastTagWas(c.endTag));
    EXPECT_EQ(m.sender_id(), 1u);
    EXPECT_EQ(serializedHex(m), "08 01");  // nothing after the end tag was read
  }
}

TEST(WireMessages, MalformedInputFailsToParse) {
  std::string deepGroups;
  // Starts and ends balance, so depth is the only reason to fail: 200 levels exceed protobuf's
  // default limit of 100.
  for (int i = 0; i < 200; ++i) deepGroups += "\x23";  // start of group 4, nested
  for (int i = 0; i < 200; ++i) deepGroups += "\x24";
  // Lengths and limits are what break these inputs. 52 05 promises five bytes where two follow,
  // and in 52 01 FF the varint begun by FF would run past the one-byte sub-message. 0D has a wire
  // type that does not match sender_id, yet its four value bytes must still be there to be
  // skipped.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated varint", bytesFromHex("08 80")},
      {"tag without value", bytesFromHex("08")},
      {"varint longer than ten bytes", bytesFromHex("08 FF FF FF FF FF FF FF FF FF FF 01")},
      {"length beyond the input", bytesFromHex("52 05 10 01")},
      {"truncated fixed32", bytesFromHex("0D 01 02")},
      {"truncated fixed64 in a sub-message", bytesFromHex("58 01 5A 03 09 01 02")},
      {"malformed sub-message", bytesFromHex("52 01 FF")},
      {"nesting beyond the recursion limit", deepGroups},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pb::RootMessage m;
    EXPECT_FALSE(parseCoded(m, c.bytes));
  }
}

}  // namespace
