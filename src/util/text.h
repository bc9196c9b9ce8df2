#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kemo::util {

// Byte-wise comparison with ASCII letters folded to lower case. Bytes are
// taken as unsigned char and only 'A'..'Z' fold, so the process locale never
// changes which names match.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The maximal runs of bytes not in `delimiters`, in order. Never yields an
// empty token; an empty delimiter set yields the whole (non-empty) text.
std::vector<std::string> splitAny(std::string_view text, std::string_view delimiters);

// The maximal runs of bytes other than `delimiter`, in order.
std::vector<std::string> splitOn(std::string_view text, char delimiter);

// strtod in the "C" locale, whatever the process locale is. When `count` is
// not null it receives the number of bytes used (0 when no number was found,
// and the result is then 0). Out-of-range values follow strtod.
double strtodC(const char* text, size_t* count = nullptr);

// strtof in the "C" locale. When `rangeError` is not null it receives
// whether strtof reported the value outside the float range (ERANGE: too
// large, or too small to hold without underflow).
float strtofC(const char* text, size_t* count = nullptr, bool* rangeError = nullptr);

// strtodC on the view's bytes only: the view need not be NUL-terminated, and
// bytes after it never continue the number (an embedded NUL ends it).
double parseDoubleC(std::string_view text, size_t* count = nullptr);

}  // namespace kemo::util
