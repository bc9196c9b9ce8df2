/*
 * Moves XML documents between files and memory and formats numbers as text for the C locale.
 * Loading reads a file into a string and parses that; saving formats the document into a string
 * and writes it out in one call. Read failures come back as pugixml parse statuses, so a caller
 * checks one result type for both reading and parsing.
 */
#include "gains/xml_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>

#include "platform/c_locale_number.h"
#include "platform/compiler.h"
#include "util/safe_file.h"

namespace kemo::gains {

namespace {

class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  // Held by reference: the string must outlive the writer.
  std::string& out_;
};

pugi::xml_parse_result resultWithStatus(pugi::xml_parse_status status) {
  pugi::xml_parse_result result;
  result.status = status;
  return result;
}

}  // namespace

pugi::xml_parse_result loadXmlBytes(std::string_view bytes, pugi::xml_document& document) {
  // pugixml parses a copy of its own, so the bytes may be freed once this returns.
  return document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
}

pugi::xml_parse_result loadXmlFile(const char* path, pugi::xml_document& document) {
  std::string bytes;
  util::FileReadStatus status;
  try {
    status = util::readRegularFile(path, bytes);
  } catch (const std::bad_alloc&) {
    return resultWithStatus(pugi::status_out_of_memory);
  }
  switch (status) {
    case util::FileReadStatus::kOk:
      return loadXmlBytes(bytes, document);
    case util::FileReadStatus::kCannotOpen:
      return resultWithStatus(pugi::status_file_not_found);
    case util::FileReadStatus::kNotRegular:
    // These share the general I/O status after the switch.
    case util::FileReadStatus::kTooLarge:
    case util::FileReadStatus::kReadError:
      break;
  }
  return resultWithStatus(pugi::status_io_error);
}

std::string formatXml(const pugi::xml_document& document, const char* indent) {
  std::string text;
  StringWriter writer(text);
  document.save(writer, indent, pugi::format_default, pugi::encoding_auto);
  return text;
}

bool writeXmlFile(const pugi::xml_document& document, const char* indent, const char* path) {
  // The text is complete before the write begins, so running out of memory while formatting leaves
  // the file untouched.
  return util::writeWholeFile(path, formatXml(document, indent));
}

std::string formatFixed(double value) {
  constexpr int kDecimals = 6;
#if KEMO_HAS_FLOAT_TO_CHARS
  // Room for the longest "%f" form: 309 integer digits, sign, point, six decimals.
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, kDecimals);
  if (result.ec != std::errc()) {
    return std::string(kAbsentEntry);
  }
  // to_chars adds no terminating null, so the end pointer sets the length: 0.1 gives "0.100000".
  return std::string(buffer, result.ptr);
#else
  std::string text = platform::printFixedCLocale(value, kDecimals);
  return text.empty() ? std::string(kAbsentEntry) : text;
#endif
}

std::string joinEntries(const std::vector<std::optional<std::string>>& entries) {
  bool any = false;
  for (const auto& entry : entries) {
    any = any || entry.has_value();
  }
  std::string text;
  // With no entry present the result is empty; otherwise each absent one keeps its place through
  // kAbsentEntry, so positions still match the indices.
  if (!any) {
    return text;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) {
      text += ' ';
    }
    text += entries[i] ? std::string_view(*entries[i]) : kAbsentEntry;
  }
  return text;
}

float roundToFloat(double value) noexcept {
  // FLT_MAX plus half its last unit: from here on, rounding to nearest gives
  // infinity (the tie goes to infinity, FLT_MAX's last bit being odd).
  constexpr double kFloatOverflow = 0x1.ffffffp127;
  if (std::isnan(value)) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  // Decided before the cast, whose result is undefined beyond float's range: 1e39 becomes
  // infinity, while 3.4028235e38, just above FLT_MAX, still rounds down to it.
  if (std::fabs(value) >= kFloatOverflow) {
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

}  // namespace kemo::gains
