// C interface: record metadata, references and sizes.
#include "kemo.h"
#include "messages/handles.h"
#include "messages/message_metadata.h"

using namespace kemo::messages;

// These only copy constants and addresses; nothing here can throw, so the
// usual catch-all would have nothing to catch.
extern "C" {

KEMO_API void kemoCommandGetMetadata(KemoMessageMetadata* metadata) {
  fillCommandMetadata(*metadata);
}

KEMO_API void kemoFeedbackGetMetadata(KemoMessageMetadata* metadata) {
  fillFeedbackMetadata(*metadata);
}

KEMO_API void kemoInfoGetMetadata(KemoMessageMetadata* metadata) {
  fillInfoMetadata(*metadata);
}

KEMO_API void kemoCommandGetReference(KemoCommandPtr command, KemoMessageReference* reference) {
  *reference = referenceTo(*fromHandle(command));
}

KEMO_API void kemoFeedbackGetReference(KemoFeedbackPtr feedback, KemoMessageReference* reference) {
  *reference = referenceTo(*fromHandle(feedback));
}

KEMO_API void kemoInfoGetReference(KemoInfoPtr info, KemoMessageReference* reference) {
  *reference = referenceTo(*fromHandle(info));
}

KEMO_API size_t kemoCommandGetSize(void) {
  return sizeof(Command);
}

KEMO_API size_t kemoFeedbackGetSize(void) {
  return sizeof(Feedback);
}

KEMO_API size_t kemoInfoGetSize(void) {
  return sizeof(Info);
}

}  // extern "C"
