#pragma once
// The one way the library loads and saves its XML documents (gains and
// safety-parameter files, robot descriptions and the files they include):
// pugixml's default parse options and automatic encoding detection, files
// read whole through the safe file reader and written through the safe
// writer.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace kemo::util {

// Parses `bytes` (no terminating NUL needed; not kept after the call).
pugi::xml_parse_result loadXmlBuffer(std::string_view bytes, pugi::xml_document& document);

// Loads the file at `path`: regular files only, at most kMaxInputFileBytes
// (util/safe_file.h), never blocking. A path that cannot be opened reports
// pugixml's status_file_not_found; anything else that stops the read
// (directory, FIFO, device, oversized or unreadable file) status_io_error;
// memory running out status_out_of_memory. The narrow form hands the path's
// bytes to the system unchanged (paths callers give); the path form opens the
// system's own form of the name (wide characters on Windows), for paths built
// from other paths.
pugi::xml_parse_result loadXmlFile(const char* path, pugi::xml_document& document);
pugi::xml_parse_result loadXmlFile(const std::filesystem::path& path, pugi::xml_document& document);

// The document in pugixml's indented format (UTF-8, XML declaration first,
// line feeds) with `indent` per nesting level.
std::string formatXml(const pugi::xml_document& document, const char* indent);

// Writes formatXml to `path` through the safe writer: false when the path
// names anything but a regular file or nothing (refused without waiting),
// or the file cannot be created or written completely.
bool saveXmlFile(const pugi::xml_document& document, const char* indent, const char* path);

}  // namespace kemo::util
