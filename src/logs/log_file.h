#pragma once
// The object behind a KemoLogFilePtr: the path it was opened with and its
// reader. The group's stop-log call hands out the log it has just closed
// through the same openLogFile.

#include <memory>
#include <string>

#include "kemo.h"
#include "logs/log_file_reader.h"

struct KemoLogFile_ {
  std::string path;
  std::unique_ptr<kemo::logs::LogFileReader> reader;
};

namespace kemo::logs {

using LogFile = KemoLogFile_;

// Null when `path` is null or the file is not a readable log
// (LogFileReader::open).
inline std::unique_ptr<LogFile> openLogFile(const char* path) {
  auto reader = LogFileReader::open(path);
  if (!reader) {
    return nullptr;
  }
  auto file = std::make_unique<LogFile>();
  file->path = path;
  file->reader = std::move(reader);
  return file;
}

inline LogFile* fromHandle(KemoLogFilePtr handle) { return handle; }
inline KemoLogFilePtr toHandle(LogFile* file) { return file; }

}  // namespace kemo::logs
