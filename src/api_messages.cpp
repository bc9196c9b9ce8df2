// C interface: record metadata, references and sizes.
#include "api_guard.h"
#include "kemo.h"
#include "messages/handles.h"
#include "messages/message_metadata.h"

using namespace kemo::messages;

extern "C" {

// Fills the caller's struct in place, so metadata must point to writable storage.
KEMO_API void kemoCommandGetMetadata(KemoMessageMetadata* metadata) {
  kemo::api::guard([&] { fillCommandMetadata(*metadata); });
}

KEMO_API void kemoFeedbackGetMetadata(KemoMessageMetadata* metadata) {
  kemo::api::guard([&] { fillFeedbackMetadata(*metadata); });
}

KEMO_API void kemoInfoGetMetadata(KemoMessageMetadata* metadata) {
  kemo::api::guard([&] { fillInfoMetadata(*metadata); });
}

// The whole struct is overwritten. The quv setters write into the record through a const
// reference, so it leads to the record's own arrays and is usable only while that record lives.
KEMO_API void kemoCommandGetReference(KemoCommandPtr command, KemoMessageReference* reference) {
  kemo::api::guard([&] { *reference = referenceTo(*fromHandle(command)); });
}

KEMO_API void kemoFeedbackGetReference(KemoFeedbackPtr feedback, KemoMessageReference* reference) {
  kemo::api::guard([&] { *reference = referenceTo(*fromHandle(feedback)); });
}

KEMO_API void kemoInfoGetReference(KemoInfoPtr info, KemoMessageReference* reference) {
  kemo::api::guard([&] { *reference = referenceTo(*fromHandle(info)); });
}

// Counts the record object itself. Heap memory that a member may own, such as long text, is not
// part of sizeof.
KEMO_API size_t kemoCommandGetSize(void) {
  return kemo::api::guard([&] { return sizeof(Command); });
}

KEMO_API size_t kemoFeedbackGetSize(void) {
  return kemo::api::guard([&] { return sizeof(Feedback); });
}

KEMO_API size_t kemoInfoGetSize(void) {
  return kemo::api::guard([&] { return sizeof(Info); });
}

}  // extern "C"
