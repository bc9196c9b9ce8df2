/*
 * Compares module names and families with patterns in which * stands for any run of characters,
 * even none, and ? for exactly one; a pattern without either must equal the whole text.
 */
#include "discovery/lookup_entry.h"

namespace kemo::discovery {

bool hasWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool matchesPattern(std::string_view text, std::string_view pattern) {
  // Greedy match with backtracking to the last `*` only: linear memory, and
  // at most |text| * |pattern| steps.
  size_t t = 0;
  size_t p = 0;
  size_t starPattern = std::string_view::npos;
  size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starText = t;
    } else if (starPattern != std::string_view::npos) {
      // The last star takes one more character and the rest of the pattern is tried again: with
      // text "abcc" and pattern "a*c", the star grows from nothing to "b" and then "bc".
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool matchesNameOrFamily(std::string_view text, std::string_view pattern) {
  return hasWildcard(pattern) ? matchesPattern(text, pattern) : text == pattern;
}

bool LookupEntry::matchesName(std::string_view pattern) const { return matchesNameOrFamily(name, pattern); }

bool LookupEntry::matchesFamily(std::string_view pattern) const { return matchesNameOrFamily(family, pattern); }

}  // namespace kemo::discovery
