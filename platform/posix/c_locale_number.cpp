#include "platform/c_locale_number.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#if defined(__APPLE__)
// macOS declares the conversions that take a locale here.
#include <xlocale.h>
#endif

namespace kemo::platform {

namespace {

// The process-wide "C" locale: made once (thread-safe static initialisation)
// and freed at exit.
class CLocale {
 public:
  CLocale() : locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
  ~CLocale() {
    if (locale_ != static_cast<locale_t>(0)) {
      freelocale(locale_);
    }
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

const CLocale& cLocale() {
  static const CLocale instance;
  return instance;
}

}  // namespace

double strtodCLocale(const char* text, char** end) {
  return strtod_l(text, end, cLocale().get());
}

float strtofCLocale(const char* text, char** end, bool* rangeError) {
  const int savedErrno = errno;
  errno = 0;
  const float value = strtof_l(text, end, cLocale().get());
  if (rangeError != nullptr) {
    *rangeError = errno == ERANGE;
  }
  errno = savedErrno;
  return value;
}

std::string printFixedCLocale(double value, int decimals) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  constexpr int kMaxDecimals = 64;
  const int digits = decimals < 0 ? 0 : (decimals > kMaxDecimals ? kMaxDecimals : decimals);
  // The longest such text of a double: 309 integer digits, sign, point, decimals.
  char buffer[320 + kMaxDecimals];
  // The calling thread alone switches to the "C" locale for the one call.
  const locale_t previous = uselocale(cLocale().get());
  const int length = std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  uselocale(previous);
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace kemo::platform
