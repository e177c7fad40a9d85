/* Test-only: memory that runs out part way through the export, loaded with
   LD_PRELOAD beside the fake clock.
   - ALLOC_FAIL_ABOVE=N: once the run has created its first hidden ".vec"
     file, every malloc of N bytes or more fails with ENOMEM;
   - ALLOC_FAIL_FIRST=K beside ALLOC_FAIL_ABOVE=N: from the start, the
     first K mallocs of N bytes or more fail with ENOMEM, on whichever
     threads they come, and every later one succeeds;
   - ALLOC_FAIL_ALIGNED_OFF_MAIN=N: every aligned_alloc of N bytes or more
     on a thread other than the process's first fails with ENOMEM. The
     aligned operator new of the C++ runtime (the export's 4 MiB blocks)
     calls aligned_alloc, not malloc, and the coordinates written ahead are
     written on threads of their own.
   Not for the sanitizers, whose own allocator this would bypass. */
/* For RTLD_NEXT, a GNU extension. */
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* glibc's own allocator, which malloc below hands every request to. */
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern void *__libc_malloc(size_t size);

static int armed;

void *malloc(size_t size) {
  static size_t limit;
  static long long first; /* -1: no count, every one fails once armed */
  static int read_limit;
  static long long failed;
  if (!read_limit) {
    const char *text = getenv("ALLOC_FAIL_ABOVE");
    limit = text != NULL ? (size_t)strtoull(text, NULL, 10) : 0;
    const char *count = getenv("ALLOC_FAIL_FIRST");
    first = count != NULL ? strtoll(count, NULL, 10) : -1;
    read_limit = 1;
  }
  if (limit != 0 && size >= limit) {
    if (first >= 0 ? __atomic_fetch_add(&failed, 1, __ATOMIC_RELAXED) < first
                   : armed) {
      errno = ENOMEM;
      return NULL;
    }
  }
  return __libc_malloc(size);
}

/* The run makes its hidden files with open(O_CREAT | O_EXCL). */
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int open(const char *path, int flags, ...) {
  typedef int (*open_fn)(const char *, int, ...);
  static open_fn real;
  if (real == NULL) {
    void *symbol = dlsym(RTLD_NEXT, "open");
    memcpy(&real, &symbol, sizeof real);
  }
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = (mode_t)va_arg(arguments, unsigned);
    va_end(arguments);
  }
  const int fd = real(path, flags, mode);
  if (fd >= 0 && (flags & O_EXCL) != 0 && strstr(path, ".vec.") != NULL) {
    armed = 1;
  }
  return fd;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void *aligned_alloc(size_t alignment, size_t size) {
  typedef void *(*aligned_alloc_fn)(size_t, size_t);
  static aligned_alloc_fn real;
  if (real == NULL) {
    void *symbol = dlsym(RTLD_NEXT, "aligned_alloc");
    memcpy(&real, &symbol, sizeof real);
  }
  const char *text = getenv("ALLOC_FAIL_ALIGNED_OFF_MAIN");
  if (text != NULL && *text != '\0' && gettid() != getpid() &&
      size >= (size_t)strtoull(text, NULL, 10)) {
    errno = ENOMEM;
    return NULL;
  }
  return real(alignment, size);
}
