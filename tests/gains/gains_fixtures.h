/*
 * Wraps groups of command and info records so that tests can create them, fill them and pass them
 * to the C calls under test. The wrapper owns the handle, get() lends it to a C call and
 * operator[] reaches the record behind it. The setters store a value and mark it present in one
 * step, because has() asks for the presence mark and not for the value.
 */
#pragma once
// Group containers and slot setters for the gains and safety tests.

#include <cstdint>
#include <memory>

#include "kemo.h"
#include "messages/handles.h"
#include "messages/presence_bits.h"

namespace kemo_test {

using kemo::messages::Command;
using kemo::messages::Info;

struct GroupCommand {
  explicit GroupCommand(size_t count) : handle(kemoGroupCommandCreate(count), kemoGroupCommandRelease) {}
  KemoGroupCommandPtr get() const { return handle.get(); }
  // The reference points into the group and must not outlive this wrapper; i has to be below the
  // count given at creation.
  Command& operator[](size_t i) const { return (*kemo::messages::fromHandle(handle.get()))[i]; }
  size_t size() const { return kemoGroupCommandGetSize(handle.get()); }
  std::unique_ptr<KemoGroupCommand_, void (*)(KemoGroupCommandPtr)> handle;
};

struct GroupInfo {
  explicit GroupInfo(size_t count) : handle(kemoGroupInfoCreate(count), kemoGroupInfoRelease) {}
  KemoGroupInfoPtr get() const { return handle.get(); }
  Info& operator[](size_t i) const { return (*kemo::messages::fromHandle(handle.get()))[i]; }
  std::unique_ptr<KemoGroupInfo_, void (*)(KemoGroupInfoPtr)> handle;
};

template <class Record>
void setFloat(Record& r, uint32_t slot, float v) {
  r.float_fields[slot] = v;
  kemo::messages::markPresent(r, KemoFieldKindFloat, slot);
}
template <class Record>
void setEnum(Record& r, uint32_t slot, int32_t v) {
  r.enum_fields[slot] = v;
  kemo::messages::markPresent(r, KemoFieldKindEnum, slot);
}
template <class Record>
void setBool(Record& r, uint32_t slot, bool v) {
  r.bool_fields[slot] = v ? 1 : 0;
  kemo::messages::markPresent(r, KemoFieldKindBool, slot);
}
template <class Record>
void setAngle(Record& r, uint32_t slot, int64_t revolutions, float radians) {
  // Stored as given, without normalising: -1 and -0.5f stand for -6.283185 - 0.5 = -6.783185
  // radians.
  r.high_res_angle_fields[slot] = {revolutions, radians};
  kemo::messages::markPresent(r, KemoFieldKindHighResAngle, slot);
}
template <class Record>
bool has(const Record& r, KemoFieldKind kind, uint32_t slot) {
  return kemo::messages::isPresent(r, kind, slot);
}


}  // namespace kemo_test
