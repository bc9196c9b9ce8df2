/*
 * Reads and writes safety parameters as versioned XML. The kSections table drives both directions:
 * it names the sections, the value elements in them and the record member each element fills.
 * Reading loads the document, checks version and child elements, then spreads each list over the
 * records, where position i belongs to module i. Schema and value errors travel as
 * XmlParseException up to readDocument, which turns them into an error text and an empty result.
 * Writing builds the tree from the same table.
 */
#include "gains/safety_file.h"

#include <cmath>
#include <exception>

#include "gains/value_lists.h"
#include "platform/stderr_line.h"
#include "platform/thread_local_object.h"
#include "util/text.h"
#include "util/xml_file.h"

namespace kemo::gains {

namespace {

constexpr const char* kRootName = "group_safety";
constexpr const char* kVersionName = "version";
// Written to new files and compared as exact text on reading, so "1.0" is refused.
constexpr const char* kVersion = "1.0.0";
constexpr const char* kListDelimiters = " \t\r\n";

// Words of the strategies by file code; motion stop knows the first three.
constexpr const char* kStrategyWords[] = {"disabled", "motor_off", "motor_hold", "spring"};
// Cuts off "spring" at index 3, which makes it an invalid word for motion stop while the position
// limit accepts it.
constexpr std::size_t kMstopWordCount = 3;
constexpr std::size_t kLimitWordCount = 4;

using Params = ModuleSafetyParameters;

// A value element of the file and the record member it fills.
struct ValueElement {
  const char* name;
  // Selects which of the three member pointers below is used: code for the two word kinds, angle
  // for kAngle, limit for kLimit. The other two are null and must not be dereferenced.
  enum Kind { kMstopWord, kLimitWord, kAngle, kLimit } kind;
  std::optional<int32_t> Params::*code;
  std::optional<double> Params::*angle;
  std::optional<float> Params::*limit;
};

// Sized for the largest section, position. Smaller sections leave the remaining array elements
// zeroed with null names, so loops must stop at Section::count.
constexpr std::size_t kMaxValuesPerSection = 3;

// Rules and values describe the same elements, once for the schema check and once for reading and
// writing. An element added to one needs its twin in the other and a higher count.
struct Section {
  const char* name;
  ChildRule rules[kMaxValuesPerSection];
  ValueElement values[kMaxValuesPerSection];
  std::size_t count;
};

// Sections and their value elements in file order. Every element, section
// or value, must occur exactly once where it occurs at all.
const Section kSections[] = {
    {"mstop",
     {{"strategy", '1'}},
     {{"strategy", ValueElement::kMstopWord, &Params::mstopStrategy, nullptr, nullptr}},
     1},
    {"position",
     {{"limit_strategy", '1'}, {"min_limit", '1'}, {"max_limit", '1'}},
     {{"limit_strategy", ValueElement::kLimitWord, &Params::limitStrategy, nullptr, nullptr},
      {"min_limit", ValueElement::kAngle, nullptr, &Params::positionMin, nullptr},
      {"max_limit", ValueElement::kAngle, nullptr, &Params::positionMax, nullptr}},
     3},
    {"velocity",
     {{"min_limit", '1'}, {"max_limit", '1'}},
     {{"min_limit", ValueElement::kLimit, nullptr, nullptr, &Params::velocityMin},
      {"max_limit", ValueElement::kLimit, nullptr, nullptr, &Params::velocityMax}},
     2},
    {"effort",
     {{"min_limit", '1'}, {"max_limit", '1'}},
     {{"min_limit", ValueElement::kLimit, nullptr, nullptr, &Params::effortMin},
      {"max_limit", ValueElement::kLimit, nullptr, nullptr, &Params::effortMax}},
     2},
};

// Must name every section of kSections, since buildDocument writes them all and an unlisted one
// would be rejected on reading as an invalid element name.
const ChildRule kRootRules[] = {{"mstop", '1'}, {"position", '1'}, {"velocity", '1'}, {"effort", '1'}};

const char* occurrenceText(char occurrence) {
  switch (occurrence) {
    case '1':
      return "expected exactly 1 instance";
    case '?':
      return "expected 0 or 1 instances";
    case '+':
      return "expected 1 or more instances";
    default:
      return "node not valid in this context";
  }
}

// checkChildren calls this for a child it has found, so count is at least 1 there. A '0' rule
// therefore always fails, and '?' fails from the second instance on.
bool occurrenceFits(char occurrence, std::size_t count) {
  switch (occurrence) {
    case '1':
      return count == 1;
    case '?':
      return count <= 1;
    case '+':
      return count >= 1;
    default:
      return count == 0;
  }
}

// A strategy entry: its file code, "absent" for the placeholder a writer
// leaves for a module without the value, or an error.
std::optional<int32_t> strategyCode(const std::string& entry, std::size_t wordCount, const char* error) {
  // The index of the matching word is the file code, and the comparison is case-sensitive:
  // "motor_hold" gives 2.
  for (std::size_t code = 0; code < wordCount; ++code) {
    if (entry == kStrategyWords[code]) {
      return static_cast<int32_t>(code);
    }
  }
  if (entry == kAbsentEntry) {
    return std::nullopt;
  }
  throw XmlParseException(error);
}

// A limit entry: the number at its start in the "C" locale (0 when there is
// none), rounded to float; NaN reads as "absent".
std::optional<float> limitValue(const std::string& entry) {
  // Rounding comes before the NaN test and keeps NaN as it is. An entry of 1e39 lies beyond the
  // float range and becomes infinity, which counts as a present value.
  const float value = roundToFloat(util::strtodC(entry.c_str()));
  if (std::isnan(value)) {
    return std::nullopt;
  }
  return value;
}

void readValue(pugi::xml_node element, const ValueElement& value, std::vector<Params>& records) {
  // A missing element leaves its member absent in all records and has no say in their number.
  if (!element) {
    return;
  }
  const std::vector<std::string> entries = util::splitAny(element.text().get(), kListDelimiters);
  // May resize the records: if the first non-empty list has three entries, three records are
  // created, and a later list of two entries throws.
  switch (fitList(records, entries.size())) {
    case ListFit::kEmpty:
      return;
    case ListFit::kCountMismatch:
      throw XmlParseException("invalid number of values parsed");
    case ListFit::kFits:
      break;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // In the accesses below, the dot binds tighter than .*, so record.*value.code means
    // record.*(value.code).
    Params& record = records[i];
    switch (value.kind) {
      case ValueElement::kMstopWord:
        record.*value.code = strategyCode(entries[i], kMstopWordCount, "invalid strategy type");
        break;
      case ValueElement::kLimitWord:
        record.*value.code = strategyCode(entries[i], kLimitWordCount, "invalid limit strategy type");
        break;
      case ValueElement::kAngle: {
        // Angles pass through float as well, although the member is a double: 0.1 in the file
        // arrives as about 0.1000000015.
        const std::optional<float> limit = limitValue(entries[i]);
        record.*value.angle = limit ? std::optional<double>(*limit) : std::nullopt;
        break;
      }
      case ValueElement::kLimit:
        record.*value.limit = limitValue(entries[i]);
        break;
    }
  }
}

std::optional<std::vector<Params>> readDocument(const pugi::xml_document& document, std::string& error) {
  // Without the expected root this is a null handle. Its attribute lookup gives null too, so a
  // wrong root is reported as a missing version attribute.
  const pugi::xml_node root = document.child(kRootName);
  const pugi::xml_attribute version = root.attribute(kVersionName);
  if (!version) {
    error = "no version attribute was provided";
    return std::nullopt;
  }
  if (std::string_view(version.value()) != kVersion) {
    error = "invalid value for attribute version";
    return std::nullopt;
  }
  std::vector<Params> records;
  try {
    // Unknown sections are refused before any value is read.
    checkChildren(root, kRootRules, sizeof kRootRules / sizeof kRootRules[0]);
    // Sections are visited in table order, whatever their order in the document, so the table
    // decides which list sets the number of records.
    for (const Section& section : kSections) {
      const pugi::xml_node element = root.child(section.name);
      if (!element) {
        continue;
      }
      checkChildren(element, section.rules, section.count);
      for (std::size_t v = 0; v < section.count; ++v) {
        readValue(element.child(section.values[v].name), section.values[v], records);
      }
    }
  } catch (const XmlParseException& e) {
    // This handler has to come before the std::exception one, its base class, or ordinary document
    // errors would also be printed to stderr. Records filled before the throw are discarded.
    error = e.what();
    return std::nullopt;
  } catch (const std::exception& e) {
    error = e.what();
    platform::writeStderrLine(std::string("Caught unexpected exception: ") + e.what());
    return std::nullopt;
  }
  return records;
}

std::optional<std::string> formatValue(const Params& record, const ValueElement& value) {
  switch (value.kind) {
    case ValueElement::kMstopWord:
    case ValueElement::kLimitWord: {
      const std::optional<int32_t>& code = record.*value.code;
      if (!code) {
        return std::nullopt;
      }
      const std::size_t words = value.kind == ValueElement::kMstopWord ? kMstopWordCount : kLimitWordCount;
      // A code without a word is written as "disabled": motion stop code 3 is not below 3, so
      // index 0 is used.
      const bool known = *code >= 0 && static_cast<std::size_t>(*code) < words;
      return std::string(kStrategyWords[known ? *code : 0]);
    }
    case ValueElement::kAngle: {
      const std::optional<double>& angle = record.*value.angle;
      return angle ? std::optional<std::string>(formatFixed(*angle)) : std::nullopt;
    }
    case ValueElement::kLimit: {
      const std::optional<float>& limit = record.*value.limit;
      return limit ? std::optional<std::string>(formatFixed(static_cast<double>(*limit))) : std::nullopt;
    }
  }
  return std::nullopt;
}

// Sections are appended even when no module has a value for them, leaving an empty element that
// the reader accepts.
pugi::xml_document buildDocument(const std::vector<Params>& modules) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(kRootName);
  root.append_attribute(kVersionName).set_value(kVersion);
  for (const Section& section : kSections) {
    pugi::xml_node element = root.append_child(section.name);
    for (std::size_t v = 0; v < section.count; ++v) {
      std::vector<std::optional<std::string>> entries;
      entries.reserve(modules.size());
      // Absent values are pushed too, to keep positions aligned. Velocity minimums of -1.5, none
      // and 2 become "-1.500000 nan 2.000000".
      for (const Params& module : modules) {
        entries.push_back(formatValue(module, section.values[v]));
      }
      const std::string text = joinEntries(entries);
      // With no value in any module the element is left out, which reads back as absent.
      if (!text.empty()) {
        element.append_child(section.values[v].name).text().set(text.c_str());
      }
    }
  }
  return document;
}

}  // namespace

