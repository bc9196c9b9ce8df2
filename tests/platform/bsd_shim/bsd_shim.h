#pragma once

// The BSD shim: what the macOS platform layer needs of the system and Linux
// lacks, so that the layer's own code (platform/macos, with platform/posix)
// runs here when the build is configured with KEMO_MACOS_LAYER_ON_LINUX.
//
// - The interface list. The library's getifaddrs and freeifaddrs reach
//   kemo_bsd_getifaddrs and kemo_bsd_freeifaddrs (system/ifaddrs.h). By
//   default they serve the host's list as macOS lays it out: every
//   link-level (AF_PACKET) entry becomes a link-level AF_LINK entry whose
//   sockaddr_dl holds the interface name followed by its hardware address
//   (none for the loopback, as on macOS); the other entries stay as they are.
//   A test can serve a made-up list instead, make a call fail, and count the
//   lists not released.
// - The thread stack queries pthread_get_stackaddr_np and
//   pthread_get_stacksize_np, answered from the thread's attributes.

#include <cstdint>
#include <string>
#include <vector>

namespace kemo_test::bsd_shim {

// One entry of a made-up interface list.
struct Entry {
  std::string name;
  unsigned flags = 0;  // IFF_*
  // The address, as the raw bytes of its socket address; empty for an entry
  // without one. ipv4() and link() build them.
  std::vector<uint8_t> address;
  std::vector<uint8_t> netmask;    // IPv4 entries only; empty for none
  std::vector<uint8_t> broadcast;  // IPv4 entries only; empty for none
};

// An IPv4 entry; an empty text leaves that address out.
Entry ipv4(const std::string& name, unsigned flags, const std::string& address, const std::string& netmask,
           const std::string& broadcast = "");

// A link-level entry as the system makes it: the record holds the name and
// `hardware` after it, and its length covers both (at least the size of
// struct sockaddr_dl).
Entry link(const std::string& name, unsigned flags, const std::vector<uint8_t>& hardware);

// A link-level entry with lengths of the test's choosing: the record is
// `recordLength` bytes long (its sdl_len) and holds `data` from sdl_data on,
// while sdl_nlen and sdl_alen say `nameLength` and `addressLength`. The
// storage behind it is exactly as long as the record, or as the bytes given
// when those run further.
Entry rawLink(const std::string& name, unsigned flags, uint8_t recordLength, uint8_t nameLength,
              uint8_t addressLength, const std::vector<uint8_t>& data);

// Serve this list, in this order, to every call from now on (an empty list
// is served as success with no entries).
void serve(const std::vector<Entry>& entries);

// Serve the host's own list, rewritten as described above (the default).
void serveHost();

// The `n`-th call from now (1: the next one) fails as the system's does when
// it cannot make the list: -1, with errno ENOMEM. Later calls are served
// again.
void failCall(int n);

// Calls answered so far, failed ones included.
int calls();

// Lists served and not released yet.
int listsNotReleased();

}  // namespace kemo_test::bsd_shim
