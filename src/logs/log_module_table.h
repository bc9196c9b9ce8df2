#pragma once
// The modules a log file covers, in group order, and the lookup from a
// record's (IPv4, module address) back to the module's index. The writer
// fills it from the group's module list, the reader from the file header.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kemo::logs {

// One module of a group as the network knows it.
struct LogModuleAddress {
  std::string ipv4;  // dotted decimal text
  uint32_t address;  // the module's 14-bit address
};

// One table entry; `reserved` is what the file carries beside the address
// (0 for tables made from a group).
struct LogModuleEntry {
  uint32_t reserved;
  uint32_t ipv4;
  uint32_t address;
};

// The IPv4 number of dotted-decimal text (first number most significant),
// accepting exactly what inet_pton accepts for AF_INET: four decimal numbers
// 0-255 without leading zeros, separated by dots. 0 for anything else.
uint32_t ipv4Number(const std::string& text);

class LogModuleTable {
 public:
  // Replaces the table with one entry per module, in order. False (and an
  // empty table) for an empty list.
  bool assignFromModules(const std::vector<LogModuleAddress>& modules);

  // Replaces the table with the `count` entries of a file header's module
  // table at `bytes` (count * 8 bytes, big-endian).
  void assignFromHeader(const uint8_t* bytes, std::size_t count);

  // The module index of a record's key, or -1 when no module has it. A
  // group may list one module more than once (its copies share the key):
  // the key then gives its first module, and nextCopy leads on to the
  // others.
  long indexOf(uint32_t ipv4, uint32_t address) const;

  // The module after `index` with the same key, in table order and from
  // the last round to the first; `index` itself for a key listed once.
  std::size_t nextCopy(std::size_t index) const { return nextCopy_[index]; }

  std::size_t size() const { return entries_.size(); }
  const LogModuleEntry& entry(std::size_t index) const { return entries_[index]; }

 private:
  struct Copies {
    std::size_t first;
    std::size_t last;
  };

  void add(const LogModuleEntry& entry);
  static uint64_t key(uint32_t ipv4, uint32_t address) { return (uint64_t{ipv4} << 32) | address; }

  std::unordered_map<uint64_t, Copies> copiesByKey_;
  std::vector<LogModuleEntry> entries_;
  std::vector<std::size_t> nextCopy_;
};

}  // namespace kemo::logs
