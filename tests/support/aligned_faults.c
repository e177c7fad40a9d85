/* Test-only: memory that a thread started by the run cannot have, loaded
   with LD_PRELOAD beside the fake clock. With ALIGNED_FAIL_OFF_MAIN=1,
   every aligned allocation (aligned_alloc, posix_memalign, memalign: what
   an aligned operator new comes to) made on a thread other than the
   process's first fails with ENOMEM, as when the memory left does not
   allow the threads' blocks beside the rest of the run. Not for the
   sanitizers, whose own allocator this would bypass. */
/* For RTLD_NEXT and gettid, GNU extensions. */
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void (*any_fn)(void);

/* The C library's own function of that name; dlsym returns it as data. */
static any_fn next_symbol(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  any_fn fn;
  memcpy(&fn, &symbol, sizeof fn);
  return fn;
}

static int refused(void) {
  const char *fail = getenv("ALIGNED_FAIL_OFF_MAIN");
  return fail != NULL && *fail != '\0' && gettid() != getpid();
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void *aligned_alloc(size_t alignment, size_t size) {
  typedef void *(*aligned_fn)(size_t, size_t);
  static aligned_fn real;
  if (real == NULL) real = (aligned_fn)next_symbol("aligned_alloc");
  if (refused()) {
    errno = ENOMEM;
    return NULL;
  }
  return real(alignment, size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void *memalign(size_t alignment, size_t size) {
  typedef void *(*aligned_fn)(size_t, size_t);
  static aligned_fn real;
  if (real == NULL) real = (aligned_fn)next_symbol("memalign");
  if (refused()) {
    errno = ENOMEM;
    return NULL;
  }
  return real(alignment, size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int posix_memalign(void **result, size_t alignment, size_t size) {
  typedef int (*posix_fn)(void **, size_t, size_t);
  static posix_fn real;
  if (real == NULL) real = (posix_fn)next_symbol("posix_memalign");
  if (refused()) return ENOMEM;
  return real(result, alignment, size);
}
