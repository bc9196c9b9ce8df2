// Guards the wire layout of every protocol message against schema edits that
// the byte-string tests would not notice: a field renumbered, dropped or
// added, or given another type of the same wire type (uint32 -> int32,
// float -> fixed32, double -> fixed64, fixed32 -> sfixed32).
//
// The expected layout is the table in wire_layout.inc. The lite runtime has
// no reflection, so each field is probed through the wire: a marker field the
// message does not know arrives first, then a value of the field. Known fields
// are written before unknown ones, so after re-serialization a field the
// message knows with that wire type comes out before the marker, and anything
// else after it. Values that the types of one wire type decode and re-encode
// differently tell them apart where bytes can (0xFFFFFFFF sent as a five-byte
// varint comes back as ten bytes from an int32, unchanged from a uint32;
// varint 2 comes back as 1 from a bool; a closed enumeration keeps an unlisted
// value among the unknown fields). Where bytes cannot (float, fixed32 and
// sfixed32 share wire type and bytes; so do sint32 and uint32), the generated
// getter, reached by the field's name, must return the C++ type of the
// declared type and read the value that type decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "Bootloader.pb.h"
#include "Control.pb.h"
#include "Core.pb.h"
#include "DataTypes.pb.h"
#include "MotorDriver.pb.h"
#include "RemoteServices.pb.h"
#include "Settings.pb.h"
#include "SettingsDataTypes.pb.h"
#include "support/wire_bytes.h"

namespace pb = mechabrix::firmware::protos;
namespace ps = mechabrix::firmware::protos::settings;
using google::protobuf::MessageLite;
using kemo_test::bytesFromHex;
using kemo_test::hexFromBytes;
using kemo_test::varint;

namespace {

enum class Kind {
  INT32, SINT32, UINT32, FIXED32, SFIXED32, FLOAT,
  INT64, SINT64, UINT64, FIXED64, SFIXED64, DOUBLE,
  BOOL, STRING, BYTES, ENUM, MESSAGE,
};
enum class Label { OPTIONAL, REPEATED, PACKED };

enum WireType { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };
constexpr WireType kWireTypes[] = {kVarint, kFixed64, kLengthDelimited, kFixed32};

WireType wireTypeOf(Kind kind) {
  switch (kind) {
    case Kind::FIXED32: case Kind::SFIXED32: case Kind::FLOAT: return kFixed32;
    case Kind::FIXED64: case Kind::SFIXED64: case Kind::DOUBLE: return kFixed64;
    case Kind::STRING: case Kind::BYTES: case Kind::MESSAGE: return kLengthDelimited;
    default: return kVarint;
  }
}

bool isNumeric(Kind kind) { return wireTypeOf(kind) != kLengthDelimited; }

// The C++ type the generated getter of each scalar type returns.
template <Kind> struct CppTypeOf;
template <> struct CppTypeOf<Kind::INT32> { using type = std::int32_t; };
template <> struct CppTypeOf<Kind::SINT32> { using type = std::int32_t; };
template <> struct CppTypeOf<Kind::SFIXED32> { using type = std::int32_t; };
template <> struct CppTypeOf<Kind::UINT32> { using type = std::uint32_t; };
template <> struct CppTypeOf<Kind::FIXED32> { using type = std::uint32_t; };
template <> struct CppTypeOf<Kind::FLOAT> { using type = float; };
template <> struct CppTypeOf<Kind::INT64> { using type = std::int64_t; };
template <> struct CppTypeOf<Kind::SINT64> { using type = std::int64_t; };
template <> struct CppTypeOf<Kind::SFIXED64> { using type = std::int64_t; };
template <> struct CppTypeOf<Kind::UINT64> { using type = std::uint64_t; };
template <> struct CppTypeOf<Kind::FIXED64> { using type = std::uint64_t; };
template <> struct CppTypeOf<Kind::DOUBLE> { using type = double; };
template <> struct CppTypeOf<Kind::BOOL> { using type = bool; };
template <> struct CppTypeOf<Kind::STRING> { using type = std::string; };
template <> struct CppTypeOf<Kind::BYTES> { using type = std::string; };

// A getter's value as the probes write expected values: integers in decimal,
// floating point shortest-exact, bools as words, bytes as hex.
template <class T>
std::string valueText(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<long long>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*g", std::is_same_v<T, float> ? 9 : 17, static_cast<double>(v));
    return buffer;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return hexFromBytes(v);
  } else {
    return "";  // sub-messages: only their presence is compared
  }
}

