/* Preloaded into a run of the experiment, counts its calls of rand() and
   writes the count to the file that COUNT_DRAWS_FILE names when the process
   exits, so that the draw floor makes exactly as many. */
/* For RTLD_NEXT, a GNU extension. */
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static atomic_long draws;

int rand(void) {
  typedef int (*rand_fn)(void);
  static rand_fn real;
  if (real == NULL) {
    void *symbol = dlsym(RTLD_NEXT, "rand");
    memcpy(&real, &symbol, sizeof real);
  }
  atomic_fetch_add_explicit(&draws, 1, memory_order_relaxed);
  return real();
}

__attribute__((destructor)) static void write_count(void) {
  const char *path = getenv("COUNT_DRAWS_FILE");
  if (path == NULL) return;
  FILE *out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%ld\n", atomic_load(&draws));
  fclose(out);
}
