#pragma once
// Records a group's traffic into a log file (layout in logs/log_format.h).
//
// A physical group keeps one writer for its whole life. Its caller thread
// opens and closes it and writes info and user-state records; the feedback
// dispatch thread writes a feedback record per datagram. Every operation
// takes the writer's own lock, which nests inside no other lock of the
// group: callers must release their locks before writing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "kemo.h"
#include "logs/log_format.h"
#include "logs/log_module_table.h"

namespace kemo::logs {

class GroupLogWriter {
 public:
  // `modules` in group order; module i of every record is entry i. No file
  // is open yet.
  explicit GroupLogWriter(const std::vector<LogModuleAddress>& modules);
  // Closes an open file.
  ~GroupLogWriter();
  GroupLogWriter(const GroupLogWriter&) = delete;
  GroupLogWriter& operator=(const GroupLogWriter&) = delete;

  // Closes the current file if one is open, then creates `path` and writes
  // the header through to the file. An existing file is never overwritten:
  // false when `path` exists or cannot be created, when `moduleCount` is
  // not the number of modules the writer was made with (or is 0 or more
  // than a header holds), and when the header cannot be written (the file
  // begun is removed then).
  bool open(const std::string& path, std::size_t moduleCount);

  // Appends a record of `kind` (LogRecordFeedback or LogRecordInfo) for
  // module `index` holding `message` serialised, stamped `timestampUs`.
  // Ignored when no file is open, after a write has failed, or when `index`
  // is not a module of the group. Buffered. Allocates nothing once the
  // largest message has been seen.
  void writePacket(std::size_t index, const mechabrix::firmware::protos::RootMessage& message,
                   uint64_t timestampUs, LogRecordKind kind);

  // Appends a user-state record (value k for each non-null pointer k, as a
  // float) and writes it through to the file with every record buffered
  // before it. False when no file is open, when a write has failed before,
  // and when this one fails: once a write has failed the file takes nothing
  // more and keeps what was written up to the failure.
  bool writeUserState(const KemoLogUserState& state, uint64_t timestampUs);

  // Closes the file. False when none was open, and when any write since the
  // open failed or fell short, or the final flush failed: the log is then
  // incomplete (it holds what was written up to the failure).
  bool close();

  const LogModuleTable& moduleTable() const { return table_; }

 private:
  // Room for a record with `payloadSize` payload bytes (after the length
  // prefix when `prefixed`); returns where the payload goes.
  uint8_t* reserveRecord(std::size_t payloadSize, bool prefixed);
  // Fills the record's header fields in front of the payload and appends the
  // whole record to the file.
  void writeRecord(bool prefixed, std::size_t payloadSize, uint32_t address, uint32_t reserved, uint32_t ipv4,
                   uint64_t timestampUs, uint32_t marker);
  void writeBytes(const uint8_t* bytes, std::size_t size);
  bool closeLocked();
  // Hands what the stream buffers to the file; false once any write has
  // failed.
  bool flushLocked();

  std::FILE* file_ = nullptr;
  LogModuleTable table_;
  mutable std::mutex mutex_;
  bool writeFailed_ = false;
  // Reused for every record, so the feedback path stops allocating once the
  // largest record has passed.
  std::vector<uint8_t> record_;
  std::unique_ptr<char[]> streamBuffer_;
  mechabrix::firmware::protos::LocalUserState userState_;
};

}  // namespace kemo::logs
