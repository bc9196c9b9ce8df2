#pragma once

// Whether this build may carry code paths for 256-bit vector registers
// (AVX), chosen at run time where the processor has them.
//
// Only x86-64 GCC and Clang builds compile such paths. Windows builds leave
// them out: MinGW's GCC does not keep its stack aligned for spilled AVX
// registers, so code that spills one may fault there.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define KEMO_PLATFORM_WIDE_VECTORS 1
#endif
