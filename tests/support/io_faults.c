/* Test-only faults in the writing of ".vec" files, loaded with LD_PRELOAD
   beside the fake clock:
   - IO_SLOW_WRITE_US=N: every fwrite to a file whose name holds ".vec" goes
     out in flushed pieces of 4096 bytes, each after a pause of N
     microseconds, so that a test can catch an export part way through;
   - IO_HOLD_WRITE=PART: the first fwrite to a file whose name holds PART
     waits, before it writes anything, until the file IO_HOLD_UNTIL names
     exists (for ever where it is not set), so that a test catches the
     export there for certain, however busy the machine, and holds it for
     as long as it needs;
   - IO_FAIL_CLOSE=PART: fclose of a file whose name holds PART closes it and
     then fails with EIO, as a network file system may;
   - IO_REFUSE_DIRECT=1: a pwrite on a descriptor opened for direct writes
     (O_DIRECT) fails with EINVAL after a pause of 20 ms, as on a file
     system that refuses them, the pause letting other threads' writes
     meet the refusal;
   - IO_NO_THREADS=1: no thread can be started (pthread_create fails with
     EAGAIN), as under a tight limit on processes or address space;
     IO_NO_THREADS=abort: starting a thread ends the process with SIGABRT,
     for a run that must start none;
   - IO_PWRITE_ZERO=1: a pwrite to a file whose name holds ".vec" writes
     nothing and returns 0, as no file system should;
   - IO_PWRITE_MAX=N: such a pwrite writes N bytes at most, and returns how
     many, as a write cut short by a signal or a device may;
   - IO_RENAME_SIGNAL=S: the first rename of a name holding ".vec"
     (rename, renameat or renameat2) raises signal S once it has returned,
     as a signal that arrives between two renames of a set would;
   - IO_FAIL_RENAME=N: the Nth such rename fails with EACCES, changing
     nothing, as where something outside the run takes the name meanwhile;
   - IO_NO_LIBRARY=PART: dlopen of a library whose name holds PART fails as
     where it is not installed, the dynamic loader saying why in its own
     words.
*/
/* For RTLD_NEXT, a GNU extension. */
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void (*any_fn)(void);

/* The C library's own function of that name; dlsym returns it as data. */
static any_fn next_symbol(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  any_fn fn;
  memcpy(&fn, &symbol, sizeof fn);
  return fn;
}

static int descriptor_named_with(int fd, const char *part) {
  char descriptor[64], name[4096];
  snprintf(descriptor, sizeof descriptor, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(descriptor, name, sizeof name - 1);
  if (n < 0) return 0;
  name[n] = '\0';
  return strstr(name, part) != NULL;
}

static int named_with(FILE *stream, const char *part) {
  return descriptor_named_with(fileno(stream), part);
}

static int given(const char *variable) {
  const char *value = getenv(variable);
  return value != NULL && *value != '\0';
}

static long number(const char *variable) {
  const char *value = getenv(variable);
  return value != NULL ? strtol(value, NULL, 10) : 0;
}

/* Holds the first write to a file named with IO_HOLD_WRITE: the held file
   stays part written, and the program at that write, until the gate opens.
   A signal that ends the program ends the wait with it. */
static void hold_write(FILE *stream) {
  static atomic_int held;
  const char *part = getenv("IO_HOLD_WRITE");
  if (part == NULL || *part == '\0' || !named_with(stream, part) ||
      atomic_exchange(&held, 1) != 0) {
    return;
  }
  const char *gate = getenv("IO_HOLD_UNTIL");
  const struct timespec pause = {0, 1000000};
  while (gate == NULL || access(gate, F_OK) != 0) nanosleep(&pause, NULL);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
size_t fwrite(const void *data, size_t size, size_t count, FILE *stream) {
  typedef size_t (*fwrite_fn)(const void *, size_t, size_t, FILE *);
  static fwrite_fn real;
  if (real == NULL) real = (fwrite_fn)next_symbol("fwrite");
  hold_write(stream);
  const char *pause = getenv("IO_SLOW_WRITE_US");
  if (pause == NULL || size == 0 || !named_with(stream, ".vec")) {
    return real(data, size, count, stream);
  }
  const useconds_t delay = (useconds_t)strtoul(pause, NULL, 10);
  const size_t total = size * count;
  size_t done = 0;
  while (done < total) {
    const size_t piece = total - done < 4096 ? total - done : 4096;
    usleep(delay);
    const size_t written = real((const char *)data + done, 1, piece, stream);
    fflush(stream);
    done += written;
    if (written < piece) break;
  }
  return done / size;
}

int fclose(FILE *stream) {
  typedef int (*fclose_fn)(FILE *);
  static fclose_fn real;
  if (real == NULL) real = (fclose_fn)next_symbol("fclose");
  const char *part = getenv("IO_FAIL_CLOSE");
  const int fail = part != NULL && *part != '\0' && named_with(stream, part);
  const int result = real(stream);
  if (fail) {
    errno = EIO;
    return EOF;
  }
  return result;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                   void *(*start)(void *), void *argument) {
  typedef int (*create_fn)(pthread_t *, const pthread_attr_t *,
                           void *(*)(void *), void *);
  static create_fn real;
  if (real == NULL) real = (create_fn)next_symbol("pthread_create");
  const char *none = getenv("IO_NO_THREADS");
  if (none != NULL && strcmp(none, "abort") == 0) abort();
  if (none != NULL && *none != '\0') return EAGAIN;
  return real(thread, attributes, start, argument);
}

static ssize_t refuse_direct(int fd) {
  const char *refuse = getenv("IO_REFUSE_DIRECT");
  if (refuse == NULL || *refuse == '\0') return 0;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_DIRECT) == 0) return 0;
  usleep(20000);
  errno = EINVAL;
  return -1;
}