XmlParseException::XmlParseException(const std::string& node, const std::string& message)
    : std::invalid_argument("node: '" + node + "' message: " + message) {}

XmlParseException::XmlParseException(const std::string& message) : std::invalid_argument(message) {}

void checkChildren(pugi::xml_node element, const ChildRule* rules, std::size_t ruleCount) {
  for (const pugi::xml_node child : element.children()) {
    const std::string_view name = child.name();
    const ChildRule* rule = nullptr;
    for (std::size_t r = 0; r < ruleCount && rule == nullptr; ++r) {
      // Text nodes have an empty name, match no rule and so end in the error below.
      if (name == rules[r].name) {
        rule = &rules[r];
      }
    }
    if (rule == nullptr) {
      throw XmlParseException(std::string(name), "invalid element name");
    }
    // Counts all siblings of this name, the child itself included, so a duplicate is already
    // reported at its first instance.
    std::size_t count = 0;
    for (const pugi::xml_node same : element.children(rule->name)) {
      (void)same;
      ++count;
    }
    if (!occurrenceFits(rule->occurrence, count)) {
      throw XmlParseException(std::string(name), occurrenceText(rule->occurrence));
    }
  }
}

std::optional<std::vector<ModuleSafetyParameters>> parseSafety(std::string_view text, std::string& error) {
  pugi::xml_document document;
  const pugi::xml_parse_result loaded = util::loadXmlBuffer(text, document);
  if (!loaded) {
    error = loaded.description();
    return std::nullopt;
  }
  return readDocument(document, error);
}

std::optional<std::vector<ModuleSafetyParameters>> readSafetyFile(const char* path, std::string& error) {
  pugi::xml_document document;
  const pugi::xml_parse_result loaded = util::loadXmlFile(path, document);
  if (!loaded) {
    error = loaded.description();
    return std::nullopt;
  }
  return readDocument(document, error);
}

// An empty list still gives a document here, with the root and its empty sections, unlike
// writeSafetyFile, which then creates no file.
std::string formatSafety(const std::vector<ModuleSafetyParameters>& modules) {
  return util::formatXml(buildDocument(modules), "  ");
}

bool writeSafetyFile(const std::vector<ModuleSafetyParameters>& modules, const char* path) {
  if (modules.empty()) {
    return true;
  }
  return util::saveXmlFile(buildDocument(modules), "  ", path);
}

namespace {
// Needs no definition, as it serves purely as a type argument that sets this string apart from
// other thread-local strings.
struct SafetyLastErrorTag;
}  // namespace

std::string& safetyLastError() {
  return platform::threadLocalObject<std::string, SafetyLastErrorTag>();
}

}  // namespace kemo::gains
