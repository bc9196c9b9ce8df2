/*
 * Compares, splits and parses text without regard to the process locale. Both splitters run the
 * same scan, splitWhere, and differ in the delimiter test they pass to it. The number parsers
 * leave the reading to the platform's C-locale calls and turn the end pointer they get back into a
 * byte count.
 */
#include "util/text.h"

#include "platform/c_locale_number.h"

namespace kemo::util {

namespace {

unsigned char foldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// One pass over the text; `start` has a meaning only while `inToken` is true. A delimiter closes
// an open token and is otherwise skipped, so ",a,,b" gives "a" and "b" with no empty tokens.
template <typename IsDelimiter>
std::vector<std::string> splitWhere(std::string_view text, IsDelimiter isDelimiter) {
  std::vector<std::string> tokens;
  size_t start = 0;
  bool inToken = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isDelimiter(text[i])) {
      if (inToken) {
        tokens.emplace_back(text.substr(start, i - start));
        inToken = false;
      }
    } else if (!inToken) {
      start = i;
      inToken = true;
    }
  }
  // A token that runs to the end of the text has no delimiter to close it: the "b" of "a,b" is
  // added here.
  if (inToken) {
    tokens.emplace_back(text.substr(start));
  }
  return tokens;
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Also keeps b[i] in range in the loop below.
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(static_cast<unsigned char>(a[i])) != foldAscii(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> splitAny(std::string_view text, std::string_view delimiters) {
  return splitWhere(text, [delimiters](char c) { return delimiters.find(c) != std::string_view::npos; });
}

std::vector<std::string> splitOn(std::string_view text, char delimiter) {
  return splitWhere(text, [delimiter](char c) { return c == delimiter; });
}

double strtodC(const char* text, size_t* count) {
  if (text == nullptr) {
    if (count != nullptr) {
      *count = 0;
    }
    return 0.0;
  }
  char* end = nullptr;
  const double value = kemo::platform::strtodCLocale(text, &end);
  if (count != nullptr) {
    *count = static_cast<size_t>(end - text);
  }
  return value;
}

float strtofC(const char* text, size_t* count, bool* rangeError) {
  // Cleared before the null check, so that the early return leaves a defined answer too.
  if (rangeError != nullptr) {
    *rangeError = false;
  }
  if (text == nullptr) {
    if (count != nullptr) {
      *count = 0;
    }
    return 0.0f;
  }
  char* end = nullptr;
  const float value = kemo::platform::strtofCLocale(text, &end, rangeError);
  if (count != nullptr) {
    *count = static_cast<size_t>(end - text);
  }
  return value;
}

double parseDoubleC(std::string_view text, size_t* count) {
  // strtod reads until the number ends, which may lie past the view; parse a
  // terminated copy so only the view's bytes are ever read.
  const std::string copy(text);
  return strtodC(copy.c_str(), count);
}

}  // namespace kemo::util
