/* Link-level socket addresses as BSD-derived systems (macOS among them)
   declare them: what the macOS platform layer uses, for building that layer
   where the system's own headers are not at hand (the Darwin compile check,
   and the macOS layer built for Linux over the BSD shim). Written for this
   project; the layout is the classic BSD one. */
#ifndef KEMO_BSD_HEADERS_NET_IF_DL_H
#define KEMO_BSD_HEADERS_NET_IF_DL_H

#include <sys/socket.h>

#ifndef AF_LINK
#define AF_LINK 18
#endif

/* Every socket address starts with the header of the system's struct
   sockaddr: a length byte and a family byte on BSD-derived systems, a 16-bit
   family on Linux, where the BSD shim serves these records. The fields the
   library reads are the same either way; the name and address bytes start
   at sdl_data. */
struct sockaddr_dl {
#if defined(__linux__)
  sa_family_t sdl_family;   /* AF_LINK */
  unsigned char sdl_len;    /* length of the whole record, which may run past sdl_data */
#else
  unsigned char sdl_len;    /* length of the whole record, which may run past sdl_data */
  unsigned char sdl_family; /* AF_LINK */
#endif
  unsigned short sdl_index; /* interface index, 0 when none */
  unsigned char sdl_type;   /* interface type */
  unsigned char sdl_nlen;   /* interface name length, no terminating NUL */
  unsigned char sdl_alen;   /* link-level address length */
  unsigned char sdl_slen;   /* link-layer selector length */
  char sdl_data[12];        /* name, then address: the minimum, may be longer */
};

#endif
