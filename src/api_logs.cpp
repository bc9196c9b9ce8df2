// C interface: log files opened for reading.
#include "api_guard.h"
#include "kemo.h"
#include "logs/log_file.h"
#include "messages/handles.h"
#include "util/copy_string_out.h"

using kemo::api::guard;
using kemo::logs::fromHandle;
using kemo::logs::toHandle;

extern "C" {

KEMO_API KemoLogFilePtr kemoLogFileOpen(const char* path) {
  // Ownership passes to the caller, who ends it with kemoLogFileRelease.
  return guard([&] { return toHandle(kemo::logs::openLogFile(path).release()); });
}

KEMO_API KemoStatusCode kemoLogFileGetFileName(KemoLogFilePtr log_file, char* buffer, size_t* length) {
  return guard([&] {
    if (log_file == nullptr) {
      return KemoStatusInvalidArgument;
    }
    // The handling of `buffer` and `length` is left to copyStringOut, and its status is returned
    // as it is.
    return kemo::util::copyStringOut(buffer, length, fromHandle(log_file)->path);
  });
}

KEMO_API size_t kemoLogFileGetNumberOfModules(KemoLogFilePtr log_file) {
  // A null handle gives 0, as does an exception, so 0 does not by itself describe the file. The
  // explicit return type keeps the result a size_t.
  return guard([&]() -> size_t { return log_file == nullptr ? 0 : fromHandle(log_file)->reader->moduleCount(); });
}

KEMO_API KemoStatusCode kemoLogFileGetNextFeedback(KemoLogFilePtr log_file, KemoGroupFeedbackPtr group_feedback) {
  return guard([&] {
    if (log_file == nullptr || group_feedback == nullptr) {
      return KemoStatusInvalidArgument;
    }
    // False from the reader becomes status 4, the same status that an exception gives; a reading
    // loop stops at anything but success.
    return fromHandle(log_file)->reader->nextFeedback(*kemo::messages::fromHandle(group_feedback))
               ? KemoStatusSuccess
               : KemoStatusFailure;
  });
}

KEMO_API KemoStatusCode kemoLogFileGetNextEntry(KemoLogFilePtr log_file, int32_t* type, uint64_t* timestamp,
                                                KemoGroupFeedbackPtr group_feedback, KemoGroupInfoPtr group_info,
                                                KemoLogUserState* user_state) {
  return guard([&] {
    // `type` and `timestamp` are required because they are dereferenced for the reader below. The
    // three containers are not checked, as the reader receives them as pointers.
    if (log_file == nullptr || type == nullptr || timestamp == nullptr) {
      return KemoStatusInvalidArgument;
    }
    return fromHandle(log_file)->reader->next(*type, *timestamp, kemo::messages::fromHandle(group_feedback),
                                              kemo::messages::fromHandle(group_info), user_state)
               ? KemoStatusSuccess
               : KemoStatusFailure;
  });
}

KEMO_API void kemoLogFileRelease(KemoLogFilePtr log_file) {
  guard([&] {
    if (log_file != nullptr) {
      // The reader is reached through the object behind the handle, so it has to be closed before
      // that object is deleted. A null handle skips both steps.
      fromHandle(log_file)->reader->close();
      delete fromHandle(log_file);
    }
  });
}

}  // extern "C"
