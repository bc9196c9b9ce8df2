/* Version numbers that availability checks compare with. */
#ifndef KEMO_DARWIN_AVAILABILITY_H
#define KEMO_DARWIN_AVAILABILITY_H
#define __MAC_10_15 101500
#define __MAC_11_0 110000
#define __MAC_13_3 130300
#endif