struct FieldLayout {
  int number;
  std::string accessor;
  Kind kind;
  Label label;
  std::type_index enumeration;
  // Empty when the class has accessors of the expected shape and C++ type.
  std::string accessorProblem;
  // Through the accessors: elements present (0 or 1 for a singular field)
  // and the text of element i.
  std::function<int(const MessageLite&)> count;
  std::function<std::string(const MessageLite&, int)> value;
};

struct MessageLayout {
  std::string typeName;
  std::function<std::unique_ptr<MessageLite>()> make;
  std::vector<FieldLayout> fields;
};

// Checks the class's accessors for one field. Get, At, Has and Size call
// m.name(), m.name(0), m.has_name() and m.name_size(); each is callable only
// where the class has that accessor, so a missing or differently shaped field
// is reported here instead of failing the build.
template <class Msg, class Expected, class Get, class At, class Has, class Size>
FieldLayout fieldLayout(int number, const char* accessor, Kind kind, Label label, std::type_index enumeration,
                        Get get, At at, Has has, Size size) {
  FieldLayout f{number, accessor, kind, label, enumeration, {}, {}, {}};
  constexpr bool singular = std::is_invocable_v<Has, const Msg&> && std::is_invocable_v<Get, const Msg&>;
  constexpr bool repeated = std::is_invocable_v<Size, const Msg&> && std::is_invocable_v<At, const Msg&>;
  const std::string expectedName = ::testing::internal::GetTypeName<Expected>();
  if constexpr (singular) {
    using T = std::decay_t<std::invoke_result_t<Get, const Msg&>>;
    if (label != Label::OPTIONAL) {
      f.accessorProblem = "the class has it as a singular field";
    } else if (!std::is_same_v<T, Expected>) {
      f.accessorProblem = "getter returns " + ::testing::internal::GetTypeName<T>() + ", not " + expectedName;
    } else {
      f.count = [has](const MessageLite& m) { return has(static_cast<const Msg&>(m)) ? 1 : 0; };
      f.value = [get](const MessageLite& m, int) { return valueText(get(static_cast<const Msg&>(m))); };
    }
  } else if constexpr (repeated) {
    using T = std::decay_t<std::invoke_result_t<At, const Msg&>>;
    if (label == Label::OPTIONAL) {
      f.accessorProblem = "the class has it as a repeated field";
    } else if (!std::is_same_v<T, Expected>) {
      f.accessorProblem = "element getter returns " + ::testing::internal::GetTypeName<T>() + ", not " + expectedName;
    } else {
      f.count = [size](const MessageLite& m) { return static_cast<int>(size(static_cast<const Msg&>(m))); };
      f.value = [at](const MessageLite& m, int i) { return valueText(at(static_cast<const Msg&>(m), i)); };
    }
  } else {
    f.accessorProblem = "the class has no accessors named " + f.accessor;
  }
  (void)get, (void)at, (void)has, (void)size;
  return f;
}

