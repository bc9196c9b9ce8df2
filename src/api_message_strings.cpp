// C interface: strings and IO labels of single command and info records.
#include "kemo.h"
#include "messages/handles.h"
#include "messages/string_access.h"

using namespace kemo::messages;

extern "C" {

KEMO_API KemoStatusCode kemoCommandGetString(KemoCommandPtr command, int32_t field, char* buffer, size_t* length) {
  try {
    return getString(*fromHandle(command), field, buffer, length);
  } catch (...) {
    return KemoStatusFailure;
  }
}

KEMO_API KemoStatusCode kemoInfoGetString(KemoInfoPtr info, int32_t field, char* buffer, size_t* length) {
  try {
    return getString(*fromHandle(info), field, buffer, length);
  } catch (...) {
    return KemoStatusFailure;
  }
}

KEMO_API void kemoCommandSetString(KemoCommandPtr command, int32_t field, const char* buffer, const size_t* length) {
  try {
    setString(*fromHandle(command), field, buffer, length);
  } catch (...) {
    // Out of memory while copying the text: the slot keeps its old state.
  }
}

KEMO_API KemoStatusCode kemoCommandGetIoLabelString(KemoCommandPtr command, int32_t bank, size_t pin, char* buffer,
                                                    size_t* length) {
  try {
    return getIoLabel(fromHandle(command)->io_labels, bank, pin, buffer, length);
  } catch (...) {
    return KemoStatusFailure;
  }
}

KEMO_API KemoStatusCode kemoInfoGetIoLabelString(KemoInfoPtr info, int32_t bank, size_t pin, char* buffer,
                                                 size_t* length) {
  try {
    return getIoLabel(fromHandle(info)->io_labels, bank, pin, buffer, length);
  } catch (...) {
    return KemoStatusFailure;
  }
}

KEMO_API KemoStatusCode kemoCommandSetIoLabelString(KemoCommandPtr command, int32_t bank, size_t pin,
                                                    const char* buffer, const size_t* length) {
  try {
    return setIoLabel(fromHandle(command)->io_labels, bank, pin, buffer, length);
  } catch (...) {
    return KemoStatusFailure;
  }
}

}  // extern "C"
