#pragma once
// The object behind a KemoLogFilePtr: the path it was opened with and its
// reader. The group's stop-log call hands out the log it has just closed
// through the same openLogFile.

#include <memory>
#include <string>

#include "kemo.h"
#include "logs/log_file_reader.h"
#include "util/handle_cast.h"

namespace kemo::logs {

struct LogFile {
  std::string path;
  std::unique_ptr<LogFileReader> reader;
};

KEMO_HANDLE_CASTS(KemoLogFilePtr, LogFile)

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

}  // namespace kemo::logs
