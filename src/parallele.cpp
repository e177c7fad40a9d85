#include "parallele.h"

#include <sched.h>

int processeurs_disponibles() {
  cpu_set_t ensemble;
  CPU_ZERO(&ensemble);
  if (sched_getaffinity(0, sizeof ensemble, &ensemble) != 0) {
    return 1;
  }
  const int nombre = CPU_COUNT(&ensemble);
  return nombre > 0 ? nombre : 1;
}
