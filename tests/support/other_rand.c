/* Test-only: a rand() and srand() of another sequence than the C library's,
   loaded with LD_PRELOAD beside the fake clock, as a library put in front
   of the C library's would be. A 64-bit linear congruential generator,
   whose top 31 bits make each value, so that every slot of a large shuffle
   can come up. With OTHER_RAND_SPIN=N each call first spins N rounds, so
   that a run takes as long as a test of its progress line needs. With
   OTHER_RAND_GATE=PATH and OTHER_RAND_GATE_SEED=N, srand(N) waits until
   PATH exists, so that a test holds back a run until it has seen what came
   before. */
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static uint64_t state = 1;

void srand(unsigned seed) {
  const char *gate = getenv("OTHER_RAND_GATE");
  const char *gate_seed = getenv("OTHER_RAND_GATE_SEED");
  if (gate != NULL && gate_seed != NULL &&
      strtoul(gate_seed, NULL, 10) == seed) {
    const struct timespec pause = {0, 1000000};
    while (access(gate, F_OK) != 0) nanosleep(&pause, NULL);
  }
  state = seed;
}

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
