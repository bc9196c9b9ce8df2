// The log reader on arbitrary file contents: every output combination reads
// to the end without reading outside the bytes or believing their lengths.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "logs/log_file_reader.h"

namespace {

using kemo::messages::Feedback;
using kemo::messages::GroupMessage;
using kemo::messages::Info;

// Reads `data` as a whole log file with the outputs chosen by `mask`
// (1 feedback, 2 info, 4 user state).
void readAll(const uint8_t* data, size_t size, unsigned mask) {
  // fmemopen refuses an empty buffer; the reader is told the true size.
  std::vector<uint8_t> copy(data, data + size);
  copy.push_back(0);
  auto reader = kemo::logs::LogFileReader::open(::fmemopen(copy.data(), copy.size(), "rb"), size);
  if (!reader) {
    return;
  }
  GroupMessage<Feedback> feedback(reader->moduleCount());
  GroupMessage<Info> info(reader->moduleCount());
  double values[9];
  KemoLogUserState state{};
  int32_t type = 0;
  uint64_t timestamp = 0;
  for (;;) {
    for (int k = 0; k < 9; ++k) state.values[k] = &values[k];
    if (!reader->next(type, timestamp, (mask & 1) ? &feedback : nullptr, (mask & 2) ? &info : nullptr,
                      (mask & 4) ? &state : nullptr)) {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readAll(data, size, 7);
  readAll(data, size, 1);
  return 0;
}
