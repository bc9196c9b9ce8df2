// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/c_locale_number.h"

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

}  // namespace

double strtodCLocale(const char* text, char** end) {
  static const CLocale instance;
  return _strtod_l(text, end, instance.get());
}

}  // namespace kemo::platform

#endif  // _WIN32
