#pragma once

#include <string>
#include <vector>

namespace kemo::discovery {

// Whether a selection by (family, name) pairs (selectNames) can never be
// met, whatever modules discovery hears, so that a creation may answer at
// once instead of waiting out its time-out:
//   - counts that do not pair up (neither is 1 and they differ), or no pair;
//   - a pair every possible match of which another pair matches too: the
//     module it picks would then be chosen twice (or make the other exact
//     pair ambiguous). Examples in one family: names {"A", "A"}, {"*", "A"},
//     {"A?", "A*"}; also {"*", "", "?*"}, where the last two together cover
//     the first.
// A pair that some module could match without matching any other pair is
// met by one such module per pair, so the request is not refused. Patterns
// that would take too long to compare (far beyond any real list of names)
// count as meetable: the creation then just waits, as for any other request.
bool namePairsNeverMet(const std::vector<std::string>& families, const std::vector<std::string>& names);

}  // namespace kemo::discovery
