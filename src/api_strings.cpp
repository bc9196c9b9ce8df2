// C interface: string objects and the version queries.
#include "api_guard.h"
#include "kemo.h"
#include "util/copy_string_out.h"
#include "util/kemo_string.h"
#include "util/version.h"

using namespace kemo::util;

extern "C" {

// The status comes straight from copyStringOut, which gets the caller's buffer and length pointers
// as they are.
KEMO_API KemoStatusCode kemoStringGetString(KemoStringPtr str, char* buffer, size_t* length) {
  return kemo::api::guard([&] { return kemo::util::copyStringOut(buffer, length, fromHandle(str)->text); });
}

// Ends the life of the string object; the handle must not be used afterwards, not even for a
// second release.
KEMO_API void kemoStringRelease(KemoStringPtr str) {
  kemo::api::guard([&] { delete fromHandle(str); });
}

KEMO_API KemoStatusCode kemoGetLibraryVersion(int32_t* major, int32_t* minor, int32_t* revision) {
  return kemo::api::guard([&] {
    // All three pointers are tested before the first write, so a refused call changes none of
    // them.
    if (major == nullptr || minor == nullptr || revision == nullptr) {
      return KemoStatusInvalidArgument;
    }
    *major = kVersionMajor;
    *minor = kVersionMinor;
    *revision = kVersionRevision;
    return KemoStatusSuccess;
  });
}

KEMO_API int32_t kemoGetLibraryVersionBuild(void) {
  return kemo::api::guard([&] { return kVersionBuild; });
}

}  // extern "C"
