// The C face of discovery: lookup handles, entry-list snapshots, group
// creation and the library clean-up.
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api_guard.h"
#include "discovery/group_creation.h"
#include "discovery/lookup.h"
#include "discovery/lookup_entry_list.h"
#include "discovery/protocol_library.h"
#include "kemo.h"
#include "util/copy_string_out.h"
#include "util/handle_cast.h"

namespace {

using kemo::discovery::fromHandle;
using kemo::discovery::Lookup;
using kemo::discovery::LookupEntryList;
using kemo::discovery::LookupEntryRecord;
using kemo::discovery::toHandle;

// The lookup handle: a box, so that a reset can swap the discovery inside
// while the caller's handle stays the same.
struct LookupBox {
  // The box is the only owner, so deleting it ends the discovery too. An empty pointer is treated
  // by lookupOf just like a null handle.
  std::unique_ptr<Lookup> lookup;
};

KEMO_HANDLE_CASTS(KemoLookupPtr, LookupBox)

// The discovery inside a lookup handle, or null.
Lookup* lookupOf(KemoLookupPtr handle) { return handle == nullptr ? nullptr : fromHandle(handle)->lookup.get(); }

// Builds the set from a C array: null elements are skipped and repeats collapse, so "a", null, "a"
// with a count of 3 gives one entry. A null array gives an empty set whatever the count.
std::set<std::string> addressSet(const char* const* addresses, size_t count) {
  std::set<std::string> set;
  if (addresses == nullptr) return set;
  for (size_t i = 0; i < count; ++i) {
    if (addresses[i] != nullptr) set.emplace(addresses[i]);
  }
  return set;
}

std::unique_ptr<Lookup> startLookup(const char* const* addresses, size_t count) {
  // The version check comes first, so if it throws no discovery has been started. Creation and
  // reset both come through here and share this order.
  kemo::discovery::verifyProtocolLibraryVersion();
  return Lookup::create(addressSet(addresses, count));
}

// Record `index` of the list, or null when it is out of range.
const LookupEntryRecord* recordAt(KemoLookupEntryListPtr handle, size_t index) {
  // A null list and an index past the end give the same null, which the readers below report as
  // one status. With three records, index 2 is the last one found.
  if (handle == nullptr) return nullptr;
  const auto& records = fromHandle(handle)->records;
  return index < records.size() ? &records[index] : nullptr;
}

// Shared by the exports that copy out a fixed-size value. `read` picks the field, and `out` is
// written only once a record has been found.
template <typename Out, typename Read>
KemoStatusCode readRecord(KemoLookupEntryListPtr list, size_t index, Out* out, Read read) {
  // The null output is tested first, so it gives the invalid-argument status even when the index
  // is out of range as well.
  if (out == nullptr) return KemoStatusInvalidArgument;
  const LookupEntryRecord* record = recordAt(list, index);
  if (record == nullptr) return KemoStatusArgumentOutOfRange;
  *out = read(*record);
  return KemoStatusSuccess;
}

template <typename Text>
KemoStatusCode readText(KemoLookupEntryListPtr list, size_t index, char* buffer, size_t* length, Text text) {
  // Here the record is looked up first, so a bad index is reported before `buffer` and `length`
  // are looked at by copyStringOut.
  const LookupEntryRecord* record = recordAt(list, index);
  if (record == nullptr) return KemoStatusArgumentOutOfRange;
  // `text` returns a string by value; that temporary lives until copyStringOut has returned, which
  // is long enough for the copy.
  return kemo::util::copyStringOut(buffer, length, text(*record));
}

// Runs a group creation when the handle holds a discovery.
template <typename Create>
KemoGroupPtr createGroup(KemoLookupPtr handle, Create create) {
  Lookup* lookup = lookupOf(handle);
  // Covers both a null handle and a box without a discovery, so the `create` functions can take a
  // reference and need no check of their own.
  if (lookup == nullptr) return nullptr;
  // The group leaves its C++ owner and becomes the caller's, to be given back through
  // kemoGroupRelease.
  return kemo::groups::toHandle(create(*lookup).release());
}

// Copies `count` C strings; false when the array or an element is null.
bool copyTexts(const char* const* texts, size_t count, std::vector<std::string>* out) {
  // A null array is refused even for a count of 0, unlike in addressSet, where it means no
  // addresses.
  if (texts == nullptr) return false;
  for (size_t i = 0; i < count; ++i) {
    // One null element refuses the whole list, since dropping it would shift the later texts
    // against their partners. `out` may then be partly filled, and the caller discards it.
    if (texts[i] == nullptr) return false;
    out->emplace_back(texts[i]);
  }
  return true;
}

}  // namespace

