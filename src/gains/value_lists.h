#pragma once
// The value lists of the gains and safety-parameter files: one entry per
// module, how entries are written, and how lists size the records read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kemo::gains {

// A number as "%f" prints it in the "C" locale (six digits after the point),
// whatever the process locale is, so files read back the same everywhere.
std::string formatFixed(double value);

// The entry a module without a value contributes to a list that other
// modules fill. The readers turn it back into "absent", so every module
// keeps its own position in every list.
inline constexpr std::string_view kAbsentEntry = "nan";

// One list of a file: each module's entry, or nothing for a module without
// the value. Empty when no module has the value (no element is written);
// otherwise the entries joined by single spaces, absent ones as kAbsentEntry.
std::string joinEntries(const std::vector<std::optional<std::string>>& entries);

// Rounds a double to the nearest float, with values beyond the float range
// becoming infinities of their sign (a plain conversion would be undefined).
float roundToFloat(double value) noexcept;

// Sizing the records from a list of `entries` entries: the first non-empty
// list sets the number of records, every later one must match it.
enum class ListFit { kEmpty, kFits, kCountMismatch };
template <class Record>
ListFit fitList(std::vector<Record>& records, std::size_t entries) {
  if (entries == 0) {
    return ListFit::kEmpty;
  }
  if (records.empty()) {
    records.resize(entries);
    return ListFit::kFits;
  }
  return entries == records.size() ? ListFit::kFits : ListFit::kCountMismatch;
}

}  // namespace kemo::gains
