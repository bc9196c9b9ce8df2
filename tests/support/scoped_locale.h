#pragma once

// Switches the C library's process locale for a scope, and back.

#include <clocale>
#include <initializer_list>
#include <string>

namespace kemo_test {

class ScopedLocale {
 public:
  // Takes the first of `names` the C library knows. `active` tells whether
  // one was.
  explicit ScopedLocale(std::initializer_list<const char*> names) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current != nullptr ? current : "C";
    for (const char* name : names) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        active_ = true;
        break;
      }
    }
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

// German, whose decimal separator is a comma, as glibc and the Windows C
// runtime name it (scripts/install-deps.sh generates de_DE.UTF-8).
class CommaDecimalLocale : public ScopedLocale {
 public:
  CommaDecimalLocale() : ScopedLocale({"de_DE.UTF-8", "German_Germany.1252"}) {}
};

inline constexpr const char* kNoGermanLocale = "no German locale installed (scripts/install-deps.sh generates de_DE.UTF-8)";

}  // namespace kemo_test
