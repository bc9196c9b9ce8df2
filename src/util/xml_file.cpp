/*
 * Loads and saves XML documents with pugixml, leaving file access to the safe file helpers. Both
 * loadXmlFile forms share one template that reads the whole file, parses it through loadXmlBuffer
 * and turns a failed read into a pugixml status, so callers check one result type. Saving formats
 * the full text in memory before the path is touched.
 */
#include "util/xml_file.h"

#include <new>

#include "util/safe_file.h"

namespace kemo::util {

namespace {

// Appends, because pugixml may deliver one document in several chunks. Holds a reference: the
// string must outlive the writer.
class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  std::string& out_;
};

pugi::xml_parse_result resultWithStatus(pugi::xml_parse_status status) {
  pugi::xml_parse_result result;
  result.status = status;
  return result;
}

// Path stays a template parameter so that each form reaches its own readRegularFile overload
// without converting the name.
template <class Path>
pugi::xml_parse_result loadFile(const Path& path, pugi::xml_document& document) {
  std::string bytes;
  FileReadStatus status;
  try {
    status = readRegularFile(path, bytes);
  } catch (const std::bad_alloc&) {
    return resultWithStatus(pugi::status_out_of_memory);
  }
  switch (status) {
    case FileReadStatus::kOk:
      // `bytes` may go away on return: load_buffer parses a copy of its own.
      return loadXmlBuffer(bytes, document);
    case FileReadStatus::kCannotOpen:
      return resultWithStatus(pugi::status_file_not_found);
    case FileReadStatus::kNotRegular:
    case FileReadStatus::kTooLarge:
    case FileReadStatus::kReadError:
      break;
  }
  return resultWithStatus(pugi::status_io_error);
}

}  // namespace

pugi::xml_parse_result loadXmlBuffer(std::string_view bytes, pugi::xml_document& document) {
  return document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
}

pugi::xml_parse_result loadXmlFile(const char* path, pugi::xml_document& document) {
  return loadFile(path, document);
}

pugi::xml_parse_result loadXmlFile(const std::filesystem::path& path, pugi::xml_document& document) {
  return loadFile(path, document);
}

std::string formatXml(const pugi::xml_document& document, const char* indent) {
  std::string text;
  StringWriter writer(text);
  document.save(writer, indent, pugi::format_default, pugi::encoding_auto);
  return text;
}

bool saveXmlFile(const pugi::xml_document& document, const char* indent, const char* path) {
  return writeWholeFile(path, formatXml(document, indent));
}

}  // namespace kemo::util
