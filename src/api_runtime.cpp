// C interface of the runtime component's thread handle (the demonstration
// entries that take it are runtime entries themselves).
#include "api_guard.h"
#include "kemo.h"
#include "runtime/entry_points.h"

extern "C" {

KEMO_API KemoRuntimeThreadPtr kemoRuntimeGetCurrentThread(void) {
  return kemo::api::guard([] { return kemo::runtime::entry::currentRuntimeThread(); });
}

}  // extern "C"
