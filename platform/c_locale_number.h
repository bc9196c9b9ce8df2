#pragma once

// strtod in the "C" locale, whatever locale the process has set: the
// decimal separator is always '.'. Each target supplies it from its own
// folder under platform/.

namespace kemo::platform {

double strtodCLocale(const char* text, char** end);

// strtof in the "C" locale. When `rangeError` is not null it receives whether
// strtof reported ERANGE (beyond the float range, or underflow); errno is
// left as it was.
float strtofCLocale(const char* text, char** end, bool* rangeError);

}  // namespace kemo::platform
