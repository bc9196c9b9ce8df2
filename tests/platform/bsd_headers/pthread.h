/* The system's pthread.h plus the two stack queries of BSD-derived systems
   (macOS declares them in its own pthread.h): the top of a thread's stack
   and its size. */
#ifndef KEMO_BSD_HEADERS_PTHREAD_H
#define KEMO_BSD_HEADERS_PTHREAD_H

#include_next <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
void* pthread_get_stackaddr_np(pthread_t thread);
size_t pthread_get_stacksize_np(pthread_t thread);
#ifdef __cplusplus
}
#endif

#endif
