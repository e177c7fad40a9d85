/* Test-only clock: loaded with LD_PRELOAD, it makes time() return the value
   of FAKE_TIME, so a test can choose the second that seeds a run. */
#include <stdlib.h>
#include <time.h>

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
time_t time(time_t *tloc) {
  const char *value = getenv("FAKE_TIME");
  time_t now = value != NULL ? (time_t)strtoll(value, NULL, 10) : 0;
  if (tloc != NULL) {
    *tloc = now;
  }
  return now;
}
