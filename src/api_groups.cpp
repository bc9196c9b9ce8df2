// C interface: groups (feedback, commands, info, layout, log hooks) and the
// imitation group.
#include <cmath>
#include <string>

#include "api_guard.h"
#include "groups/group.h"
#include "groups/imitation_group.h"
#include "kemo.h"
#include "logs/log_file.h"
#include "messages/handles.h"
#include "util/kemo_string.h"

using kemo::api::guard;
using kemo::groups::fromHandle;
using kemo::groups::Group;
using kemo::groups::toHandle;

namespace {

// Folds a yes-or-no result into a status. False becomes status 4, the same value the guard gives
// for an exception, so the caller cannot tell the two apart.
KemoStatusCode statusOf(bool ok) { return ok ? KemoStatusSuccess : KemoStatusFailure; }

// Shared body of the two info requests; `extra` picks the group method, and `extraFlags` is used
// only when it is true.
KemoStatusCode requestInfo(Group* group, KemoGroupInfoPtr groupInfo, uint64_t extraFlags, bool extra,
                           int32_t timeoutMs) {
  auto& info = *kemo::messages::fromHandle(groupInfo);
  // Cleared before the request goes out, so that values from an earlier request are not taken for
  // new ones when this one fails or times out.
  info.clear();
  return statusOf(extra ? group->requestInfoExtra(info, extraFlags, timeoutMs) : group->requestInfo(info, timeoutMs));
}

}  // namespace

