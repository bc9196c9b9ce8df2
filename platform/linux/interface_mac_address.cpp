// Hardware address of a Linux interface, asked of the kernel by name.
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/connection.h"

namespace kemo::platform {

bool getInterfaceMacAddress(const char* interfaceName, KemoMacAddress* mac) {
  if (interfaceName == nullptr || mac == nullptr) return false;
  // The request's name field holds IFNAMSIZ bytes including the NUL.
  const size_t nameLength = ::strnlen(interfaceName, IFNAMSIZ);
  if (nameLength >= IFNAMSIZ) return false;

  ifreq request{};
  std::memcpy(request.ifr_name, interfaceName, nameLength);
  const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  if (descriptor < 0) return false;
  const int result = ::ioctl(descriptor, SIOCGIFHWADDR, &request);
  ::close(descriptor);
  if (result != 0 || request.ifr_hwaddr.sa_family != ARPHRD_ETHER) return false;

  std::memcpy(mac->bytes, request.ifr_hwaddr.sa_data, sizeof(mac->bytes));
  return true;
}

}  // namespace kemo::platform
