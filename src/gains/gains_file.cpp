/*
 * Converts per-module gain records to and from an XML document in which each element holds one
 * kind of value as a space-separated list, entry i belonging to module i. Reading, from text or
 * from a file, ends in readDocument, which passes each list to readList with a converter and a
 * field accessor; one bad entry or a list of the wrong length rejects the whole document. Writing
 * goes the other way through buildDocument, which gathers each list across the modules and keeps a
 * place for modules without the value.
 */
#include "gains/gains_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "gains/value_lists.h"
#include "util/text.h"
#include "util/xml_file.h"

namespace kemo::gains {

namespace {

constexpr const char* kRootName = "group_gains";
constexpr const char* kControlStrategyName = "control_strategy";
// The gain order plus d_on_error, which comes last in every block.
constexpr std::size_t kBlockEntryCount = kGainCount + 1;

// Entry numbers below kGainCount index the gains; the one after them stands for d_on_error, which
// is stored apart from the gains array.
const char* blockEntryName(std::size_t entry) {
  return entry < kGainCount ? kGainNames[entry] : kDOnErrorName;
}

// An entry converts to a value, to "absent" (the placeholder a writer leaves
// for a module without the value), or fails.
template <class T>
struct Converted {
  bool ok;
  std::optional<T> value;
};

// Longest float prefix in the "C" locale; no number or a value outside the
// float range fails. A NaN reads as "absent".
Converted<float> convertFloat(const std::string& entry) {
  size_t used = 0;
  bool rangeError = false;
  const float value = util::strtofC(entry.c_str(), &used, &rangeError);
  if (used == 0 || rangeError) {
    return {false, std::nullopt};
  }
  if (std::isnan(value)) {
    return {true, std::nullopt};
  }
  return {true, value};
}

// Longest decimal prefix; no number or a value outside int32 fails.
Converted<int32_t> convertInteger(const std::string& entry) {
  // Compared before parsing, since an integer has no NaN that could stand for an absent value.
  if (entry == kAbsentEntry) {
    return {true, std::nullopt};
  }
  const char* begin = entry.c_str();
  char* end = nullptr;
  // strtol reports overflow only through errno and does not clear it on success, so it is zeroed
  // first; the caller's value is put back afterwards.
  const int savedErrno = errno;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  const bool rangeError = errno == ERANGE;
  errno = savedErrno;
  // The width of long depends on the platform: 3000000000 fails by the limit comparison where long
  // has 64 bits and by ERANGE where it has 32.
  if (end == begin || rangeError || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return {false, std::nullopt};
  }
  return {true, static_cast<int32_t>(value)};
}

// Unlike the number converters this compares the whole entry, so "1.0" or "TRUE" fails instead of
// being read by its prefix.
Converted<bool> convertBoolean(const std::string& entry) {
  if (entry == "1" || entry == "true") {
    return {true, true};
  }
  if (entry == "0" || entry == "false") {
    return {true, false};
  }
  if (entry == kAbsentEntry) {
    return {true, std::nullopt};
  }
  return {false, std::nullopt};
}

// Reads one list element (absent or empty: nothing to do) into field `field`
// of every record. False on a conversion failure or a length mismatch.
template <class T, class Convert, class Field>
bool readList(pugi::xml_node element, std::vector<ModuleGains>& records, Convert convert, Field field) {
  // pugixml returns a null node for a missing child, and a null node tests false.
  if (!element) {
    return true;
  }
  // Only single spaces separate entries.
  const std::vector<std::string> entries = util::splitOn(element.text().get(), ' ');
  std::vector<std::optional<T>> values;
  values.reserve(entries.size());
  for (const std::string& entry : entries) {
    Converted<T> converted = convert(entry);
    if (!converted.ok) {
      return false;
    }
    values.push_back(converted.value);
  }
  // The loop below indexes `records` up to the length of the list, so it relies on kFits meaning
  // that many records exist; readDocument starts with none.
  switch (fitList(records, values.size())) {
    case ListFit::kEmpty:
      return true;
    case ListFit::kCountMismatch:
      return false;
    case ListFit::kFits:
      break;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // An absent entry is assigned too and leaves the field empty.
    field(records[i]) = values[i];
  }
  return true;
}

// Looking up a child of a null node gives another null node, so a document without the expected
// root passes through every step and yields an empty list, not a failure.
std::optional<std::vector<ModuleGains>> readDocument(const pugi::xml_document& document) {
  std::vector<ModuleGains> records;
  const pugi::xml_node root = document.child(kRootName);
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    const pugi::xml_node block = root.child(kBlockNames[b]);
    for (std::size_t k = 0; k < kGainCount; ++k) {
      // The accessor spells out its reference return type; without it the lambda would return a
      // copy and the assignment in readList would be lost.
      if (!readList<float>(block.child(kGainNames[k]), records, convertFloat,
                           [b, k](ModuleGains& m) -> std::optional<float>& { return m.blocks[b].gains[k]; })) {
        return std::nullopt;
      }
    }
    if (!readList<bool>(block.child(kDOnErrorName), records, convertBoolean,
                        [b](ModuleGains& m) -> std::optional<bool>& { return m.blocks[b].dOnError; })) {
      return std::nullopt;
    }
  }
  if (!readList<int32_t>(root.child(kControlStrategyName), records, convertInteger,
                         [](ModuleGains& m) -> std::optional<int32_t>& { return m.controlStrategy; })) {
    return std::nullopt;
  }
  return records;
}

bool hasEntry(const GainBlock& block, std::size_t entry) {
  return entry < kGainCount ? block.gains[entry].has_value() : block.dOnError.has_value();
}

// Gives nothing for an absent value, so that the caller can still keep the module's place.
// Booleans are written as 1 or 0, which convertBoolean reads back.
std::optional<std::string> formatEntry(const GainBlock& block, std::size_t entry) {
  if (entry < kGainCount) {
    if (!block.gains[entry]) {
      return std::nullopt;
    }
    return formatFixed(static_cast<double>(*block.gains[entry]));
  }
  if (!block.dOnError) {
    return std::nullopt;
  }
  return std::string(*block.dOnError ? "1" : "0");
}

// For example, if module 0 has only entry 1 and module 1 has entries 0 and 1, the elements come
// out as entry 1, then entry 0. An entry that no module has gets no element.
void appendBlock(pugi::xml_node block, const std::vector<ModuleGains>& modules, std::size_t b) {
  // Gain elements appear in the order they are first met going through the
  // modules in order and each module's gains in gain order.
  std::vector<std::size_t> order;
  bool seen[kBlockEntryCount] = {};
  for (const ModuleGains& module : modules) {
    for (std::size_t entry = 0; entry < kBlockEntryCount; ++entry) {
      if (!seen[entry] && hasEntry(module.blocks[b], entry)) {
        seen[entry] = true;
        order.push_back(entry);
      }
    }
  }
  for (std::size_t entry : order) {
    std::vector<std::optional<std::string>> entries;
    entries.reserve(modules.size());
    for (const ModuleGains& module : modules) {
      // Modules without the value are included as well; skipping them would shift later values to
      // the wrong module.
      entries.push_back(formatEntry(module.blocks[b], entry));
    }
    block.append_child(blockEntryName(entry)).text().set(joinEntries(entries).c_str());
  }
}

pugi::xml_document buildDocument(const std::vector<ModuleGains>& modules) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(kRootName);
  std::vector<std::optional<std::string>> strategies;
  strategies.reserve(modules.size());
  for (const ModuleGains& module : modules) {
    strategies.push_back(module.controlStrategy ? std::optional<std::string>(std::to_string(*module.controlStrategy))
                                                : std::nullopt);
  }
  const std::string strategyText = joinEntries(strategies);
  // With no text to write the element is left out, which readList takes as nothing to do.
  if (!strategyText.empty()) {
    root.append_child(kControlStrategyName).text().set(strategyText.c_str());
  }
  // Each block element is written even if no module has a value for it; it then stays without
  // children.
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    appendBlock(root.append_child(kBlockNames[b]), modules, b);
  }
  return document;
}

}  // namespace

// An empty optional means either that the XML did not load or that a list in it was rejected; the
// two are not told apart.
std::optional<std::vector<ModuleGains>> parseGains(std::string_view text) {
  pugi::xml_document document;
  if (!util::loadXmlBuffer(text, document)) {
    return std::nullopt;
  }
  return readDocument(document);
}

std::optional<std::vector<ModuleGains>> readGainsFile(const char* path) {
  pugi::xml_document document;
  if (!util::loadXmlFile(path, document)) {
    return std::nullopt;
  }
  return readDocument(document);
}

std::string formatGains(const std::vector<ModuleGains>& modules) {
  return util::formatXml(buildDocument(modules), "\t");
}

// With no modules the path is not touched and the call still succeeds, so a file already there
// keeps its contents.
bool writeGainsFile(const std::vector<ModuleGains>& modules, const char* path) {
  if (modules.empty()) {
    return true;
  }
  return util::saveXmlFile(buildDocument(modules), "\t", path);
}

}  // namespace kemo::gains