extern "C" {

KEMO_API KemoGroupPtr kemoGroupCreateImitation(size_t module_count) {
  // The created group leaves its C++ owner here; the caller gives it back through
  // kemoGroupRelease.
  return guard([&] { return toHandle(kemo::groups::ImitationGroup::create(module_count).release()); });
}

KEMO_API void kemoGroupRelease(KemoGroupPtr group) {
  // Goes through releaseGroup rather than a plain delete, so any change to how groups end belongs
  // in that function.
  guard([&] { kemo::groups::releaseGroup(fromHandle(group)); });
}

KEMO_API size_t kemoGroupGetSize(KemoGroupPtr group) {
  return guard([&] { return fromHandle(group)->size(); });
}

KEMO_API KemoStatusCode kemoGroupSetCommandLifetime(KemoGroupPtr group, int32_t ms) {
  return guard([&] { return statusOf(fromHandle(group)->setCommandLifetime(ms)); });
}

KEMO_API int32_t kemoGroupGetCommandLifetime(KemoGroupPtr group) {
  // An exception gives 0 here, the zero value of the result type; this export has no separate
  // error signal.
  return guard([&] { return fromHandle(group)->getCommandLifetime(); });
}

KEMO_API KemoStatusCode kemoGroupSetFeedbackFrequencyHz(KemoGroupPtr group, float frequency) {
  return guard([&] {
    // Negative rates are refused before the group is asked: -1 gives status 1, while 0 is passed
    // on and the group decides.
    if (frequency < 0.0f) {
      return KemoStatusInvalidArgument;
    }
    return statusOf(fromHandle(group)->setFeedbackFrequencyHz(frequency));
  });
}

KEMO_API float kemoGroupGetFeedbackFrequencyHz(KemoGroupPtr group) {
  return guard([&] { return fromHandle(group)->getFeedbackFrequencyHz(); });
}

KEMO_API KemoStatusCode kemoGroupRegisterFeedbackHandler(KemoGroupPtr group, KemoGroupFeedbackHandler handler,
                                                         void* user_data) {
  return guard([&] {
    // A null handler is turned away with status 1 before registration, so this export never hands
    // the group a null function to call.
    if (handler == nullptr) {
      return KemoStatusInvalidArgument;
    }
    // `user_data` is passed along untouched and may be null; what it points to remains the
    // caller's concern.
    fromHandle(group)->registerFeedbackHandler(handler, user_data);
    return KemoStatusSuccess;
  });
}

KEMO_API void kemoGroupClearFeedbackHandlers(KemoGroupPtr group) {
  guard([&] { fromHandle(group)->clearFeedbackHandlers(); });
}

KEMO_API KemoStatusCode kemoGroupGetNextFeedback(KemoGroupPtr group, KemoGroupFeedbackPtr group_feedback,
                                                 int32_t timeout_ms) {
  // The feedback container belongs to the caller and is passed by reference, so one container can
  // be used for call after call.
  return guard(
      [&] { return statusOf(fromHandle(group)->getNextFeedback(*kemo::messages::fromHandle(group_feedback), timeout_ms)); });
}

KEMO_API KemoStatusCode kemoGroupSendCommand(KemoGroupPtr group, KemoGroupCommandPtr group_command) {
  return guard([&] { return statusOf(fromHandle(group)->sendCommand(*kemo::messages::fromHandle(group_command))); });
}

KEMO_API KemoStatusCode kemoGroupSendCommandWithAcknowledgement(KemoGroupPtr group, KemoGroupCommandPtr group_command,
                                                                int32_t timeout_ms) {
  return guard([&] {
    // Differs from the plain send in taking a time-out; a false result, whatever its cause, comes
    // back as status 4.
    return statusOf(
        fromHandle(group)->sendCommandWithAcknowledgement(*kemo::messages::fromHandle(group_command), timeout_ms));
  });
}

KEMO_API KemoStatusCode kemoGroupSendFeedbackRequest(KemoGroupPtr group) {
  return guard([&] {
    // No result is looked at, so success says only that the call returned without throwing, not
    // that a module answered.
    fromHandle(group)->sendFeedbackRequest();
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoGroupRequestInfo(KemoGroupPtr group, KemoGroupInfoPtr group_info, int32_t timeout_ms) {
  // The 0 is a filler: with `extra` false, requestInfo never reads the flags.
  return guard([&] { return requestInfo(fromHandle(group), group_info, 0, false, timeout_ms); });
}

KEMO_API KemoStatusCode kemoGroupRequestInfoExtra(KemoGroupPtr group, KemoGroupInfoPtr group_info,
                                                  uint64_t extra_flags, int32_t timeout_ms) {
  // The `true` selects the extra request, not the flags, so calling this with flags of 0 still
  // takes the requestInfoExtra route.
  return guard([&] { return requestInfo(fromHandle(group), group_info, extra_flags, true, timeout_ms); });
}

KEMO_API KemoStatusCode kemoGroupSendLayout(KemoGroupPtr group, const char* path, int32_t first_value,
                                            int32_t second_value, int32_t timeout_ms) {
  return guard([&] {
    // Only the null path is caught here; a path that cannot be used is left to sendLayout, whose
    // false becomes status 4.
    if (path == nullptr) {
      return KemoStatusInvalidArgument;
    }
    return statusOf(fromHandle(group)->sendLayout(path, 0, {first_value, second_value}, timeout_ms));
  });
}

KEMO_API KemoStatusCode kemoGroupSendLayoutBuffer(KemoGroupPtr group, const uint8_t* buffer, size_t size,
                                                  int32_t first_value, int32_t second_value, int32_t timeout_ms) {
  return guard([&] {
    // Null is allowed only together with size 0, which stands for an empty layout. Null with size
    // 5 gives status 1.
    if (buffer == nullptr && size != 0) {
      return KemoStatusInvalidArgument;
    }
    // The length is given explicitly, so zero bytes inside the layout are kept instead of ending
    // it. The separate branch for size 0 avoids building a string from a null pointer.
    const std::string layout = size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(buffer), size);
    return statusOf(fromHandle(group)->sendLayoutBuffer(layout, 0, {first_value, second_value}, timeout_ms));
  });
}

KEMO_API KemoStatusCode kemoGroupStartLog(KemoGroupPtr group, const char* directory, const char* file_name,
                                          KemoStringPtr* out_path) {
  return guard([&] {
    if (group == nullptr) {
      return KemoStatusInvalidArgument;
    }
    // Set to null before the log is started, so that after a failed start the caller finds null
    // and not a leftover pointer. With a null group the function has already returned and the
    // variable keeps its old value.
    if (out_path != nullptr) {
      *out_path = nullptr;
    }
    std::string path;
    // `directory` and `file_name` are passed on as they came, null included; `path` receives the
    // name that is reported back.
    if (!fromHandle(group)->startLog(directory, file_name, &path)) {
      return KemoStatusFailure;
    }
    // The caller may pass null when it does not need the path. Otherwise it receives a newly
    // allocated string handle that it owns.
    if (out_path != nullptr) {
      *out_path = kemo::util::toHandle(new kemo::util::KemoString(std::move(path)));
    }
    return KemoStatusSuccess;
  });
}

KEMO_API KemoLogFilePtr kemoGroupStopLog(KemoGroupPtr group) {
  // The return type is spelled out because the body returns both nullptr and a handle, from which
  // a lambda cannot deduce one type.
  return guard([&]() -> KemoLogFilePtr {
    if (group == nullptr) {
      return nullptr;
    }
    std::string path;
    // When stopLog answers false there is no path to open, so the caller gets null.
    if (!fromHandle(group)->stopLog(&path)) {
      return nullptr;
    }
    // The writer has flushed and closed the file; hand it back opened for
    // reading, exactly as kemoLogFileOpen would.
    return kemo::logs::toHandle(kemo::logs::openLogFile(path.c_str()).release());
  });
}

KEMO_API KemoStatusCode kemoGroupLogUserState(KemoGroupPtr group, const KemoLogUserState* state) {
  return guard([&] {
    // Both pointers are checked here because the state is dereferenced in the call below, and a
    // null read is not something the guard can catch.
    if (group == nullptr || state == nullptr) {
      return KemoStatusInvalidArgument;
    }
    return statusOf(fromHandle(group)->logUserState(*state));
  });
}

}  // extern "C"
