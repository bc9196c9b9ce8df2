/*
 * kemo_demo: a tour of libkemo that needs no hardware.
 * It uses only the public header and grows with the library.
 */
#include <stdio.h>

#include "kemo.h"

static int printVersion(void) {
  int32_t major = 0, minor = 0, revision = 0;
  if (kemoGetLibraryVersion(&major, &minor, &revision) != KemoStatusSuccess) {
    fprintf(stderr, "could not read the library version\n");
    return 1;
  }
  printf("libkemo %d.%d.%d (build %d)\n", (int)major, (int)minor, (int)revision,
         (int)kemoGetLibraryVersionBuild());
  return 0;
}

int main(void) {
  if (printVersion() != 0) {
    return 1;
  }
  return 0;
}
