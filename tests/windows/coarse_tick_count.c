/*
 * A Windows tick count that advances as a real Windows machine's does.
 *
 * On Windows the tick count (GetTickCount64) moves in steps of 1/64 s,
 * whatever timer resolution a program asks for. Wine refreshes it at every
 * wake-up of its server instead, so under Wine it looks nearly as fine as
 * the millisecond it counts, and a wait that goes on until the tick count
 * reaches its deadline (winpthreads' timed waits do) ends far sooner than it
 * would on Windows. The Windows test programs and the test copy of kemo.dll
 * (bin/coarse-tick/) link this object, whose import slot for GetTickCount64
 * takes the place of kernel32's: the winpthreads code linked into them calls
 * through it, and sees the tick a Windows machine shows. The shipped kemo.dll
 * never carries it.
 *
 * The steps follow the performance counter (1/64 s each, so 15 or 16 ms), so
 * every thread sees one monotonic tick.
 */
#if defined(_WIN32)

#include "coarse_tick_count.h"

#include <windows.h>

static volatile LONG coarse = 1;

static ULONGLONG WINAPI wineTickCount64(void) {
  typedef ULONGLONG(WINAPI * TickCount)(void);
  const TickCount system =
      (TickCount)(void (*)(void))GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64");
  return system != NULL ? system() : 0;
}

static ULONGLONG WINAPI coarseTickCount64(void) {
  LARGE_INTEGER counter, frequency;
  ULONGLONG steps;
  if (!coarse) {
    return wineTickCount64();
  }
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  /* Whole 1/64 s since the counter's start, without overflowing. */
  steps = (ULONGLONG)(counter.QuadPart / frequency.QuadPart) * 64u +
          (ULONGLONG)(counter.QuadPart % frequency.QuadPart) * 64u / (ULONGLONG)frequency.QuadPart;
  return steps * 125u / 8u;
}

/* What code declared with dllimport calls GetTickCount64 through. */
ULONGLONG(WINAPI* __imp_GetTickCount64)(void) = coarseTickCount64;

void kemo_test_use_coarse_tick(int on) { InterlockedExchange(&coarse, on ? 1 : 0); }

#endif /* _WIN32 */
