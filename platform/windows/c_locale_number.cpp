// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/c_locale_number.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace kemo::platform {

namespace {

// The process-wide "C" locale of the C runtime: made once and freed at exit.
class CLocale {
 public:
  CLocale() : locale_(_create_locale(LC_ALL, "C")) {}
  ~CLocale() {
    if (locale_ != nullptr) {
      _free_locale(locale_);
    }
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;
  _locale_t get() const { return locale_; }

 private:
  _locale_t locale_;
};

const CLocale& cLocale() {
  static const CLocale instance;
  return instance;
}

}  // namespace

double strtodCLocale(const char* text, char** end) {
  return _strtod_l(text, end, cLocale().get());
}

// The MinGW C runtime has no _strtof_l: parse as a double and narrow it,
// reporting range errors as strtof does (beyond the float range, or a
// non-zero value that only a subnormal or zero can hold).
float strtofCLocale(const char* text, char** end, bool* rangeError) {
  // FLT_MAX plus half its last unit: from here on, rounding gives infinity.
  constexpr double kFloatOverflow = 0x1.ffffffp127;
  const int savedErrno = errno;
  errno = 0;
  const double wide = _strtod_l(text, end, cLocale().get());
  bool outOfRange = errno == ERANGE;
  errno = savedErrno;
  float value;
  if (std::isnan(wide)) {
    value = std::numeric_limits<float>::quiet_NaN();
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
