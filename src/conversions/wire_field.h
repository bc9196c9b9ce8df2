#pragma once
// Compile-time handles on single wire fields, so the conversions can keep
// their field mappings in tables of rows instead of long if-chains. Each row
// names a generated accessor pair; the templates below turn that pair into a
// plain function pointer whose body is the inlined accessor calls.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kemo::conversions {

template <class>
struct MemberClass;
template <class C, class R>
struct MemberClass<R (C::*)() const> {
  using type = C;
};
template <class C, class R>
struct MemberClass<R (C::*)() const noexcept> {
  using type = C;
};
template <class C, class R>
struct MemberClass<R (C::*)()> {
  using type = C;
};
template <class C, class A>
struct MemberClass<void (C::*)(A)> {
  using type = C;
  using argument = A;
};

template <auto Member>
using ClassOf = typename MemberClass<decltype(Member)>::type;

// Reads a present wire field into `out` (converted with static_cast, so wire
// enumerations land in plain integers); false when the field is absent.
template <auto Has, auto Get, class Out>
bool readField(const ClassOf<Has>& message, Out& out) {
  if (!(message.*Has)()) {
    return false;
  }
  out = static_cast<Out>((message.*Get)());
  return true;
}

template <class Message, class Out>
using FieldReader = bool (*)(const Message&, Out&);

// One row of a "slot <- wire field" table.
template <class Message, class Out>
struct ReadRow {
  std::uint32_t slot;
  FieldReader<Message, Out> read;
};

// Reads every row of `rows` from `message` into its slot of `slots`, and
// calls took(slot) for each value that was present on the wire.
template <class Message, class Out, std::size_t N, class Took>
void readRows(const Message& message, Out* slots, const ReadRow<Message, Out> (&rows)[N], Took&& took) {
  for (const auto& row : rows) {
    if (row.read(message, slots[row.slot])) {
      took(row.slot);
    }
  }
}

// Writes a value through a generated setter.
template <auto Set, class In>
void writeField(ClassOf<Set>& message, In value) {
  (message.*Set)(value);
}

template <class Message, class In>
using FieldWriter = void (*)(Message&, In);

// One row of a "wire field <- slot" table.
template <class Message, class In>
struct WriteRow {
  std::uint32_t slot;
  FieldWriter<Message, In> write;
};

// A present sub-message, string or bytes field, or null when absent.
template <auto Has, auto Get>
const auto* presentField(const ClassOf<Has>& message) {
  return (message.*Has)() ? &(message.*Get)() : nullptr;
}

// A sub-message, string or bytes field to fill, created and marked present
// on first use. (String setters are templates and cannot be named by
// address, so strings are filled through this accessor too.)
template <auto Mutable>
auto* mutableField(ClassOf<Mutable>& message) {
  return (message.*Mutable)();
}

}  // namespace kemo::conversions

namespace kemo::conversions {

// Appends a varint field (tag and value) to a message's unknown-field bytes.
// Negative values take ten bytes, as an int32 or enumeration field would.
void appendUnknownVarint(std::string& unknownFields, int fieldNumber, std::int64_t value);

// Wire enumerations are closed and their generated setters accept only the
// declared numbers. A caller's number outside them is still sent as the
// same varint under the same field number, among the message's unknown
// fields, so the module receives exactly what the caller asked for.
template <auto Set, bool (*IsValid)(int), int FieldNumber>
void writeEnumField(ClassOf<Set>& message, std::int32_t value) {
  using Enum = typename MemberClass<decltype(Set)>::argument;
  if (IsValid(value)) {
    (message.*Set)(static_cast<Enum>(value));
  } else {
    appendUnknownVarint(*message.mutable_unknown_fields(), FieldNumber, value);
  }
}

}  // namespace kemo::conversions

// Shorthands for table rows. Rows hold plain function pointers rather than
// pointers to members: they inline into the walks over constant tables.
// KEMO_WIRE_READ(Msg, field) reads Msg::field() when Msg::has_field();
// KEMO_WIRE_WRITE(Msg, field) calls Msg::set_field().
#define KEMO_WIRE_READ(Message, field) \
  (::kemo::conversions::readField<&Message::has_##field, &Message::field>)
#define KEMO_WIRE_WRITE(Message, field) \
  (::kemo::conversions::writeField<&Message::set_##field>)
// KEMO_WIRE_PRESENT(Msg, field): pointer to Msg::field() if present, else null.
#define KEMO_WIRE_PRESENT(Message, field) \
  (::kemo::conversions::presentField<&Message::has_##field, &Message::field>)
// KEMO_WIRE_MUTABLE(Msg, field): Msg::mutable_field().
#define KEMO_WIRE_MUTABLE(Message, field) \
  (::kemo::conversions::mutableField<&Message::mutable_##field>)
