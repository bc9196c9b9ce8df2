/* Number conversions with an explicit locale, which macOS declares here. */
#ifndef KEMO_DARWIN_XLOCALE_H
#define KEMO_DARWIN_XLOCALE_H
#include <locale.h>
#include <stdlib.h>
#ifdef __cplusplus
extern "C" {
#endif
double strtod_l(const char* text, char** end, locale_t locale);
float strtof_l(const char* text, char** end, locale_t locale);
#ifdef __cplusplus
}
#endif
#endif
