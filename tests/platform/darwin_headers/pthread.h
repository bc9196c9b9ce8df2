/* The C++ library standing in for libc++ here is Debian's libstdc++, built
   for glibc: its mutexes call glibc's clock-based waits, which glibc declares
   only for GNU programs. Declared here so that the stand-in compiles; the
   library's own code never calls them. */
#ifndef KEMO_DARWIN_PTHREAD_H
#define KEMO_DARWIN_PTHREAD_H

#include_next <pthread.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif
int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline);
int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* deadline);
int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline);
int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const struct timespec* deadline);
#ifdef __cplusplus
}
#endif

#endif
