// The BSD shim's interface list and thread stack queries (see bsd_shim.h).
// Compiled without system/ifaddrs.h, so getifaddrs here is the host's own.
#include "platform/bsd_shim/bsd_shim.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <net/if_dl.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace kemo_test::bsd_shim {
namespace {

// Interface types of link-level records, as BSD numbers them.
constexpr uint8_t kTypeOther = 0x01;
constexpr uint8_t kTypeEthernet = 0x06;
constexpr uint8_t kTypeLoopback = 0x18;

// Bytes ahead of the name in a link-level record. With the Linux layout this is 10, and the whole
// struct takes 22.
constexpr size_t kRecordHead = offsetof(sockaddr_dl, sdl_data);

std::vector<uint8_t> bytesOf(const void* address, size_t length) {
  const auto* begin = static_cast<const uint8_t*>(address);
  return std::vector<uint8_t>(begin, begin + length);
}

// Empty or unparsable text gives no bytes, which the served list later turns into a null address
// pointer.
std::vector<uint8_t> ipv4Address(const std::string& text) {
  if (text.empty()) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return {};
  return bytesOf(&address, sizeof address);
}

// Builds a record whose stated lengths need not match its contents. With recordLength 12 and 10
// bytes of data, sdl_len says 12 while the storage is 20 bytes, so the data always fits.
std::vector<uint8_t> linkRecord(uint8_t type, uint8_t recordLength, uint8_t nameLength, uint8_t addressLength,
                                const std::vector<uint8_t>& data) {
  std::vector<uint8_t> record(std::max({size_t{recordLength}, kRecordHead + data.size(), kRecordHead}), 0);
  sockaddr_dl head{};
  head.sdl_family = AF_LINK;
  head.sdl_len = recordLength;
  head.sdl_type = type;
  head.sdl_nlen = nameLength;
  head.sdl_alen = addressLength;
  // Only the head is copied, because the record may be shorter than struct sockaddr_dl. The
  // storage is never smaller than the head.
  std::memcpy(record.data(), &head, kRecordHead);
  std::copy(data.begin(), data.end(), record.begin() + static_cast<std::ptrdiff_t>(kRecordHead));
  return record;
}

Entry linkOfType(const std::string& name, unsigned flags, uint8_t type, const std::vector<uint8_t>& hardware) {
  std::vector<uint8_t> data(name.begin(), name.end());
  data.insert(data.end(), hardware.begin(), hardware.end());
  // "eth0" and a 6-byte address need 10 + 10 = 20 bytes and are raised to the struct's 22. A
  // 9-letter name needs 25 and runs past sdl_data.
  const size_t length = std::max(kRecordHead + data.size(), sizeof(sockaddr_dl));
  Entry entry;
  entry.name = name;
  entry.flags = flags;
  // sdl_len is a single byte, so the stated length stops at 255. The storage still covers all the
  // data.
  entry.address = linkRecord(type, static_cast<uint8_t>(std::min<size_t>(length, 255)),
                             static_cast<uint8_t>(name.size()), static_cast<uint8_t>(hardware.size()), data);
  return entry;
}

// A socket address of the host's list, copied whole; null and families the
// shim does not carry over give none.
std::vector<uint8_t> copiedAddress(const sockaddr* address) {
  if (address == nullptr) return {};
  // The family decides how much to copy: a sockaddr_in6 is larger than the struct sockaddr the
  // pointer names, so copying by the pointer's type would cut it short.
  switch (address->sa_family) {
    case AF_INET:
      return bytesOf(address, sizeof(sockaddr_in));
    case AF_INET6:
      return bytesOf(address, sizeof(sockaddr_in6));
    default:
      return {};
  }
}

// The host's entry as macOS would list it.
Entry hostEntry(const ifaddrs& host) {
  const std::string name = host.ifa_name != nullptr ? host.ifa_name : "";
  if (host.ifa_addr != nullptr && host.ifa_addr->sa_family == AF_PACKET) {
    const auto* packet = reinterpret_cast<const sockaddr_ll*>(host.ifa_addr);
    // Keeps the copy within sll_addr even if the stated hardware length is larger.
    const size_t length = std::min<size_t>(packet->sll_halen, sizeof packet->sll_addr);
    switch (packet->sll_hatype) {
      case ARPHRD_LOOPBACK:
        return linkOfType(name, host.ifa_flags, kTypeLoopback, {});
      case ARPHRD_ETHER:
        return linkOfType(name, host.ifa_flags, kTypeEthernet, bytesOf(packet->sll_addr, length));
      default:
        return linkOfType(name, host.ifa_flags, kTypeOther, bytesOf(packet->sll_addr, length));
    }
  }
  Entry entry;
  entry.name = name;
  entry.flags = host.ifa_flags;
  entry.address = copiedAddress(host.ifa_addr);
  entry.netmask = copiedAddress(host.ifa_netmask);
  entry.broadcast = copiedAddress(host.ifa_broadaddr);
  return entry;
}

// The storage behind one list handed out; its first node is the list.
struct ServedList {
  // Deques, because adding at the end leaves existing elements in place. The nodes hold pointers
  // to each other and into the names, and a growing vector would move them, including short
  // strings stored inside their objects.
  std::deque<ifaddrs> nodes;
  std::deque<std::string> names;
  std::deque<std::vector<uint8_t>> addresses;

  sockaddr* keep(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    return reinterpret_cast<sockaddr*>(addresses.emplace_back(bytes).data());
  }
};

// The mutex guards all the other members. failingCall is an absolute call number, and notReleased
// owns the storage of each list under the pointer its caller holds.
struct State {
  std::mutex mutex;
  std::optional<std::vector<Entry>> madeUp;  // none: the host's list
  int calls = 0;
  int failingCall = 0;  // 0: none
  std::map<const ifaddrs*, std::unique_ptr<ServedList>> notReleased;
};

State& state() {
  static State instance;
  return instance;
}

}  // namespace

