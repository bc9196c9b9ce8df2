#include "discovery/protocol_library.h"

#include <google/protobuf/stubs/common.h>

#include <mutex>

namespace kemo::discovery {

void verifyProtocolLibraryVersion() { GOOGLE_PROTOBUF_VERIFY_VERSION; }

void shutDownProtocolLibrary() {
  // The library must be shut down once only.
  static std::once_flag once;
  std::call_once(once, [] { google::protobuf::ShutdownProtobufLibrary(); });
}

}  // namespace kemo::discovery
