#pragma once

// strtod in the "C" locale, whatever locale the process has set: the
// decimal separator is always '.'. Each target supplies it from its own
// folder under platform/.

namespace kemo::platform {

double strtodCLocale(const char* text, char** end);

}  // namespace kemo::platform
