/* Compiled as strict C99 with -pedantic -Werror against include/kemo.h and
   linked against libkemo.so: proves the header is plain C and the shared
   library resolves what it declares. */
#include <stdio.h>
#include <string.h>

#include "kemo.h"

int main(void) {
  int32_t major = -1, minor = -1, revision = -1;
  size_t length = 0;
  if (kemoGetLibraryVersion(&major, &minor, &revision) != KemoStatusSuccess) {
    fprintf(stderr, "version query failed\n");
    return 1;
  }
  if (major != 2 || minor != 23 || revision != 0 || kemoGetLibraryVersionBuild() != 0) {
    fprintf(stderr, "unexpected version %d.%d.%d\n", (int)major, (int)minor, (int)revision);
    return 1;
  }
  if (kemoGetLibraryVersion(NULL, &minor, &revision) != KemoStatusInvalidArgument) {
    return 1;
  }
  kemoStringRelease(NULL);
  {
    /* The runtime's thread handle and the error demonstration, as the header
       shows them: kind 1 prints its report on standard output, a null handle
       is refused with a line on standard error. */
    KemoRuntimeThreadPtr thread = kemoRuntimeGetCurrentThread();
    if (thread == NULL || kemoRuntimeGetCurrentThread() != thread || kemo_demo_catch_exception(thread, 0) != 0 ||
        kemo_demo_catch_exception(thread, 1) != -1 || kemo_demo_catch_exception(NULL, 0) != -1 ||
        kemo_demo_uncaught_exception(thread, 0) != 0) {
      fprintf(stderr, "runtime thread handle or demonstration entries unusable from C\n");
      return 1;
    }
  }
  (void)length;
  printf("libkemo %d.%d.%d\n", (int)major, (int)minor, (int)revision);
  return 0;
}
