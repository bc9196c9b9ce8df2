#include "gains/value_lists.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/c_locale_number.h"
#include "platform/compiler.h"

namespace kemo::gains {

std::string formatFixed(double value) {
  constexpr int kDecimals = 6;
#if KEMO_HAS_FLOAT_TO_CHARS
  // Room for the longest "%f" form: 309 integer digits, sign, point, six decimals.
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, kDecimals);
  if (result.ec != std::errc()) {
    return std::string(kAbsentEntry);
  }
  return std::string(buffer, result.ptr);
#else
  std::string text = platform::printFixedCLocale(value, kDecimals);
  return text.empty() ? std::string(kAbsentEntry) : text;
#endif
}

std::string joinEntries(const std::vector<std::optional<std::string>>& entries) {
  bool any = false;
  for (const auto& entry : entries) {
    any = any || entry.has_value();
  }
  std::string text;
  if (!any) {
    return text;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) {
      text += ' ';
    }
    text += entries[i] ? std::string_view(*entries[i]) : kAbsentEntry;
  }
  return text;
}

float roundToFloat(double value) noexcept {
  // FLT_MAX plus half its last unit: from here on, rounding to nearest gives
  // infinity (the tie goes to infinity, FLT_MAX's last bit being odd).
  constexpr double kFloatOverflow = 0x1.ffffffp127;
  if (std::isnan(value)) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  if (std::fabs(value) >= kFloatOverflow) {
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

}  // namespace kemo::gains
