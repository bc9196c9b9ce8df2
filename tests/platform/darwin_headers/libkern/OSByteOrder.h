/* Byte swaps under their Darwin names. */
#ifndef KEMO_DARWIN_LIBKERN_OSBYTEORDER_H
#define KEMO_DARWIN_LIBKERN_OSBYTEORDER_H
#define OSSwapInt16(x) __builtin_bswap16(x)
#define OSSwapInt32(x) __builtin_bswap32(x)
#define OSSwapInt64(x) __builtin_bswap64(x)
#endif
