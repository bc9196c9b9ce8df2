/* Byte order of the target: little-endian on arm64. */
#ifndef KEMO_DARWIN_MACHINE_ENDIAN_H
#define KEMO_DARWIN_MACHINE_ENDIAN_H
#include <endian.h>
#endif
