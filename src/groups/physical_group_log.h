#pragma once
// The log file of a physical group, as the group and its feedback path
// write it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "groups/feedback_log_sink.h"
#include "groups/module_endpoint.h"
#include "kemo.h"

namespace kemo::groups {

using RootMessage = mechabrix::firmware::protos::RootMessage;

// One group's log: the file header from the module list, the info records
// of a log start, user-state records, and one feedback record per module
// datagram from the feedback connection's dispatch thread. Closed until
// opened.
//
// Threading: every operation may be called from any thread; records are
// serialised by the writer's own lock, which nests inside no group lock.
class PhysicalGroupLog final : public FeedbackLogSink {
 public:
  explicit PhysicalGroupLog(const std::vector<ModuleEndpoint>& modules);
  ~PhysicalGroupLog() override;
  PhysicalGroupLog(const PhysicalGroupLog&) = delete;
  PhysicalGroupLog& operator=(const PhysicalGroupLog&) = delete;

  // Where a log goes: `directory` ("." when null or empty) and `fileName`,
  // or a timestamped name when `fileName` is null.
  static std::string makePath(const char* directory, const char* fileName);

  // Closes an open log, then creates `path` and writes its header through
  // to the file; false when the file cannot be created or cannot hold the
  // header (nothing is left behind then).
  bool open(const std::string& path, size_t moduleCount);
  // Appends module `index`'s info reply; ignored while closed and once a
  // write has failed.
  void writeInfo(size_t index, const RootMessage& reply, uint64_t timestampUs);
  // Writes a user-state record through to the file; false while closed, and
  // once a write to the log has failed (the log then takes nothing more).
  bool writeUserState(const KemoLogUserState& state, uint64_t timestampUs);
  // False when no log was open or the file is incomplete: a write failed,
  // and the file holds what was written up to the failure.
  bool close();

  void writeFeedback(size_t moduleIndex, const RootMessage& message, uint64_t receiveTimeUs) override;

 private:
  struct Writer;
  std::unique_ptr<Writer> writer_;
};

}  // namespace kemo::groups
