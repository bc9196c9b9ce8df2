// The gains reader on arbitrary bytes; whatever it accepts must write and
// read back to the same number of records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gains/gains_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = kemo::gains::parseGains(text);
  if (!records || records->empty()) {
    return 0;
  }
  const auto again = kemo::gains::parseGains(kemo::gains::formatGains(*records));
  // Records without any value write nothing, so may read back as none.
  if (!again || (!again->empty() && again->size() != records->size())) {
    std::abort();
  }
  return 0;
}
