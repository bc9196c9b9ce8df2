// C interface: gains and safety-parameter files, and gain copies.
#include "api_guard.h"
#include "gains/group_files.h"
#include "gains/module_gains.h"
#include "gains/safety_file.h"
#include "kemo.h"
#include "messages/handles.h"

using kemo::api::guard;
using kemo::messages::fromHandle;

namespace {

// The file exports: a null path is refused with status 1 before anything
// else; otherwise `fileOperation` runs inside the guard.
template <class FileOperation>
KemoStatusCode onFile(const char* file, FileOperation&& fileOperation) {
  // The path is tested before the guard starts, so a null path gives status 1 without the handle
  // being touched or the operation being called.
  if (file == nullptr) {
    return KemoStatusInvalidArgument;
  }
  // A throw inside the operation becomes status 4; otherwise the operation's own status reaches
  // the caller unchanged.
  return guard(fileOperation);
}

}  // namespace

extern "C" {

KEMO_API KemoStatusCode kemoCommandCopyGainsFromCommand(KemoCommandPtr destination, KemoCommandPtr source) {
  return guard([&] {
    // gainsFromCommand returns before applyGainsToCommand starts, so a throw while the source is
    // being read leaves the destination as it was.
    kemo::gains::applyGainsToCommand(kemo::gains::gainsFromCommand(*fromHandle(source)), *fromHandle(destination));
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoCommandCopyGainsFromInfo(KemoCommandPtr destination, KemoInfoPtr source) {
  return guard([&] {
    // Differs from the command copy only in how the gains are read; both end in
    // applyGainsToCommand, so a change there affects both exports.
    kemo::gains::applyGainsToCommand(kemo::gains::gainsFromInfo(*fromHandle(source)), *fromHandle(destination));
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoGroupCommandCopyGainsFromCommand(KemoGroupCommandPtr destination,
                                                             KemoGroupCommandPtr source) {
  // Unlike the single-module copies, which answer success whenever nothing throws, the group
  // copies pass on the status that copyGroupGains decides.
  return guard([&] { return kemo::gains::copyGroupGains(*fromHandle(destination), *fromHandle(source)); });
}

KEMO_API KemoStatusCode kemoGroupCommandCopyGainsFromInfo(KemoGroupCommandPtr destination, KemoGroupInfoPtr source) {
  return guard([&] { return kemo::gains::copyGroupGains(*fromHandle(destination), *fromHandle(source)); });
}

KEMO_API KemoStatusCode kemoGroupCommandReadGains(KemoGroupCommandPtr group_command, const char* file) {
  // The lambda runs before onFile returns, so capturing the parameters by reference is enough, and
  // `file` is known to be non-null once it runs.
  return onFile(file, [&] { return kemo::gains::readGroupGains(*fromHandle(group_command), file); });
}

KEMO_API KemoStatusCode kemoGroupCommandWriteGains(KemoGroupCommandPtr group_command, const char* file) {
  return onFile(file, [&] { return kemo::gains::writeGroupGains(*fromHandle(group_command), file); });
}

KEMO_API KemoStatusCode kemoGroupInfoWriteGains(KemoGroupInfoPtr group_info, const char* file) {
  // A group info is only a source here: it can be written to a gains file, while reading a file
  // fills a group command.
  return onFile(file, [&] { return kemo::gains::writeGroupGains(*fromHandle(group_info), file); });
}

KEMO_API KemoStatusCode kemoGroupCommandReadSafetyParameters(KemoGroupCommandPtr group_command, const char* file) {
  // Follows the same path as the gains files, with the same status 1 for a null path; only the
  // operation behind it differs.
  return onFile(file, [&] { return kemo::gains::readGroupSafety(*fromHandle(group_command), file); });
}

KEMO_API KemoStatusCode kemoGroupCommandWriteSafetyParameters(KemoGroupCommandPtr group_command, const char* file) {
  return onFile(file, [&] { return kemo::gains::writeGroupSafety(*fromHandle(group_command), file); });
}

KEMO_API KemoStatusCode kemoGroupInfoWriteSafetyParameters(KemoGroupInfoPtr group_info, const char* file) {
  return onFile(file, [&] { return kemo::gains::writeGroupSafety(*fromHandle(group_info), file); });
}

KEMO_API const char* kemoSafetyParametersGetLastError(void) {
  // The one-argument guard would answer null after a throw. The explicit "" keeps the result a C
  // string that the caller can print without a null check.
  return guard([] { return kemo::gains::safetyLastError().c_str(); }, "");
}

}  // extern "C"