Entry ipv4(const std::string& name, unsigned flags, const std::string& address, const std::string& netmask,
           const std::string& broadcast) {
  Entry entry;
  entry.name = name;
  entry.flags = flags;
  entry.address = ipv4Address(address);
  entry.netmask = ipv4Address(netmask);
  entry.broadcast = ipv4Address(broadcast);
  return entry;
}

Entry link(const std::string& name, unsigned flags, const std::vector<uint8_t>& hardware) {
  // No hardware bytes makes the entry a loopback. Any others make it Ethernet.
  return linkOfType(name, flags, hardware.empty() ? kTypeLoopback : kTypeEthernet, hardware);
}

Entry rawLink(const std::string& name, unsigned flags, uint8_t recordLength, uint8_t nameLength,
              uint8_t addressLength, const std::vector<uint8_t>& data) {
  Entry entry;
  entry.name = name;
  entry.flags = flags;
  entry.address = linkRecord(kTypeEthernet, recordLength, nameLength, addressLength, data);
  return entry;
}

void serve(const std::vector<Entry>& entries) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().madeUp = entries;
}

void serveHost() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().madeUp.reset();
}

void failCall(int n) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Turns the relative count into an absolute one: after 3 calls, n = 2 fails call 5. Zero or less
  // cancels a pending failure, as the first call is already number 1.
  state().failingCall = n > 0 ? state().calls + n : 0;
}

int calls() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().calls;
}

int listsNotReleased() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return static_cast<int>(state().notReleased.size());
}

}  // namespace kemo_test::bsd_shim

using namespace kemo_test::bsd_shim;

namespace {

// Takes a snapshot of the entries, builds linked nodes over storage of its own and registers that
// storage until release. A null argument fails before it is counted as a call.
int serveList(ifaddrs** list) {
  if (list == nullptr) {
    errno = EINVAL;
    return -1;
  }
  State& shim = state();
  std::optional<std::vector<Entry>> madeUp;
  {
    // The lock covers only the counting and the copy of the made-up list. Later changes through
    // serve() then can't affect the list being built, and the host query runs unlocked.
    std::lock_guard<std::mutex> lock(shim.mutex);
    if (++shim.calls == shim.failingCall) {
      errno = ENOMEM;
      return -1;
    }
    madeUp = shim.madeUp;
  }
  std::vector<Entry> entries;
  if (madeUp) {
    entries = std::move(*madeUp);
  } else {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return -1;
    // Owns the host's list so that it is freed even if copying an entry throws.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> hostList(raw, ::freeifaddrs);
    for (const ifaddrs* entry = hostList.get(); entry != nullptr; entry = entry->ifa_next) {
      entries.push_back(hostEntry(*entry));
    }
  }
  *list = nullptr;
  // An empty list is a null pointer with success. Nothing is registered, so there is nothing to
  // release.
  if (entries.empty()) return 0;

  auto served = std::make_unique<ServedList>();
  for (const Entry& entry : entries) {
    ifaddrs& node = served->nodes.emplace_back();
    node.ifa_name = served->names.emplace_back(entry.name).data();
    node.ifa_flags = entry.flags;
    node.ifa_addr = served->keep(entry.address);
    node.ifa_netmask = served->keep(entry.netmask);
    node.ifa_broadaddr = served->keep(entry.broadcast);
    // Links the previous node to this one. New nodes start zeroed, so the last one ends the list.
    if (served->nodes.size() > 1) served->nodes[served->nodes.size() - 2].ifa_next = &node;
  }
  *list = &served->nodes.front();
  std::lock_guard<std::mutex> lock(shim.mutex);
  // Moving the unique_ptr leaves the ServedList where it is, so the pointers already handed out
  // stay valid.
  shim.notReleased.emplace(*list, std::move(served));
  return 0;
}

}  // namespace

// Like the system's, these report failure through the result and errno.
extern "C" int kemo_bsd_getifaddrs(ifaddrs** list) {
  // Callers expect a C function, so running out of memory has to come back as -1 with errno and
  // not as an exception.
  try {
    return serveList(list);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
}

extern "C" void kemo_bsd_freeifaddrs(ifaddrs* list) {
  if (list == nullptr) return;
  std::lock_guard<std::mutex> lock(state().mutex);
  // Destroys the nodes, names and addresses together. A pointer that is not registered changes
  // nothing.
  state().notReleased.erase(list);
}

namespace {

bool stackOf(pthread_t thread, void** lowest, size_t* size) {
  pthread_attr_t attributes;
  if (::pthread_getattr_np(thread, &attributes) != 0) return false;
  // The status is kept until the attributes are destroyed, so they are released whether or not the
  // query succeeded.
  const int status = ::pthread_attr_getstack(&attributes, lowest, size);
  ::pthread_attr_destroy(&attributes);
  return status == 0;
}

}  // namespace

// macOS reports a stack by its top (stacks grow down) and its size.
extern "C" void* pthread_get_stackaddr_np(pthread_t thread) {
  void* lowest = nullptr;
  size_t size = 0;
  // The attributes give the lowest address, so the size is added to reach the top. Failure gives
  // null here, and 0 from the size query.
  return stackOf(thread, &lowest, &size) ? static_cast<char*>(lowest) + size : nullptr;
}

extern "C" size_t pthread_get_stacksize_np(pthread_t thread) {
  void* lowest = nullptr;
  size_t size = 0;
  return stackOf(thread, &lowest, &size) ? size : 0;
}
