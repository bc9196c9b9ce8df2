#pragma once

// strtod in the "C" locale, whatever locale the process has set: the
// decimal separator is always '.'. Each target supplies it from its own
// folder under platform/.

#include <string>

namespace kemo::platform {

double strtodCLocale(const char* text, char** end);

// strtof in the "C" locale. When `rangeError` is not null it receives whether
// strtof reported ERANGE (beyond the float range, or underflow); errno is
// left as it was.
float strtofCLocale(const char* text, char** end, bool* rangeError);

// `value` as printf's "%.*f" writes it in the "C" locale, with `decimals`
// digits after the point; not-a-number and infinities as std::to_chars writes
// them ("nan", "-nan", "inf", "-inf"); empty when the C library fails. For targets whose C++ library lacks
// floating-point std::to_chars (platform/compiler.h); the POSIX layer
// provides it.
std::string printFixedCLocale(double value, int decimals);

}  // namespace kemo::platform
