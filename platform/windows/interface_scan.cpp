// The interface scan of the Windows build, from the IP helper adapter list.
// Only the Windows build compiles this file.
#if defined(_WIN32)

#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/connection.h"

namespace kemo::platform {

namespace {

constexpr ULONG kInitialBufferSize = 10000;
constexpr int kMaxListAttempts = 3;
constexpr ULONG kListFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;

// Host-order mask of a prefix length 0..32.
uint32_t prefixMask(ULONG prefixLength) {
  return prefixLength == 0 ? 0u : 0xffffffffu << (32 - prefixLength);
}

bool dottedText(uint32_t hostOrderAddress, std::string* text) {
  in_addr address{};
  address.s_addr = ::htonl(hostOrderAddress);
  char buffer[100];
  if (::inet_ntop(AF_INET, &address, buffer, sizeof(buffer)) == nullptr) return false;
  *text = buffer;
  return true;
}

struct HeapRelease {
  void operator()(IP_ADAPTER_ADDRESSES* list) const { ::HeapFree(::GetProcessHeap(), 0, list); }
};
using AdapterList = std::unique_ptr<IP_ADAPTER_ADDRESSES, HeapRelease>;

// The adapter list, or null; at most three tries, each with the size the
// previous one asked for.
AdapterList readAdapterList() {
  ULONG size = kInitialBufferSize;
  for (int attempt = 0; attempt < kMaxListAttempts; ++attempt) {
    AdapterList list(static_cast<IP_ADAPTER_ADDRESSES*>(::HeapAlloc(::GetProcessHeap(), 0, size)));
    if (!list) return nullptr;
    const ULONG result = ::GetAdaptersAddresses(AF_UNSPEC, kListFlags, nullptr, list.get(), &size);
    if (result == NO_ERROR) return list;
    if (result != ERROR_BUFFER_OVERFLOW) return nullptr;
  }
  return nullptr;
}

}  // namespace

bool scanInterfaces(std::vector<InterfacePair>& pairs, KemoMacAddress* mac) {
  pairs.clear();
  const AdapterList list = readAdapterList();
  if (!list) return false;

  bool macFound = false;
  for (const IP_ADAPTER_ADDRESSES* adapter = list.get(); adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET || unicast->OnLinkPrefixLength > 32) continue;
      const uint32_t own = ::ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
      const uint32_t mask = prefixMask(unicast->OnLinkPrefixLength);
      const uint32_t target = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK ? own : (own | ~mask);
      InterfacePair pair;
      if (!dottedText(target, &pair.first) || !dottedText(mask, &pair.second)) continue;
      if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end()) continue;
      pairs.push_back(std::move(pair));
      if (!macFound && mac != nullptr && adapter->PhysicalAddressLength == sizeof(mac->bytes)) {
        std::memcpy(mac->bytes, adapter->PhysicalAddress, sizeof(mac->bytes));
        macFound = true;
      }
    }
  }
  return !pairs.empty();
}

// Windows finds hardware addresses through the adapter list above; a lookup
// by interface name has no use there.
bool getInterfaceMacAddress(const char*, KemoMacAddress*) { return false; }

}  // namespace kemo::platform

#endif  // _WIN32