extern "C" {

KEMO_API KemoLookupPtr kemoLookupCreate(const char* const* addresses, size_t count) {
  return kemo::api::guard([&] {
    // The box stays in a unique_ptr until the discovery has been started, so a throw in
    // startLookup frees it and the caller gets null.
    auto box = std::make_unique<LookupBox>();
    box->lookup = startLookup(addresses, count);
    return toHandle(box.release());
  });
}

KEMO_API void kemoLookupReset(KemoLookupPtr lookup, const char* const* addresses, size_t count) {
  kemo::api::guard([&] {
    if (lookup == nullptr) return;
    // The new discovery runs before the old one stops, so that no moment
    // passes without one.
    std::unique_ptr<Lookup> next = startLookup(addresses, count);
    // If starting the new discovery threw, this line is not reached and the old one keeps running
    // in the box. After the swap `next` holds the old one.
    fromHandle(lookup)->lookup.swap(next);
    next.reset();  // the previous discovery
  });
}

KEMO_API void kemoLookupRelease(KemoLookupPtr lookup) {
  // Deleting the box also destroys the discovery it owns.
  kemo::api::guard([&] { delete fromHandle(lookup); });
}

KEMO_API int kemoLookupIsValid(KemoLookupPtr lookup) {
  return kemo::api::guard([&] { return lookupOf(lookup) != nullptr ? 1 : 0; });
}

KEMO_API double kemoLookupGetLookupFrequencyHz(KemoLookupPtr lookup) {
  return kemo::api::guard([&] {
    const Lookup* discovery = lookupOf(lookup);
    // 0.0 stands for no discovery, and is also what an exception gives.
    return discovery != nullptr ? discovery->getLookupFrequency() : 0.0;
  });
}

KEMO_API KemoStatusCode kemoLookupSetLookupFrequencyHz(KemoLookupPtr lookup, double frequency) {
  return kemo::api::guard([&] {
    // The frequency is judged before the handle, so NaN, infinity or -1 gives the invalid-argument
    // status even with a null handle. 0 passes.
    if (!std::isfinite(frequency) || frequency < 0.0) return KemoStatusInvalidArgument;
    Lookup* discovery = lookupOf(lookup);
    // A usable frequency with no discovery to receive it is a failure rather than a bad argument.
    if (discovery == nullptr) return KemoStatusFailure;
    discovery->setLookupFrequency(frequency);
    return KemoStatusSuccess;
  });
}

KEMO_API KemoLookupEntryListPtr kemoCreateLookupEntryList(KemoLookupPtr lookup) {
  return kemo::api::guard([&] {
    // lookupOf may give null here, and it is passed on to snapshotEntries without a check. The
    // list is a separate object with its own release, and the entry getters read its records
    // without asking the lookup again.
    return toHandle(new LookupEntryList(kemo::discovery::snapshotEntries(lookupOf(lookup))));
  });
}

KEMO_API size_t kemoLookupEntryListGetSize(KemoLookupEntryListPtr list) {
  // A null list counts as empty, so a loop over the entries simply does not run.
  return kemo::api::guard([&] { return list == nullptr ? size_t{0} : fromHandle(list)->records.size(); });
}

KEMO_API KemoStatusCode kemoLookupEntryListGetName(KemoLookupEntryListPtr list, size_t index, char* buffer,
                                                   size_t* length) {
  return kemo::api::guard(
      [&] { return readText(list, index, buffer, length, [](const LookupEntryRecord& r) { return r.name; }); });
}

KEMO_API KemoStatusCode kemoLookupEntryListGetFamily(KemoLookupEntryListPtr list, size_t index, char* buffer,
                                                     size_t* length) {
  return kemo::api::guard(
      [&] { return readText(list, index, buffer, length, [](const LookupEntryRecord& r) { return r.family; }); });
}

KEMO_API KemoStatusCode kemoLookupEntryListGetMacAddress(KemoLookupEntryListPtr list, size_t index,
                                                         KemoMacAddress* mac) {
  // The address is copied into the caller's variable, so it stays usable after the list is
  // released.
  return kemo::api::guard([&] { return readRecord(list, index, mac, [](const LookupEntryRecord& r) { return r.mac; }); });
}

KEMO_API KemoStatusCode kemoLookupEntryListGetIpAddress(KemoLookupEntryListPtr list, size_t index,
                                                        uint32_t* ip_address) {
  // The number is handed over as the record stores it, with no change of byte order here.
  return kemo::api::guard(
      [&] { return readRecord(list, index, ip_address, [](const LookupEntryRecord& r) { return r.ipv4; }); });
}

KEMO_API KemoStatusCode kemoLookupEntryListGetIsStale(KemoLookupEntryListPtr list, size_t index, int32_t* is_stale) {
  return kemo::api::guard([&] {
    // The flag is turned into exactly 1 or 0, giving C callers a fixed-width integer instead of a
    // C++ bool.
    return readRecord(list, index, is_stale, [](const LookupEntryRecord& r) { return int32_t{r.stale ? 1 : 0}; });
  });
}

KEMO_API void kemoLookupEntryListRelease(KemoLookupEntryListPtr list) {
  kemo::api::guard([&] { delete fromHandle(list); });
}

KEMO_API KemoGroupPtr kemoGroupCreateFromFamily(KemoLookupPtr lookup, const char* family, int32_t timeout_ms) {
  return kemo::api::guard([&]() -> KemoGroupPtr {
    // Refused before the lookup is examined, as the family is later passed on as a C string.
    if (family == nullptr) return nullptr;
    return createGroup(lookup, [&](Lookup& l) { return kemo::discovery::createGroupFromFamily(l, family, timeout_ms); });
  });
}

KEMO_API KemoGroupPtr kemoGroupCreateFromNames(KemoLookupPtr lookup, const char* const* families, size_t family_count,
                                               const char* const* names, size_t name_count, int32_t timeout_ms) {
  return kemo::api::guard([&]() -> KemoGroupPtr {
    std::vector<std::string> familyList;
    std::vector<std::string> nameList;
    // Both lists are copied in full before any group is created, so a null text anywhere means
    // that createGroupFromNames is never called.
    if (!copyTexts(families, family_count, &familyList) || !copyTexts(names, name_count, &nameList)) return nullptr;
    // Either one family serves all names or each name has its own. One family with three names
    // passes, three with three passes, two with three gives null.
    if (family_count != 1 && family_count != name_count) return nullptr;
    return createGroup(lookup, [&](Lookup& l) {
      return kemo::discovery::createGroupFromNames(l, familyList, nameList, timeout_ms);
    });
  });
}

KEMO_API KemoGroupPtr kemoGroupCreateFromMacs(KemoLookupPtr lookup, const KemoMacAddress* const* macs, size_t count,
                                              int32_t timeout_ms) {
  return kemo::api::guard([&]() -> KemoGroupPtr {
    if (macs == nullptr) return nullptr;
    std::vector<KemoMacAddress> list;
    for (size_t i = 0; i < count; ++i) {
      // A single null entry gives up the whole request instead of creating a group with fewer
      // modules than were asked for.
      if (macs[i] == nullptr) return nullptr;
      list.push_back(*macs[i]);
    }
    // The creation works on the copied values in `list`, not on the caller's array of pointers.
    return createGroup(lookup, [&](Lookup& l) { return kemo::discovery::createGroupFromMacs(l, list, timeout_ms); });
  });
}

KEMO_API KemoGroupPtr kemoGroupCreateConnectedFromName(KemoLookupPtr lookup, const char* family, const char* name,
                                                       int32_t timeout_ms) {
  return kemo::api::guard([&]() -> KemoGroupPtr {
    // Both texts are needed to name the one module from which the connected group is found.
    if (family == nullptr || name == nullptr) return nullptr;
    return createGroup(lookup,
                       [&](Lookup& l) { return kemo::discovery::createConnectedGroup(l, family, name, timeout_ms); });
  });
}

KEMO_API KemoGroupPtr kemoGroupCreateConnectedFromMac(KemoLookupPtr lookup, const KemoMacAddress* mac,
                                                      int32_t timeout_ms) {
  return kemo::api::guard([&]() -> KemoGroupPtr {
    if (mac == nullptr) return nullptr;
    // Calls the createConnectedGroup overload that takes an address; the lookup check and the
    // handing over of the group are the same as for a name.
    return createGroup(lookup, [&](Lookup& l) { return kemo::discovery::createConnectedGroup(l, *mac, timeout_ms); });
  });
}

KEMO_API void kemoCleanup(void) {
  // The guard also covers the shutdown, so an exception there ends silently, as this export has no
  // status to report it with.
  kemo::api::guard([] { kemo::discovery::shutDownProtocolLibrary(); });
}

}  // extern "C"
