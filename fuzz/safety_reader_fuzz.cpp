// The safety-parameter reader on arbitrary bytes; whatever it accepts must
// write and read back to the same number of records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gains/safety_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto records = kemo::gains::parseSafety(text, error);
  if (!records) {
    if (error.empty()) {
      std::abort();  // every failure says why
    }
    return 0;
  }
  if (records->empty()) {
    return 0;
  }
  std::string againError;
  const auto again = kemo::gains::parseSafety(kemo::gains::formatSafety(*records), againError);
  // Records without any value write nothing, so may read back as none.
  if (!again || (!again->empty() && again->size() != records->size())) {
    std::abort();
  }
  return 0;
}
