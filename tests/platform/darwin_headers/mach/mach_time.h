/* The monotonic tick counter of Darwin. */
#ifndef KEMO_DARWIN_MACH_MACH_TIME_H
#define KEMO_DARWIN_MACH_MACH_TIME_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
uint64_t mach_absolute_time(void);
#ifdef __cplusplus
}
#endif
#endif
