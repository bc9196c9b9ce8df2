#pragma once
// Reads a log file (layout in logs/log_format.h) forward, record by record,
// and turns its records into complete group feedbacks, complete group infos
// and user states.
//
// The file is untrusted input. Every length and count is checked against the
// bytes the file still holds before anything is allocated or read; records
// that do not fit or do not decode are passed over, and bytes between
// records are skipped by searching for the next record marker.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "Core.pb.h"
#include "kemo.h"
#include "logs/log_module_table.h"
#include "logs/module_record_set.h"
#include "messages/feedback.h"
#include "messages/group_message.h"
#include "messages/info.h"

namespace kemo::logs {

class LogFileReader {
 public:
  // Bytes read from the file at a time. Records may straddle blocks.
  static constexpr std::size_t kBlockSize = 256 * 1024;

  // Opens `path` and reads its header. Null when the file cannot be opened
  // or is not a regular file, does not start with the file marker, lists no
  // modules, or is shorter than its module table.
  static std::unique_ptr<LogFileReader> open(const char* path);

  // As open(path), over a stream that is already open at its first byte and
  // holds `size` bytes; the reader owns `file` from here on (closed on
  // failure too). Bytes past `size` are never read.
  static std::unique_ptr<LogFileReader> open(std::FILE* file, uint64_t size);

  ~LogFileReader();
  LogFileReader(const LogFileReader&) = delete;
  LogFileReader& operator=(const LogFileReader&) = delete;

  std::size_t moduleCount() const { return table_.size(); }
  const LogModuleTable& moduleTable() const { return table_; }

  // Reads on to the next entry one of the outputs can take (see
  // kemoLogFileGetNextEntry). `type` and `timestampUs` are 0 unless an entry
  // is produced. False, with nothing read, when a container's size is not
  // the module count or there is nothing to fill; false at the end.
  bool next(int32_t& type, uint64_t& timestampUs, messages::GroupMessage<messages::Feedback>* feedback,
            messages::GroupMessage<messages::Info>* info, KemoLogUserState* userState);

  // next() with only a feedback output: true when a complete group feedback
  // was written into `feedback`.
  bool nextFeedback(messages::GroupMessage<messages::Feedback>& feedback);

  // Closes the stream; later calls produce no entries.
  void close();

 private:
  LogFileReader(std::FILE* file, uint64_t size);

  bool readHeader();
  void allocateModules();
  // The kind (1-6) of the next record marker, the read position left just
  // after it; 0 when no marker remains.
  uint8_t findMarker();
  // Makes `count` bytes from the read position contiguous in the buffer;
  // false when the file does not hold them (nothing is read then) or the
  // stream fails.
  bool ensure(std::size_t count);
  void consume(std::size_t count) { begin_ += count; }
  const uint8_t* cursor() const { return buffer_.data() + begin_; }
  // Bytes between the read position and the end of the file.
  uint64_t remaining() const { return size_ - fetched_ + (end_ - begin_); }
  bool good() const { return file_ != nullptr && !failed_; }

  bool takeUserState(const uint8_t* payload, std::size_t length, KemoLogUserState& out);
  // The module that takes the next record of the key whose first module is
  // `first`, by the turns in `turn`, and the turn moved on.
  std::size_t copyInTurn(std::vector<std::size_t>& turn, std::size_t first) const;

  std::FILE* file_;
  uint64_t size_;
  uint64_t fetched_ = 0;  // bytes read from the stream so far
  bool failed_ = false;
  LogModuleTable table_;
  std::mutex mutex_;
  // Read buffer: bytes [begin_, end_) are read from the file but not yet
  // consumed. Grows to the largest record met.
  std::vector<uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::vector<uint64_t> sequence_;
  // Per key, by its first module: the copy whose turn it is to take the
  // key's next feedback, and next info, record.
  std::vector<std::size_t> feedbackTurn_;
  std::vector<std::size_t> infoTurn_;
  mechabrix::firmware::protos::RootMessage message_;
  std::unique_ptr<ModuleRecordSet<messages::Feedback>> feedback_;
  std::unique_ptr<ModuleRecordSet<messages::Info>> info_;
  mechabrix::firmware::protos::LocalUserState userState_;
};

}  // namespace kemo::logs
