/* The macOS layer built for Linux reads the interface list through the BSD
   shim (bsd_shim.h): the system's getifaddrs and freeifaddrs are renamed
   for every file of the library that includes this header. */
#ifndef KEMO_BSD_SHIM_IFADDRS_H
#define KEMO_BSD_SHIM_IFADDRS_H

#include_next <ifaddrs.h>

#ifdef __cplusplus
extern "C" {
#endif
int kemo_bsd_getifaddrs(struct ifaddrs** list);
void kemo_bsd_freeifaddrs(struct ifaddrs* list);
#ifdef __cplusplus
}
#endif

#define getifaddrs kemo_bsd_getifaddrs
#define freeifaddrs kemo_bsd_freeifaddrs

#endif
