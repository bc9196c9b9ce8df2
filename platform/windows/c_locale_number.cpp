// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/c_locale_number.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kemo::platform {

namespace {

bool startsWithNoCase(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    const char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (c != *word) return false;
  }
  return true;
}

bool isDigitOf(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Whether a number that from_chars found out of range lies above the range
// (overflow) rather than below it: from the position of its first non-zero
// digit and its exponent.
bool aboveRange(const char* digits, bool hex) {
  long magnitude = 0;
  bool seenPoint = false;
  bool seenNonZero = false;
  const char* p = digits;
  for (; isDigitOf(*p, hex) || (*p == '.' && !seenPoint); ++p) {
    if (*p == '.') {
      seenPoint = true;
    } else if (*p != '0' || seenNonZero) {
      if (!seenNonZero && seenPoint) --magnitude;
      seenNonZero = true;
      if (!seenPoint) ++magnitude;
    } else if (seenPoint) {
      --magnitude;
    }
  }
  const char exponentMark = hex ? 'p' : 'e';
  if (*p == exponentMark || *p == exponentMark - 'a' + 'A') {
    magnitude += std::strtol(p + 1, nullptr, 10) / (hex ? 4 : 1);
  }
  return magnitude > 0;
}

// strtod with the "C" locale's rules (hexadecimal forms, inf and nan
// included), independent of the process locale: the C runtime's own
// _strtod_l knows no hexadecimal floats.
double parseCDouble(const char* text, char** end, bool* rangeError) {
  *rangeError = false;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const double sign = negative ? -1.0 : 1.0;
  if (startsWithNoCase(p, "inf")) {
    *end = const_cast<char*>(p + (startsWithNoCase(p, "infinity") ? 8 : 3));
    return sign * std::numeric_limits<double>::infinity();
  }
  if (startsWithNoCase(p, "nan")) {
    const char* after = p + 3;
    if (*after == '(') {
      const char* q = after + 1;
      while ((*q >= '0' && *q <= '9') || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || *q == '_') ++q;
      if (*q == ')') after = q + 1;
    }
    *end = const_cast<char*>(after);
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && (isDigitOf(p[2], true) || (p[2] == '.' && isDigitOf(p[3], true)));
  const char* digits = hex ? p + 2 : p;
  const char* limit = digits + std::strlen(digits);
  double value = 0.0;
  const std::from_chars_result result =
      std::from_chars(digits, limit, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) {
    *end = const_cast<char*>(text);
    return 0.0;
  }
  *end = const_cast<char*>(result.ptr);
  if (result.ec == std::errc::result_out_of_range) {
    *rangeError = true;
    return aboveRange(digits, hex) ? sign * HUGE_VAL : sign * 0.0;
  }
  if (value != 0.0 && std::fabs(value) < std::numeric_limits<double>::min()) *rangeError = true;
  return sign * value;
}

}  // namespace

double strtodCLocale(const char* text, char** end) {
  bool rangeError = false;
  const double value = parseCDouble(text, end, &rangeError);
  if (rangeError) errno = ERANGE;
  return value;
}

// Parse as a double and narrow it, reporting range errors as strtof does
// (beyond the float range, or a non-zero value that only a subnormal or
// zero can hold).
float strtofCLocale(const char* text, char** end, bool* rangeError) {
  // FLT_MAX plus half its last unit: from here on, rounding gives infinity.
  constexpr double kFloatOverflow = 0x1.ffffffp127;
  bool outOfRange = false;
  const double wide = parseCDouble(text, end, &outOfRange);
  float value;
  if (std::isnan(wide)) {
    value = std::copysign(std::numeric_limits<float>::quiet_NaN(), static_cast<float>(std::copysign(1.0, wide)));
  } else if (std::fabs(wide) >= kFloatOverflow) {
    value = wide > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    outOfRange = outOfRange || std::isfinite(wide);
  } else {
    value = static_cast<float>(wide);
    outOfRange = outOfRange || (wide != 0.0 && std::fabs(value) < std::numeric_limits<float>::min());
  }
  if (rangeError != nullptr) {
    *rangeError = outOfRange;
  }
  return value;
}

}  // namespace kemo::platform

#endif  // _WIN32
