// C interface: strings and IO labels of single command and info records.
#include "api_guard.h"
#include "kemo.h"
#include "messages/handles.h"
#include "messages/string_access.h"

using namespace kemo::messages;

extern "C" {

// The record type behind the handle picks the getString overload, so command and info text follow
// the same buffer and length rules. The handle is dereferenced with no null test here and must be
// live.
KEMO_API KemoStatusCode kemoCommandGetString(KemoCommandPtr command, int32_t field, char* buffer, size_t* length) {
  return kemo::api::guard([&] { return getString(*fromHandle(command), field, buffer, length); });
}

KEMO_API KemoStatusCode kemoInfoGetString(KemoInfoPtr info, int32_t field, char* buffer, size_t* length) {
  return kemo::api::guard([&] { return getString(*fromHandle(info), field, buffer, length); });
}

// Returns nothing, so a caller that needs to know whether the text was stored has to read it back.
KEMO_API void kemoCommandSetString(KemoCommandPtr command, int32_t field, const char* buffer, const size_t* length) {
  kemo::api::guard([&] {
    // Out of memory while copying the text leaves the slot as it was.
    setString(*fromHandle(command), field, buffer, length);
  });
}

// Labels sit in the record's io_labels, apart from its string fields. Bank comes before pin here,
// while the quv accessors take pin first.
KEMO_API KemoStatusCode kemoCommandGetIoLabelString(KemoCommandPtr command, int32_t bank, size_t pin, char* buffer,
                                                    size_t* length) {
  return kemo::api::guard([&] { return getIoLabel(fromHandle(command)->io_labels, bank, pin, buffer, length); });
}

KEMO_API KemoStatusCode kemoInfoGetIoLabelString(KemoInfoPtr info, int32_t bank, size_t pin, char* buffer,
                                                 size_t* length) {
  return kemo::api::guard([&] { return getIoLabel(fromHandle(info)->io_labels, bank, pin, buffer, length); });
}

// Unlike kemoCommandSetString, this setter hands its status back to the caller.
KEMO_API KemoStatusCode kemoCommandSetIoLabelString(KemoCommandPtr command, int32_t bank, size_t pin,
                                                    const char* buffer, const size_t* length) {
  return kemo::api::guard([&] { return setIoLabel(fromHandle(command)->io_labels, bank, pin, buffer, length); });
}

}  // extern "C"
