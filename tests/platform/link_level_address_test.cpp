/*
 * Checks how a hardware address is taken out of link-level records, using records built in memory
 * instead of the host's interfaces. makeRecord lays out the bytes, and view pairs them with
 * lengths the test chooses, so a record can claim more or less than it holds. The first test
 * passes single records to macFromLinkLevelRecord; the second puts views into a list and lets
 * findLinkLevelMac pick one by name. Both prefill the output with kUntouched to show that a failed
 * call leaves it alone.
 */
#include "platform/posix/link_level_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kemo::platform;

namespace {

// A link-level record as the system lays it out: name bytes, then address
// bytes, possibly followed by padding.
struct SyntheticRecord {
  std::vector<uint8_t> data;
  // The view borrows data without copying, so this object must outlive it and data must not be
  // resized meanwhile. Both lengths are narrowed to eight bits, so one above 255 would wrap;
  // dataSize stays the real byte count.
  LinkLevelRecord view(size_t declaredAddressLength, size_t nameLength) const {
    LinkLevelRecord record;
    record.nameLength = static_cast<uint8_t>(nameLength);
    record.addressLength = static_cast<uint8_t>(declaredAddressLength);
    record.data = data.data();
    record.dataSize = data.size();
    return record;
  }
};

SyntheticRecord makeRecord(const std::string& name, const std::vector<uint8_t>& address, size_t padding = 0) {
  SyntheticRecord record;
  record.data.assign(name.begin(), name.end());
  record.data.insert(record.data.end(), address.begin(), address.end());
  record.data.resize(record.data.size() + padding, 0);
  return record;
}

// Differs from every address used below, so even a partial write shows in the comparison.
const KemoMacAddress kUntouched = {{0xee, 0xee, 0xee, 0xee, 0xee, 0xee}};
const std::vector<uint8_t> kEthernet = {0x00, 0x1b, 0x63, 0x84, 0x45, 0xe6};

bool sameMac(const KemoMacAddress& a, const KemoMacAddress& b) { return std::memcmp(a.bytes, b.bytes, 6) == 0; }

TEST(LinkLevelRecord, AcceptsOnlyWholeSixByteAddresses) {
  struct Case {
    const char* what;
    SyntheticRecord record;
    size_t declaredAddressLength;
    size_t declaredNameLength;
    bool accepted;
  };
  // In the loopback row eight zero bytes follow the name, so only the declared length of 0 rules
  // an address out. In the short record 3 + 3 = 6 bytes exist while the lengths claim 3 + 6 = 9.
  const Case cases[] = {
      {"ethernet after the name", makeRecord("en0", kEthernet, 2), 6, 3, true},
      {"ethernet, record ends with the address", makeRecord("en0", kEthernet), 6, 3, true},
      {"no name bytes", makeRecord("", kEthernet), 6, 0, true},
      {"loopback: no address bytes", makeRecord("lo0", {}, 8), 0, 3, false},
      {"short address", makeRecord("gif0", {1, 2, 3, 4}), 4, 4, false},
      {"long address (e.g. firewire)", makeRecord("fw0", {1, 2, 3, 4, 5, 6, 7, 8}), 8, 3, false},
      {"record shorter than its lengths claim", makeRecord("en0", {1, 2, 3}), 6, 3, false},
      {"name length beyond the record", makeRecord("en0", kEthernet), 6, 200, false},
  };
  for (const Case& c : cases) {
    KemoMacAddress mac = kUntouched;
    EXPECT_EQ(macFromLinkLevelRecord(c.record.view(c.declaredAddressLength, c.declaredNameLength), &mac), c.accepted)
        << c.what;
    if (c.accepted) {
      // Every accepted row is built from kEthernet; one with another address would need its own
      // expected value.
      EXPECT_EQ(std::vector<uint8_t>(mac.bytes, mac.bytes + 6), kEthernet) << c.what;
    } else {
      EXPECT_TRUE(sameMac(mac, kUntouched)) << c.what;
    }
  }
  KemoMacAddress mac = kUntouched;
  EXPECT_FALSE(macFromLinkLevelRecord(LinkLevelRecord{}, &mac));
  // The temporary record lives until the end of the full expression, so the view is still valid
  // during the call.
  EXPECT_FALSE(macFromLinkLevelRecord(makeRecord("en0", kEthernet).view(6, 3), nullptr));
}

TEST(LinkLevelSearch, SkipsRecordsWithoutAnEthernetAddressAndKeepsLooking) {
  const SyntheticRecord loopback = makeRecord("lo0", {}, 8);
  const SyntheticRecord bridgeEmpty = makeRecord("bridge0", {}, 4);
  const SyntheticRecord bridge = makeRecord("bridge0", {0x02, 0, 0, 0, 0, 0x07});
  const SyntheticRecord en0 = makeRecord("en0", kEthernet);

  // The entries hold views into the four records above, which must stay alive and unchanged until
  // the last search.
  std::vector<LinkLevelEntry> entries;
  entries.push_back({"lo0", true, loopback.view(0, 3)});
  entries.push_back({"en0", false, {}});  // its IPv4 entry
  entries.push_back({nullptr, true, en0.view(6, 3)});
  // Two entries share this name and the first has no address, so a search that stopped at the
  // first match would fail.
  entries.push_back({"bridge0", true, bridgeEmpty.view(0, 7)});
  entries.push_back({"bridge0", true, bridge.view(6, 7)});
  entries.push_back({"en0", true, en0.view(6, 3)});

  struct Case {
    const char* name;
    bool found;
    std::vector<uint8_t> mac;
  };
  const Case cases[] = {
      {"en0", true, kEthernet},
      {"bridge0", true, {0x02, 0, 0, 0, 0, 0x07}},
      {"lo0", false, {}},      // a loopback never gives an all-zero host address
      {"utun3", false, {}},    // no entry at all
      {"en", false, {}},       // names compare whole
  };
  for (const Case& c : cases) {
    KemoMacAddress mac = kUntouched;
    EXPECT_EQ(findLinkLevelMac(entries, c.name, &mac), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(std::vector<uint8_t>(mac.bytes, mac.bytes + 6), c.mac) << c.name;
    } else {
      EXPECT_TRUE(sameMac(mac, kUntouched)) << c.name;
    }
  }
  KemoMacAddress mac = kUntouched;
  EXPECT_FALSE(findLinkLevelMac(entries, nullptr, &mac));
  EXPECT_FALSE(findLinkLevelMac({}, "en0", &mac));
}

}  // namespace
