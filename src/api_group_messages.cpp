// C interface: group command, feedback and info containers.
#include "api_guard.h"
#include "kemo.h"
#include "messages/handles.h"

using namespace kemo::messages;

namespace {

template <class T>
auto createGroup(size_t count) {
  // release() gives up the C++ owner, so from here on the C caller holds the group and has to hand
  // it to the release export of the same kind.
  return toHandle(GroupMessage<T>::create(count).release());
}

template <class Handle>
KemoStatusCode copyGroup(Handle destination, Handle source) {
  // A copy that copyFrom refuses gives status 1. Status 4 can still come out of the copy exports,
  // but only from the guard around this call when something throws.
  return fromHandle(destination)->copyFrom(*fromHandle(source)) ? KemoStatusSuccess : KemoStatusInvalidArgument;
}

}  // namespace

extern "C" {

KEMO_API KemoGroupCommandPtr kemoGroupCommandCreate(size_t count) {
  // If creation throws, for example because memory runs out, the guard answers a null handle, so
  // callers compare the result with null.
  return kemo::api::guard([&] { return createGroup<Command>(count); });
}

KEMO_API KemoGroupFeedbackPtr kemoGroupFeedbackCreate(size_t count) {
  return kemo::api::guard([&] { return createGroup<Feedback>(count); });
}

KEMO_API KemoGroupInfoPtr kemoGroupInfoCreate(size_t count) {
  return kemo::api::guard([&] { return createGroup<Info>(count); });
}

KEMO_API void kemoGroupCommandRelease(KemoGroupCommandPtr group_command) {
  // This ends the whole group. Module handles taken from it point at its elements and must not be
  // used afterwards.
  kemo::api::guard([&] { delete fromHandle(group_command); });
}

KEMO_API void kemoGroupFeedbackRelease(KemoGroupFeedbackPtr group_feedback) {
  kemo::api::guard([&] { delete fromHandle(group_feedback); });
}

KEMO_API void kemoGroupInfoRelease(KemoGroupInfoPtr group_info) {
  kemo::api::guard([&] { delete fromHandle(group_info); });
}

KEMO_API size_t kemoGroupCommandGetSize(KemoGroupCommandPtr group_command) {
  // The guard's failure value for a size is 0, so a throw looks the same to the caller as an empty
  // group.
  return kemo::api::guard([&] { return fromHandle(group_command)->size(); });
}

KEMO_API size_t kemoGroupFeedbackGetSize(KemoGroupFeedbackPtr group_feedback) {
  return kemo::api::guard([&] { return fromHandle(group_feedback)->size(); });
}

KEMO_API size_t kemoGroupInfoGetSize(KemoGroupInfoPtr group_info) {
  return kemo::api::guard([&] { return fromHandle(group_info)->size(); });
}

KEMO_API KemoCommandPtr kemoGroupCommandGetModuleCommand(KemoGroupCommandPtr group_command, size_t index) {
  // Plain pointer arithmetic on the group's element array: index 0 is the first module, index 2
  // the third. The index has to stay below the group's size. The handle is borrowed, so it is not
  // released on its own and ends with the group.
  return kemo::api::guard([&] { return toHandle(fromHandle(group_command)->data() + index); });
}

KEMO_API KemoFeedbackPtr kemoGroupFeedbackGetModuleFeedback(KemoGroupFeedbackPtr group_feedback, size_t index) {
  // Borrowed in the same way as a module command: writes through this handle change the group
  // itself, not a copy.
  return kemo::api::guard([&] { return toHandle(fromHandle(group_feedback)->data() + index); });
}

KEMO_API KemoInfoPtr kemoGroupInfoGetModuleInfo(KemoGroupInfoPtr group_info, size_t index) {
  // Nothing is allocated here, so asking twice for the same index gives the same module while the
  // group's array stays in place.
  return kemo::api::guard([&] { return toHandle(fromHandle(group_info)->data() + index); });
}

// Clearing only zeroes words and empties maps; it cannot throw.
KEMO_API void kemoGroupCommandClear(KemoGroupCommandPtr group_command) {
  kemo::api::guard([&] { fromHandle(group_command)->clear(); });
}

KEMO_API void kemoGroupFeedbackClear(KemoGroupFeedbackPtr group_feedback) {
  // Works on the existing container, so the group handle stays the same and can be filled again.
  kemo::api::guard([&] { fromHandle(group_feedback)->clear(); });
}

KEMO_API void kemoGroupInfoClear(KemoGroupInfoPtr group_info) {
  kemo::api::guard([&] { fromHandle(group_info)->clear(); });
}

KEMO_API KemoStatusCode kemoGroupCommandCopy(KemoGroupCommandPtr destination, KemoGroupCommandPtr source) {
  // Both arguments of copyGroup share one template parameter, so mixing two kinds of group handle
  // does not compile.
  return kemo::api::guard([&] { return copyGroup(destination, source); });
}

KEMO_API KemoStatusCode kemoGroupFeedbackCopy(KemoGroupFeedbackPtr destination, KemoGroupFeedbackPtr source) {
  return kemo::api::guard([&] { return copyGroup(destination, source); });
}

KEMO_API KemoStatusCode kemoGroupInfoCopy(KemoGroupInfoPtr destination, KemoGroupInfoPtr source) {
  return kemo::api::guard([&] { return copyGroup(destination, source); });
}

}  // extern "C"
