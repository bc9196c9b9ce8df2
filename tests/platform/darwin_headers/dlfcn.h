/* Symbol lookup by address, which macOS declares in dlfcn.h by default. */
#ifndef KEMO_DARWIN_DLFCN_H
#define KEMO_DARWIN_DLFCN_H

#include_next <dlfcn.h>

#ifdef __cplusplus
extern "C" {
#endif
typedef struct {
  const char* dli_fname; /* path of the image holding the address */
  void* dli_fbase;       /* where that image is loaded */
  const char* dli_sname; /* nearest symbol below the address, or null */
  void* dli_saddr;       /* its address */
} Dl_info;
int dladdr(const void* address, Dl_info* info);
#ifdef __cplusplus
}
#endif

#endif