// clang-format off
#define KEMO_ACCESSORS(name)                                                 \
  [](const auto& m) -> decltype(m.name()) { return m.name(); },              \
  [](const auto& m, int i = 0) -> decltype(m.name(i)) { return m.name(i); }, \
  [](const auto& m) -> decltype(m.has_##name()) { return m.has_##name(); },  \
  [](const auto& m) -> decltype(m.name##_size()) { return m.name##_size(); }
// clang-format on

const std::vector<MessageLayout>& layouts() {
  static const std::vector<MessageLayout> all = {
#define MESSAGE(Class, name)                                                                  \
  [] {                                                                                        \
    using Msg = Class;                                                                        \
    return MessageLayout{                                                                     \
        name, [] { return std::unique_ptr<MessageLite>(Msg::default_instance().New()); }, {
#define FIELD(number, name, TYPE, LABEL)                                                                      \
  fieldLayout<Msg, CppTypeOf<Kind::TYPE>::type>(number, #name, Kind::TYPE, Label::LABEL, typeid(void), \
                                                KEMO_ACCESSORS(name)),
#define ENUM_FIELD(number, name, LABEL, Enum) \
  fieldLayout<Msg, Enum>(number, #name, Kind::ENUM, Label::LABEL, typeid(Enum), KEMO_ACCESSORS(name)),
#define MESSAGE_FIELD(number, name, LABEL, Sub) \
  fieldLayout<Msg, Sub>(number, #name, Kind::MESSAGE, Label::LABEL, typeid(void), KEMO_ACCESSORS(name)),
#define END_MESSAGE }}; }(),
#define ENUMERATION(Enum, values)
#include "protocol/wire_layout.inc"
#undef MESSAGE
#undef FIELD
#undef ENUM_FIELD
#undef MESSAGE_FIELD
#undef END_MESSAGE
#undef ENUMERATION
  };
  return all;
}

// "0-3,10-13" -> {0, 1, 2, 3, 10, 11, 12, 13}.
std::set<int> valuesFromRanges(const std::string& text) {
  std::set<int> values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string range = text.substr(at, end - at);
    const size_t dash = range.find('-');
    const int low = std::stoi(range.substr(0, dash));
    const int high = dash == std::string::npos ? low : std::stoi(range.substr(dash + 1));
    for (int v = low; v <= high; ++v) values.insert(v);
    at = end + 1;
  }
  return values;
}

const std::map<std::type_index, std::set<int>>& acceptedValues() {
  static const std::map<std::type_index, std::set<int>> all = [] {
    std::map<std::type_index, std::set<int>> m;
#define MESSAGE(Class, name)
#define FIELD(number, name, TYPE, LABEL)
#define ENUM_FIELD(number, name, LABEL, Enum)
#define MESSAGE_FIELD(number, name, LABEL, Sub)
#define END_MESSAGE
#define ENUMERATION(Enum, values) m.emplace(typeid(Enum), valuesFromRanges(values));
#include "protocol/wire_layout.inc"
#undef MESSAGE
#undef FIELD
#undef ENUM_FIELD
#undef MESSAGE_FIELD
#undef END_MESSAGE
#undef ENUMERATION
    return m;
  }();
  return all;
}

// ---- wire bytes

std::string tag(int number, WireType type) {
  return varint((static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(type));
}

// A varint field with the highest field number there is: no message uses it.
const std::string& marker() {
  static const std::string bytes = tag(536870911, kVarint) + bytesFromHex("2A");
  return bytes;
}

// A value of some wire type, for fields that must not accept it.
std::string anyValueOf(WireType type) {
  switch (type) {
    case kVarint: return bytesFromHex("01");
    case kFixed64: return bytesFromHex("01 00 00 00 00 00 00 00");
    case kFixed32: return bytesFromHex("01 00 00 00");
    default: return bytesFromHex("00");  // empty: any length-delimited field takes it
  }
}

// One value as it arrives (after the tag), as the message writes it again,
// and as the getter reads it.
struct Sample {
  std::string arrives;
  std::string written;
  std::string reads;
};

Sample sample(const char* arrives, const char* written, std::string reads) {
  return {bytesFromHex(arrives), bytesFromHex(written), std::move(reads)};
}

// Samples that every field of the kind accepts, chosen so that types sharing
// a wire type write or read at least one of them differently.
std::vector<Sample> samplesOf(Kind kind, const std::set<int>& enumValues) {
  // Varints: 0xFFFFFFFF in five bytes; 2^32 + 1; 2^64 - 1 in ten bytes.
  const char* const u32 = "FF FF FF FF 0F";
  const char* const above32 = "81 80 80 80 10";
  const char* const all64 = "FF FF FF FF FF FF FF FF FF 01";
  switch (kind) {
    case Kind::INT32:
      return {sample("00", "00", "0"), sample(u32, all64, "-1"), sample(above32, "01", "1"), sample(all64, all64, "-1")};
    case Kind::UINT32:
      return {sample("00", "00", "0"), sample(u32, u32, "4294967295"), sample(above32, "01", "1"),
              sample(all64, u32, "4294967295")};
    case Kind::SINT32:
      return {sample("00", "00", "0"), sample(u32, u32, "-2147483648"), sample(above32, "01", "-1"),
              sample("02", "02", "1")};
    case Kind::INT64:
      return {sample("00", "00", "0"), sample(u32, u32, "4294967295"), sample(above32, above32, "4294967297"),
              sample(all64, all64, "-1")};
    case Kind::UINT64:
      return {sample("00", "00", "0"), sample(u32, u32, "4294967295"), sample(above32, above32, "4294967297"),
              sample(all64, all64, "18446744073709551615")};
    case Kind::SINT64:
      return {sample("00", "00", "0"), sample(u32, u32, "-2147483648"), sample(above32, above32, "-2147483649"),
              sample(all64, all64, "-9223372036854775808")};
    case Kind::BOOL:
      return {sample("00", "00", "false"), sample("02", "01", "true"), sample(all64, "01", "true")};
    case Kind::FIXED32:
      return {sample("00 00 80 BF", "00 00 80 BF", "3212836864"), sample("00 00 80 3F", "00 00 80 3F", "1065353216")};
    case Kind::SFIXED32:
      return {sample("00 00 80 BF", "00 00 80 BF", "-1082130432"), sample("00 00 80 3F", "00 00 80 3F", "1065353216")};
    case Kind::FLOAT:
      return {sample("00 00 80 BF", "00 00 80 BF", "-1"), sample("00 00 80 3F", "00 00 80 3F", "1")};
    case Kind::FIXED64:
      return {sample("00 00 00 00 00 00 F0 BF", "00 00 00 00 00 00 F0 BF", "13830554455654793216"),
              sample("00 00 00 00 00 00 F0 3F", "00 00 00 00 00 00 F0 3F", "4607182418800017408")};
    case Kind::SFIXED64:
      return {sample("00 00 00 00 00 00 F0 BF", "00 00 00 00 00 00 F0 BF", "-4616189618054758400"),
              sample("00 00 00 00 00 00 F0 3F", "00 00 00 00 00 00 F0 3F", "4607182418800017408")};
    case Kind::DOUBLE:
      return {sample("00 00 00 00 00 00 F0 BF", "00 00 00 00 00 00 F0 BF", "-1"),
              sample("00 00 00 00 00 00 F0 3F", "00 00 00 00 00 00 F0 3F", "1")};
    case Kind::STRING:
    case Kind::BYTES:
      // Not valid UTF-8 on purpose: neither type checks the text.
      return {sample("00", "00", ""), sample("01 FF", "01 FF", "FF"), sample("02 61 62", "02 61 62", "61 62")};
    case Kind::MESSAGE:
      return {sample("00", "00", "")};
    case Kind::ENUM: {
      std::vector<Sample> samples;
      for (int v : enumValues) samples.push_back({varint(v), varint(v), std::to_string(v)});
      return samples;
    }
  }
  return {};
}

struct Probe {
  std::string what;
  std::string arrives;        // after the marker
  bool parses = true;
  std::string written;        // the whole re-serialized message
  int count = -1;             // elements the accessors see; -1: not checked
  std::vector<std::string> reads;
};

// Parses marker + probe bytes and compares what the message writes and reads.
void runProbe(const MessageLayout& layout, const FieldLayout* field, const Probe& probe) {
  const std::string input = marker() + probe.arrives;
  SCOPED_TRACE(probe.what + ", received " + hexFromBytes(input));
  std::unique_ptr<MessageLite> message = layout.make();
  const bool parsed = kemo_test::parseCoded(*message, input);
  EXPECT_EQ(parsed, probe.parses);
  if (!parsed || !probe.parses) return;
  EXPECT_EQ(kemo_test::serializedHex(*message), hexFromBytes(probe.written));
  if (field == nullptr || !field->count || probe.count < 0) return;
  const int count = field->count(*message);
  EXPECT_EQ(count, probe.count) << "elements present";
  if (count != probe.count || field->kind == Kind::MESSAGE) return;
  for (int i = 0; i < count && i < static_cast<int>(probe.reads.size()); ++i)
    EXPECT_EQ(field->value(*message, i), probe.reads[static_cast<size_t>(i)]) << "value read";
}

// A probe for a field value the message must leave among its unknown fields.
Probe unknownProbe(std::string what, std::string arrives, int count) {
  Probe p;
  p.what = std::move(what);
  p.arrives = arrives;
  p.written = marker() + arrives;
  p.count = count;
  return p;
}

const char* wireTypeName(WireType type) {
  switch (type) {
    case kVarint: return "varint";
    case kFixed64: return "64-bit";
    case kFixed32: return "32-bit";
    default: return "length-delimited";
  }
}

std::vector<Probe> probesFor(const FieldLayout& field) {
  const int n = field.number;
  const WireType type = wireTypeOf(field.kind);
  std::set<int> enumValues;
  if (field.kind == Kind::ENUM) {
    auto found = acceptedValues().find(field.enumeration);
    if (found != acceptedValues().end()) enumValues = found->second;
  }
  const std::vector<Sample> samples = samplesOf(field.kind, enumValues);
  const bool repeated = field.label != Label::OPTIONAL;

  // How the message writes these accepted values back, followed by the marker.
  auto writtenOf = [&](const std::vector<const Sample*>& values) {
    std::string out;
    if (field.label == Label::PACKED) {
      std::string run;
      for (const Sample* s : values) run += s->written;
      out = tag(n, kLengthDelimited) + varint(run.size()) + run;
    } else {
      for (const Sample* s : values) out += tag(n, type) + s->written;
    }
    return out + marker();
  };

  std::vector<Probe> probes;
  for (const Sample& s : samples) {
    Probe p;
    p.what = "value " + hexFromBytes(s.arrives);
    p.arrives = tag(n, type) + s.arrives;
    p.written = writtenOf({&s});
    p.count = 1;
    p.reads = {s.reads};
    probes.push_back(p);
  }

  // Twice: a singular field keeps the last value (a sub-message merges both),
  // a repeated one keeps both.
  const Sample& first = samples.front();
  const Sample& last = samples.back();
  Probe twice;
  twice.what = "sent twice";
  twice.arrives = tag(n, type) + first.arrives + tag(n, type) + last.arrives;
  twice.written = repeated ? writtenOf({&first, &last}) : writtenOf({&last});
  twice.count = repeated ? 2 : 1;
  twice.reads = repeated ? std::vector<std::string>{first.reads, last.reads} : std::vector<std::string>{last.reads};
  probes.push_back(twice);

  // Repeated numbers are accepted packed too, whatever form they are written in.
  const bool takesPacked = repeated && isNumeric(field.kind);
  if (takesPacked) {
    Probe packed = twice;
    packed.what = "sent packed";
    const std::string run = first.arrives + last.arrives;
    packed.arrives = tag(n, kLengthDelimited) + varint(run.size()) + run;
    probes.push_back(packed);
  }

  if (field.kind == Kind::ENUM && !enumValues.empty()) {
    // Closed: every unlisted value up to one past the largest stays unknown.
    for (int v = 0; v <= *enumValues.rbegin() + 1; ++v) {
      if (enumValues.count(v) == 0)
        probes.push_back(unknownProbe("unlisted value " + std::to_string(v), tag(n, kVarint) + varint(v), 0));
    }
  }
  if (field.kind == Kind::MESSAGE) {
    // A sub-message is parsed: a truncated tag inside it fails the parse,
    // where a string or bytes field would keep the byte.
    Probe broken;
    broken.what = "malformed sub-message";
    broken.arrives = tag(n, kLengthDelimited) + bytesFromHex("01 FF");
    broken.parses = false;
    probes.push_back(broken);
  }

  for (WireType other : kWireTypes) {
    if (other == type || (other == kLengthDelimited && takesPacked)) continue;
    probes.push_back(unknownProbe(std::string("wrong wire type ") + wireTypeName(other),
                                  tag(n, other) + anyValueOf(other), 0));
  }
  return probes;
}

std::string shortName(const std::string& typeName) { return typeName.substr(typeName.rfind('.') + 1); }

class WireLayoutTest : public ::testing::TestWithParam<size_t> {};

TEST_P(WireLayoutTest, FieldsHaveTheirNumberTypeAndLabel) {
  const MessageLayout& layout = layouts()[GetParam()];
  std::unique_ptr<MessageLite> fresh = layout.make();
  EXPECT_EQ(fresh->GetTypeName(), layout.typeName);

  std::set<int> listed;
  for (const FieldLayout& field : layout.fields) {
    SCOPED_TRACE("field " + std::to_string(field.number) + " (" + field.accessor + ")");
    listed.insert(field.number);
    EXPECT_EQ(field.accessorProblem, "");
    if (field.kind == Kind::ENUM) {
      ASSERT_EQ(acceptedValues().count(field.enumeration), 1u) << "enumeration missing from the table";
    }
    for (const Probe& probe : probesFor(field)) runProbe(layout, &field, probe);
  }

  // No other field: every number with a one-byte tag and every number up to
  // a few past the largest listed one, in every wire type, stays unknown.
  const int highest = listed.empty() ? 0 : *listed.rbegin();
  for (int n = 1; n <= std::max(highest + 8, 15); ++n) {
    if (listed.count(n) != 0) continue;
    SCOPED_TRACE("unlisted field " + std::to_string(n));
    for (WireType type : kWireTypes)
      runProbe(layout, nullptr, unknownProbe(wireTypeName(type), tag(n, type) + anyValueOf(type), -1));
  }
}

std::vector<size_t> allMessages() {
  std::vector<size_t> indices(layouts().size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  return indices;
}

INSTANTIATE_TEST_SUITE_P(AllMessages, WireLayoutTest, ::testing::ValuesIn(allMessages()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return shortName(layouts()[info.param].typeName);
                         });

// The table itself: every message type once, and the total of their fields,
// so that a line lost from it does not go unnoticed.
TEST(WireLayoutTable, CoversEveryMessageAndField) {
  std::set<std::string> names;
  size_t fields = 0;
  for (const MessageLayout& layout : layouts()) {
    EXPECT_TRUE(names.insert(layout.typeName).second) << layout.typeName << " listed twice";
    fields += layout.fields.size();
  }
  EXPECT_EQ(names.size(), 85u);
  EXPECT_EQ(fields, 484u);
}

}  // namespace
