/*
 * Reads the process's processor mask and resource limits and tunes the C library's thread and
 * allocator defaults to them; a failed query or refused setting goes unreported.
 */
#include "parallele.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <limits>

namespace regression {

int processeurs_disponibles() {
  cpu_set_t ensemble;
  CPU_ZERO(&ensemble);
  // A kernel mask wider than cpu_set_t's 1024 processors makes this call fail, giving 1.
  if (sched_getaffinity(0, sizeof ensemble, &ensemble) != 0) {
    return 1;
  }
  const int nombre = CPU_COUNT(&ensemble);
  return nombre > 0 ? nombre : 1;
}

void reduire_piles_des_fils() {
  pthread_attr_t attributs;
  if (pthread_attr_init(&attributs) != 0) {
    return;
  }
  if (pthread_attr_setstacksize(&attributs, kPileFil) == 0) {
    pthread_setattr_default_np(&attributs);
  }
  // The defaults hold their own copy, so the attributes can go.
  pthread_attr_destroy(&attributs);
}

void une_arene_sous_limite() {
  rlimit limite{};
  if (getrlimit(RLIMIT_AS, &limite) == 0 && limite.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);
  }
}

void garder_la_memoire_sans_limite() {
  rlimit espace{};
  rlimit donnees{};
  if (getrlimit(RLIMIT_AS, &espace) != 0 || espace.rlim_cur != RLIM_INFINITY ||
      getrlimit(RLIMIT_DATA, &donnees) != 0 ||
      donnees.rlim_cur != RLIM_INFINITY) {
    return;
  }
  // The most the C library accepts as its threshold on 64-bit systems.
  constexpr int kSeuilMappage = 32 << 20;
  // Setting either threshold also stops glibc from adjusting the mapping threshold as blocks are
  // freed.
  mallopt(M_MMAP_THRESHOLD, kSeuilMappage);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

}  // namespace regression
