// Work split over threads: one call per task, each on a thread of its own,
// the caller's thread taking one too.
#pragma once

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace regression {

// The processors this process may run on (its affinity mask, so that
// taskset and CPU sets are honoured); at least 1.
int processeurs_disponibles();

// The stack of every thread the process starts from now on. Their work
// needs some tens of KiB; the default, the stack limit (8 MiB), counts in
// full against an address-space limit (ulimit -v), and the C library
// keeps ended threads' stacks for the next, so that sixteen threads took
// 128 MiB that the cloud and its groups needed.
constexpr std::size_t kPileFil = std::size_t{1} << 18;

// Gives the threads started from now on stacks of kPileFil bytes; where
// the system refuses, they keep its default.
void reduire_piles_des_fils();

// Under a limit on the address space (ulimit -v), makes every thread
// allocate from the process's one arena from now on. The C library gives
// each thread that allocates an arena of its own, up to eight a processor,
// and each reserves 64 MiB of address space, which the limit counts in
// full whatever the arena holds; what a thread frees stays in its arena for
// that thread alone. Four arenas took 256 MiB of a 293 MiB limit after the
// runs of a study that had used them had ended, so that the next run, even
// alone on one thread, found no room. Without such a limit, nothing
// changes.
void une_arene_sous_limite();

// Without a limit on the address space or on the data segment, makes the
// C library keep the memory that a run gives back, for the next run of a
// study to take again (a single run's peak would grow by what its first
// steps gave back before the later ones take memory of their own): by default
// it gives back to the system a block of some megabytes as soon as it is freed,
// or the top of its heap once that is a few megabytes, and every run of a study
// then pays the kernel again for each page of its cloud, its groups and its
// order the first time it touches it. Blocks up to the largest the C library
// will take from its heap (32 MiB) are taken from it; larger ones are mapped on
// their own and given back as before. Under a limit, nothing changes: memory
// kept would count against it.
void garder_la_memoire_sans_limite();

// While it lives, the calling thread holds every signal off, so that the
// threads it starts begin with all signals blocked: a signal sent to the
// process is then always handled on the run's own thread, where the
// handlers that clean up after an interrupted export expect it. The caller
// gets its own mask back when it goes.
class fils_sans_signaux {
 public:
  fils_sans_signaux() {
    sigset_t tous;
    sigfillset(&tous);
    pthread_sigmask(SIG_BLOCK, &tous, &precedent_);
  }
  ~fils_sans_signaux() { pthread_sigmask(SIG_SETMASK, &precedent_, nullptr); }
  fils_sans_signaux(const fils_sans_signaux &) = delete;
  fils_sans_signaux &operator=(const fils_sans_signaux &) = delete;

 private:
  sigset_t precedent_;
};

// Below this many units of work (points, draws, survivors of a round) a
// thread costs more than the part it would take: a run of fewer points
// starts no thread, and work is cut into parts of at least this many.
constexpr int kSeuilParallele = 1 << 16;

// How many threads `unites` units of work keep busy, at least
// kSeuilParallele units each: from 1 up to `taches`.
inline int taches_utiles(std::uint64_t unites, int taches) {
  const std::uint64_t pleines =
      unites / static_cast<std::uint64_t>(kSeuilParallele);
  return static_cast<int>(std::clamp<std::uint64_t>(
      pleines, 1, static_cast<std::uint64_t>(std::max(taches, 1))));
}

// Calls fonction(0), ..., fonction(taches - 1) at once: task 0 on the calling
// thread, each other task on a thread of its own. A task whose thread cannot
// be started (a limit on threads or address space) runs on the calling
// thread instead, after task 0, so the work is done either way and the
// result is the same. Returns once every task has returned; an exception
// thrown by a task is thrown again here, after all have ended.
template <typename F>
void en_parallele(int taches, const F &fonction) {
  // One task is a plain call: no thread, no mask, nothing allocated, which
  // a study of small runs would pay for several times a run.
  if (taches <= 1) {
    fonction(0);
    return;
  }
  std::vector<std::exception_ptr> erreurs(static_cast<std::size_t>(taches));
  const auto tache = [&fonction, &erreurs](int p) {
    try {
      fonction(p);
    } catch (...) {
      erreurs[static_cast<std::size_t>(p)] = std::current_exception();
    }
  };
  std::vector<int> sur_place;
  sur_place.reserve(static_cast<std::size_t>(taches));
  {
    std::vector<std::jthread> fils;
    fils.reserve(static_cast<std::size_t>(taches));
    {
      const fils_sans_signaux masque;
      for (int p = 1; p < taches; p++) {
        try {
          fils.emplace_back(tache, p);
        } catch (const std::system_error &) {
          sur_place.push_back(p);
        }
      }
    }
    tache(0);
    for (const int p : sur_place) {
      tache(p);
    }
  }  // the threads are joined here
  for (const auto &erreur : erreurs) {
    if (erreur) {
      std::rethrow_exception(erreur);
    }
  }
}

}  // namespace regression
