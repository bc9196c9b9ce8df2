#include "platform/c_locale_number.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>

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

}  // namespace kemo::platform