typedef ssize_t (*pwrite_fn)(int, const void *, size_t, off_t);

/* The C library's pwrite of that name, unless the write is refused, written
   as nothing or cut short. */
static ssize_t pwrite_through(const char *name, pwrite_fn *real, int fd,
                              const void *data, size_t count, off_t offset) {
  if (*real == NULL) *real = (pwrite_fn)next_symbol(name);
  if (refuse_direct(fd) < 0) return -1;
  if ((given("IO_PWRITE_ZERO") || given("IO_PWRITE_MAX")) &&
      descriptor_named_with(fd, ".vec")) {
    if (given("IO_PWRITE_ZERO")) return 0;
    const size_t most = (size_t)number("IO_PWRITE_MAX");
    if (count > most) count = most;
  }
  return (*real)(fd, data, count, offset);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t pwrite(int fd, const void *data, size_t count, off_t offset) {
  static pwrite_fn real;
  return pwrite_through("pwrite", &real, fd, data, count, offset);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t pwrite64(int fd, const void *data, size_t count, off_t offset) {
  static pwrite_fn real;
  return pwrite_through("pwrite64", &real, fd, data, count, offset);
}

/* Renames of the set's files, counted over the three functions. */
static atomic_int renames;

/* Whether this rename, of `from` to `to`, is to fail; otherwise the caller
   makes it and then calls after_rename. */
static int rename_fails(const char *from, const char *to) {
  if (strstr(from, ".vec") == NULL && strstr(to, ".vec") == NULL) return 0;
  const int n = atomic_fetch_add(&renames, 1) + 1;
  if (given("IO_FAIL_RENAME") && n == number("IO_FAIL_RENAME")) {
    errno = EACCES;
    return 1;
  }
  return 0;
}

static int after_rename(int result, const char *from, const char *to) {
  const int saved = errno;
  if ((strstr(from, ".vec") != NULL || strstr(to, ".vec") != NULL) &&
      atomic_load(&renames) == 1 && given("IO_RENAME_SIGNAL")) {
    raise((int)number("IO_RENAME_SIGNAL"));
  }
  errno = saved;
  return result;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int rename(const char *from, const char *to) {
  typedef int (*rename_fn)(const char *, const char *);
  static rename_fn real;
  if (real == NULL) real = (rename_fn)next_symbol("rename");
  if (rename_fails(from, to)) return -1;
  return after_rename(real(from, to), from, to);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  typedef int (*renameat_fn)(int, const char *, int, const char *);
  static renameat_fn real;
  if (real == NULL) real = (renameat_fn)next_symbol("renameat");
  if (rename_fails(from, to)) return -1;
  return after_rename(real(from_dir, from, to_dir, to), from, to);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int renameat2(int from_dir, const char *from, int to_dir, const char *to,
              unsigned int flags) {
  typedef int (*renameat2_fn)(int, const char *, int, const char *,
                              unsigned int);
  static renameat2_fn real;
  if (real == NULL) real = (renameat2_fn)next_symbol("renameat2");
  if (rename_fails(from, to)) return -1;
  return after_rename(real(from_dir, from, to_dir, to, flags), from, to);
}

/* The library is looked for in a directory that does not exist, so that
   dlerror gives the loader's own message for a missing library. */
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
void *dlopen(const char *name, int flags) {
  typedef void *(*dlopen_fn)(const char *, int);
  static dlopen_fn real;
  if (real == NULL) real = (dlopen_fn)next_symbol("dlopen");
  const char *part = getenv("IO_NO_LIBRARY");
  if (name != NULL && part != NULL && *part != '\0' &&
      strstr(name, part) != NULL) {
    char absent[4096];
    snprintf(absent, sizeof absent, "/nonexistent/%s", name);
    return real(absent, flags);
  }
  return real(name, flags);
}
