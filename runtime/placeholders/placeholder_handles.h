#pragma once
// Handle numbers of the placeholder entries, typed by kind: an entry's
// parameter list says which table each handle is looked up in. Each type is
// a 64-bit number to the C caller.

#include <cstdint>

#include "runtime/entry/object_handle_table.h"

namespace kemo::runtime::placeholders {

// kind type, handle table, the interface an object behind it would have to
// implement
#define KEMO_PLACEHOLDER_HANDLE_KINDS(X)                                 \
  X(CommandHandle, Command, "NativeCommand")                             \
  X(GroupHandle, Group, "NativeGroup")                                   \
  X(GroupCommandHandle, GroupCommand, "NativeGroupCommand")              \
  X(GroupFeedbackHandle, GroupFeedback, "NativeGroupFeedback")           \
  X(GroupInfoHandle, GroupInfo, "NativeGroupInfo")                       \
  X(IkHandle, InverseKinematics, "NativeIk")                             \
  X(LogFileHandle, LogFile, "NativeLogFile")                             \
  X(LookupHandle, Lookup, "NativeLookup")                                \
  X(LookupEntryListHandle, LookupEntryList, "NativeLookupEntryList")     \
  X(RobotModelHandle, RobotModel, "NativeRobotModel")                    \
  X(RobotModelElementHandle, RobotModelElement, "NativeRobotModelElement") \
  X(StringHandle, String, "NativeString")

template <class H>
struct HandleTraits {
  static constexpr bool kIsHandle = false;
};

#define KEMO_PLACEHOLDER_HANDLE_TYPE(Type, Kind, Interface)                      \
  enum Type : int64_t {};                                                        \
  template <>                                                                    \
  struct HandleTraits<Type> {                                                    \
    static constexpr bool kIsHandle = true;                                      \
    static constexpr entry::HandleKind kKind = entry::HandleKind::Kind;          \
    static constexpr const char* kInterface = Interface;                         \
  };
KEMO_PLACEHOLDER_HANDLE_KINDS(KEMO_PLACEHOLDER_HANDLE_TYPE)
#undef KEMO_PLACEHOLDER_HANDLE_TYPE

}  // namespace kemo::runtime::placeholders
