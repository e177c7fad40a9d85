/* Test-only: a rand() and srand() of another sequence than the C library's,
   loaded with LD_PRELOAD beside the fake clock, as a library put in front
   of the C library's would be. A 64-bit linear congruential generator,
   whose top 31 bits make each value, so that every slot of a large shuffle
   can come up. With OTHER_RAND_SPIN=N each call first spins N rounds, so
   that a run takes as long as a test of its progress line needs. */
#include <stdint.h>
#include <stdlib.h>

static uint64_t state = 1;

void srand(unsigned seed) { state = seed; }

int rand(void) {
  static long spin = -1;
  if (spin < 0) {
    const char *text = getenv("OTHER_RAND_SPIN");
    spin = text != NULL ? strtol(text, NULL, 10) : 0;
  }
  for (volatile long k = 0; k < spin; k++) {
  }
  state = state * 6364136223846793005u + 1442695040888963407u;
  return (int)(state >> 33);
}
