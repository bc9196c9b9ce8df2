#pragma once

/* The coarse tick count of the Windows test programs (coarse_tick_count.c):
   on by default; the timing probe turns it off to measure with Wine's own
   tick beside it. */
#ifdef __cplusplus
extern "C" {
#endif

void kemo_test_use_coarse_tick(int on);

#ifdef __cplusplus
}
#endif
