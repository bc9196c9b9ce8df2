/*
 * Builds a group's module list from either source and indexes it by IPv4 number and module
 * address. Both assign methods empty all three containers, then add entries in the order given, so
 * an entry's position is its module index. A lookup yields a key's first index, and the ring of
 * copies leads on from there.
 */
#include "logs/log_module_table.h"

#include "logs/log_format.h"

namespace kemo::logs {

uint32_t ipv4Number(const std::string& text) {
  uint32_t number = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return 0;
      ++pos;
    }
    const std::size_t start = pos;
    uint32_t value = 0;
    // Stopping after three digits keeps the value at 999 or less; a fourth digit then fails the
    // next dot test or the final length test.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
      ++pos;
    }
    const std::size_t digits = pos - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return 0;
    number = (number << 8) | value;
  }
  return pos == text.size() ? number : 0;
}

bool LogModuleTable::assignFromModules(const std::vector<LogModuleAddress>& modules) {
  copiesByKey_.clear();
  entries_.clear();
  nextCopy_.clear();
  if (modules.empty()) {
    return false;
  }
  entries_.reserve(modules.size());
  for (const auto& module : modules) {
    // Text that does not parse gets number 0 but keeps its entry, so later indices do not shift.
    add({0, ipv4Number(module.ipv4), module.address});
  }
  return true;
}

void LogModuleTable::assignFromHeader(const uint8_t* bytes, std::size_t count) {
  copiesByKey_.clear();
  entries_.clear();
  nextCopy_.clear();
  entries_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes + i * kModuleEntrySize;
    add({getU16(entry + 2), getU32(entry + 4), getU16(entry)});
  }
}

long LogModuleTable::indexOf(uint32_t ipv4, uint32_t address) const {
  const auto found = copiesByKey_.find(key(ipv4, address));
  return found == copiesByKey_.end() ? -1 : static_cast<long>(found->second.first);
}

void LogModuleTable::add(const LogModuleEntry& entry) {
  const std::size_t index = entries_.size();
  entries_.push_back(entry);
  const auto [found, isNew] = copiesByKey_.try_emplace(key(entry.ipv4, entry.address), Copies{index, index});
  // The copies of a key form a ring in table order; a new copy joins it last.
  nextCopy_.push_back(found->second.first);
  // With copies at 0 and 2, adding 5 points 5 to 0, then 2 to 5.
  if (!isNew) {
    nextCopy_[found->second.last] = index;
    found->second.last = index;
  }
}

}  // namespace kemo::logs
