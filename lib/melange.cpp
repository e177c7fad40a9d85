#include "melange.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "crible.h"
#include "parallele.h"
#include "prises.h"
#include "suivi.h"

namespace regression {

double nombre_harmonique(std::size_t k) {
  if (k < 16) {
    double h = 0.0;
    for (std::size_t i = 1; i <= k; i++) {
      h += 1.0 / static_cast<double>(i);
    }
    return h;
  }
  const auto x = static_cast<double>(k);
  return std::log(x) + 0.5772156649015329 + 1.0 / (2.0 * x) -
         1.0 / (12.0 * x * x);
}

namespace {

// The shuffle looks at how far it has got, and at its summary of full
// blocks, once a round: every n draws (at least kManche), on one thread as
// in rounds on several. A round of n draws, while f slots are free, keeps
// about f survivors and accepts about f (1 - 1/e) of them, so the settling
// handles some 1.6 n survivors in all, against n ln n draws.
constexpr std::uint64_t kManche = 4096;

// A block of draws, made at once, then taken to their slots. It is aligned
// on a cache line: where the stack left it otherwise, the shuffle of 30 000
// points on one thread was measured some 10 % slower.
constexpr std::size_t kBloc = 2048;
constexpr std::size_t kAlignementBloc = 64;
// The sieve stores sixteen candidates at a time, past the last one kept.
constexpr std::size_t kPlaceBloc = kBloc + 16;

// How far ahead of its probe a slot made by the sieve is asked for.
constexpr std::size_t kAvance = 24;

// Once fewer than one slot in kTardif is free, most of the candidates that
// the sieve lets through are refused.
constexpr std::size_t kTardif = 8;

// Whether a shuffle of n slots runs the vector sieve (crible.h).
bool crible_pour(std::size_t n) {
  return crible_vectoriel() && n <= (std::size_t{1} << 30);
}

// How far the shuffle has got, for a display on another thread: the share
// of the draws it is expected to need. When a round starts with `libres` of
// the n slots free, the rest of the shuffle takes n H(libres) draws on
// average, so the expected whole is the draws made so far and that; the
// share is the draws made over the whole, which moves with the draws
// rather than with the rounds and, on average, does not jump when the next
// round revises the whole. It never goes back, stays short of complete
// while the shuffle draws more than expected, and is complete once the
// groups are filled.
class suivi_melange {
 public:
  suivi_melange(std::atomic<std::size_t> *avancement, temoin_t *temoin,
                std::size_t n)
      : avancement_(avancement), temoin_(temoin), n_(static_cast<double>(n)) {}

  // Written between rounds only.
  void nouvelle_manche(std::size_t libres) {
    attendues_ = static_cast<double>(faites_.load(std::memory_order_relaxed)) +
                 n_ * nombre_harmonique(libres);
  }
  // From any of the threads that draw.
  void tirees(std::size_t k) {
    if (avancement_ == nullptr) return;
    const auto faites = static_cast<double>(
        faites_.fetch_add(k, std::memory_order_relaxed) + k);
    const double part = std::min(faites / attendues_, kPartMaximale);
    const auto valeur = static_cast<std::size_t>(
        part * static_cast<double>(kAvancementComplet));
    std::size_t avant = avancement_->load(std::memory_order_relaxed);
    while (avant < valeur) {
      if (avancement_->compare_exchange_weak(avant, valeur,
                                             std::memory_order_relaxed)) {
        if (temoin_ != nullptr) temoin_->noter(valeur);
        return;
      }
    }
  }
  void fini() {
    if (avancement_ != nullptr) {
      avancement_->store(kAvancementComplet, std::memory_order_relaxed);
      if (temoin_ != nullptr) temoin_->noter(kAvancementComplet);
    }
  }

 private:
  // Short of complete until the groups are filled.
  static constexpr double kPartMaximale = 0.999;

  std::atomic<std::size_t> *avancement_;
  temoin_t *temoin_;
  double n_;
  double attendues_ = 1.0;
  std::atomic<std::size_t> faites_{0};
};

// The k raw draws of `bloc` taken to their slots, in place, with the
// candidates kept at the front in stream order: every slot, or with
// `resume` those in a block that the summary says held a free one. Each
// candidate's word of the table is asked for ahead with a prefetch
// (for writing with kPourEcrire), to be probed from the cache. Written
// branch-free, since whether a slot is a candidate cannot be predicted:
// every slot is stored, and only a candidate is kept. Returns how many.
template <int kPourEcrire>
std::size_t garder_candidats(std::uint32_t *bloc, std::size_t k,
                             const tirage_case &tirage,
                             const table_des_prises &prises, bool resume) {
  std::size_t candidats = 0;
  for (std::size_t j = 0; j < k; j++) {
    const std::uint32_t index = tirage.reste(bloc[j]);
    bloc[candidats] = index;
    candidats += !resume || prises.bloc_libre(index) ? 1 : 0;
    __builtin_prefetch(prises.mot(index), kPourEcrire);
  }
  return candidats;
}

// Up to this many slots the table (32 KiB) stays in a core's first-level
// cache, and probing it costs no more than the summary would: each draw is
// then taken to its slot at once, with no candidates' pass and no
// prefetches, which pay only where probes miss the cache (measured 12 %
// faster for 30 000 points, the same for 3 000 000).
constexpr std::size_t kPlacesEnCache = std::size_t{1} << 18;
// One bit a slot.
static_assert(kPlacesEnCache / 8 == std::size_t{32} * 1024);

// The k draws of `bloc` taken to their slots in stream order, each
// accepted slot appended to ordre at *acceptees, until n are: raw draws, or
// with kCribles the sieve's slots, each asked for kAvance slots ahead.
template <bool kCribles>
void prendre_en_cache(const std::uint32_t *bloc, std::size_t k,
                      const tirage_case &tirage, table_des_prises *prises,
                      std::uint32_t *ordre, std::size_t *acceptees,
                      std::size_t n) {
  std::size_t prises_ici = *acceptees;
  for (std::size_t j = 0; j < k && prises_ici < n; j++) {
    const std::uint32_t index = kCribles ? bloc[j] : tirage.reste(bloc[j]);
    // Slots made ahead are asked for ahead, for a table out of the core's
    // own caches.
    if (kCribles && j + kAvance < k) {
      __builtin_prefetch(prises->mot(bloc[j + kAvance]), 1);
    }
    // Branch-free: a refused draw's entry is written over by the next.
    ordre[prises_ici] = index;
    prises_ici += prises->prendre(index) ? 1 : 0;
  }
  *acceptees = prises_ici;
}

// The shuffle on one thread: each draw is taken or refused at once, in
// stream order, as the plain loop does, so there is nothing to settle. A
// block of draws has its slots asked for ahead with a prefetch, then probed
// from the cache, branch-free. Once a round, once most blocks of 512 slots
// are full, the summary is made again, and a draw into a block it says is
// full is refused without touching the table. After every block, the count
// of accepted slots is published in `publiees` when given, for a gather
// that trails the draws. Returns, once the n slots are taken, how many
// values it drew. It allocates nothing, so it cannot throw while a gather
// waits on it.
std::uint64_t tirer_en_serie(flux_tirages flux, const tirage_case &tirage,
                             table_des_prises *prises, std::uint32_t *ordre,
                             std::size_t n, suivi_melange *suivi,
                             std::atomic<std::size_t> *publiees) noexcept {
  alignas(kAlignementBloc) std::uint32_t bloc[kPlaceBloc];
  const std::uint64_t manche = std::max<std::uint64_t>(n, kManche);
  const bool crible = crible_pour(n);
  carte_blocs carte(n);
  std::size_t acceptees = 0;
  bool resume = false;
  bool tardif = false;
  std::uint64_t tirees = 0;
  for (std::uint64_t revue = 0; acceptees < n;) {
    if (tirees >= revue) {
      const std::size_t libres = n - acceptees;
      suivi->nouvelle_manche(libres);
      // Early on, most draws are accepted, and the sieve would only add to
      // them; once it pays, its map is made again every round.
      tardif = crible && libres * kTardif < n;
      if (tardif) {
        prises->cartographier(&carte);
      } else {
        carte.tout_libre();
      }
      // A table in the first-level cache is probed as cheaply as the
      // summary would be: none is made for it.
      resume =
          !crible && n > kPlacesEnCache && prises->resumer_si_utile(libres, n);
      revue += manche;
    }
    // While k slots are free, the next k draws are all needed, rejected or
    // not: rand() itself is never drawn past the last acceptance.
    const std::size_t k = flux.bloc_permis(n - acceptees, kBloc);
    flux.remplir(bloc, k);
    if (tardif) {
      // The sieve's candidates, refused from the table where taken, leave
      // few draws to take one at a time, and most of those are accepted.
      const std::size_t libres = garder_libres(
          bloc, cribler(bloc, k, tirage, carte, bloc), prises->mots());
      prendre_en_cache<true>(bloc, libres, tirage, prises, ordre, &acceptees,
                             n);
    } else if (crible) {
      prendre_en_cache<true>(bloc, cribler(bloc, k, tirage, carte, bloc),
                             tirage, prises, ordre, &acceptees, n);
    } else if (n <= kPlacesEnCache) {
      prendre_en_cache<false>(bloc, k, tirage, prises, ordre, &acceptees, n);
    } else {
      const std::size_t candidats =
          garder_candidats<1>(bloc, k, tirage, *prises, resume);
      for (std::size_t j = 0; j < candidats && acceptees < n; j++) {
        // Branch-free: a refused draw's entry is written over by the next.
        ordre[acceptees] = bloc[j];
        acceptees += prises->prendre(bloc[j]) ? 1 : 0;
      }
    }
    tirees += k;
    suivi->tirees(k);
    if (publiees != nullptr) {
      publiees->store(acceptees, std::memory_order_release);
    }
  }
  return tirees;
}

// The gather of the accepted order into the groups, group 0 first, trailing
// the draws: it takes entries 0 to publiees - 1 of ordre as they are
// published. Its reads of the source land anywhere in it and miss the
// cache; on a thread of their own they wait beside the draws instead of
// after them. It waits for a long train of entries, so that it never reads
// the cache lines the draws are writing and seldom wakes.
void rassembler(group_t *group, const point_t *points,
                const std::uint32_t *ordre,
                const std::atomic<std::size_t> &publiees) {
  constexpr std::size_t kTrain = std::size_t{1} << 16;
  constexpr std::size_t kAhead = 16;
  const auto n = static_cast<std::size_t>(group->n_points);
  const auto c = static_cast<std::size_t>(group->n_points_in_group);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t fin = publiees.load(std::memory_order_acquire);
    if (fin < n && fin - i < kTrain) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    for (; i < fin; i++) {
      if (i + kAhead < fin) {
        __builtin_prefetch(&points[ordre[i + kAhead]]);
      }
      group->points[i / c].push_back(points[ordre[i]]);
    }
  }
}

// The shuffle drawn from rand() itself, on the calling thread, each draw
// behind the C library's lock: slow enough that the gather, on a second
// thread from kSeuilParallele points on, is done almost as soon as the
// draws are.
void melanger_en_trainant(group_t *group, const point_t *points,
                          const flux_tirages &tirages,
                          const tirage_case &tirage, table_des_prises *prises,
                          std::uint32_t *ordre, suivi_melange *suivi) {
  const auto n = static_cast<std::size_t>(group->n_points);
  std::atomic<std::size_t> publiees{0};
  std::thread rassembleur;
  try {
    // A small shuffle is over before a thread would have started.
    if (n >= static_cast<std::size_t>(kSeuilParallele)) {
      const fils_sans_signaux masque;
      rassembleur =
          std::thread(rassembler, group, points, ordre, std::cref(publiees));
    }
  } catch (const std::system_error &) {
    // No thread to be had: the gather follows the draws instead.
  }
  tirer_en_serie(tirages, tirage, prises, ordre, n, suivi, &publiees);
  if (rassembleur.joinable()) {
    rassembleur.join();
  } else {
    rassembler(group, points, ordre, publiees);
  }
}

// The parallel shuffle draws its stream in rounds. A draw is accepted
// exactly when its slot comes up for the first time in the shuffle, and
// nothing is drawn after the last acceptance, so any stretch of the stream
// can be drawn on its own thread, each draw tested against the slots taken
// before its round: one taken then is refused for good, and only the draws
// of free slots (the survivors) need settling in stream order, which the
// calling thread does once the round is drawn. Draws made in the round past
// the last acceptance change nothing.
//
// One stretch of a round: `longueur` draws from `flux` onwards, each taken
// to a slot, and the slots free in the table appended to `survivants` in
// stream order, about part_libre of them. With `resume`, a slot in a block
// that the summary says was full is refused at once; the others are asked
// for ahead with a prefetch, then probed from the cache.
void tirer_segment(flux_tirages flux, std::uint64_t longueur,
                   const tirage_case &tirage, const table_des_prises &prises,
                   const carte_blocs *carte, bool resume, double part_libre,
                   std::vector<std::uint32_t> *survivants,
                   suivi_melange *suivi) {
  alignas(kAlignementBloc) std::uint32_t bloc[kPlaceBloc];
  survivants->clear();
  // About part_libre of the draws survive: room for them, and some more,
  // so that the vector seldom grows.
  survivants->reserve(static_cast<std::size_t>(
      std::min(1.0, 1.02 * part_libre) * static_cast<double>(longueur) +
      2.0 * kBloc));
  for (std::uint64_t fait = 0; fait < longueur;) {
    const auto k = static_cast<std::size_t>(
        std::min<std::uint64_t>(kBloc, longueur - fait));
    flux.remplir(bloc, k);
    std::size_t garde = survivants->size();
    if (carte != nullptr) {
      // The sieve's candidates refused from the table itself: what is left
      // survives.
      const std::size_t libres = garder_libres(
          bloc, cribler(bloc, k, tirage, *carte, bloc), prises.mots());
      survivants->resize(garde + libres);
      std::copy(bloc, bloc + libres, survivants->data() + garde);
      fait += k;
      suivi->tirees(k);
      continue;
    }
    const std::size_t candidats =
        garder_candidats<0>(bloc, k, tirage, prises, resume);
    // Branch-free again: every candidate is stored, and only a free one is
    // kept.
    survivants->resize(garde + candidats);
    std::uint32_t *sortie = survivants->data();
    for (std::size_t j = 0; j < candidats; j++) {
      const std::uint32_t index = bloc[j];
      sortie[garde] = index;
      garde += prises.prise(index) ? 0 : 1;
    }
    survivants->resize(garde);
    fait += k;
    suivi->tirees(k);
  }
}

// From this many survivors in a round on, they are settled on every thread
// (reglage_partage); the later rounds, smaller, are settled on this one, as
// all were before (at 30 000 000 points the first round alone holds 30
// million survivors and took 80 ms on one thread).
constexpr std::size_t kSurvivantsEnParallele = std::size_t{1} << 20;

// Settles survivors in stream order: the first of each slot not taken
// before is accepted. Returns the new count of accepted slots, which stops
// at n.
std::size_t regler(const std::vector<std::uint32_t> &survivants,
                   table_des_prises *prises, std::uint32_t *ordre,
                   std::size_t acceptees, std::size_t n) {
  constexpr std::size_t kAhead = 32;
  const std::size_t m = survivants.size();
  for (std::size_t i = 0; i < m && acceptees < n; i++) {
    if (i + kAhead < m) {
      __builtin_prefetch(prises->mot(survivants[i + kAhead]), 1);
    }
    // Branch-free: a refused survivor's entry is written over by the next.
    ordre[acceptees] = survivants[i];
    acceptees += prises->prendre(survivants[i]) ? 1 : 0;
  }
  return acceptees;
}

// A round's survivors, in stream order list after list, settled on several
// threads: the first of each slot not taken before is accepted, and whether
// it is depends on that slot alone. The table is cut into stretches of
// 2^decalage slots, whole words, each owned by one task. First each list,
// on a thread of its own, is dealt out by owner, in stream order within
// each share; then each owner takes its slots from every list's share in
// turn, in that order, noting a byte for each (accepted or not), with its
// stretch of the table in its core's own cache; then each list is read
// again, each survivor's byte found in its owner's share, and the accepted
// ones written into the order at the place that the counts of the lists
// before it give. The same order as regler's, list after list. Returns the
// new count of accepted slots.
class reglage_partage {
 public:
  std::size_t regler(const std::vector<std::vector<std::uint32_t>> &survivants,
                     table_des_prises *prises, std::uint32_t *ordre,
                     std::size_t acceptees, int taches) {
    const std::size_t listes = survivants.size();
    const std::size_t mots = prises->nombre_mots();
    unsigned decalage = 6;
    while (((mots << 6) >> decalage) + 1 > static_cast<std::size_t>(taches) &&
           (std::size_t{1} << decalage) < (mots << 6)) {
      decalage++;
    }
    const std::size_t proprietaires = ((mots << 6) >> decalage) + 1;
    parts_.resize(listes);
    en_parallele(static_cast<int>(listes), [&](int p) {
      repartir(survivants[static_cast<std::size_t>(p)], decalage, proprietaires,
               &parts_[static_cast<std::size_t>(p)]);
    });
    // Each owner counts what it accepts of each list as it takes it.
    std::vector<std::size_t> comptes(proprietaires * listes, 0);
    en_parallele(static_cast<int>(proprietaires), [&](int p) {
      const auto q = static_cast<std::size_t>(p);
      for (std::size_t l = 0; l < listes; l++) {
        part &liste = parts_[l];
        std::size_t compte = 0;
        for (std::size_t i = liste.debuts[q]; i < liste.debuts[q + 1]; i++) {
          const bool accepte = prises->prendre(liste.slots[i]);
          liste.acceptes[i] = accepte ? 1 : 0;
          compte += accepte ? 1 : 0;
        }
        comptes[q * listes + l] = compte;
      }
    });
    std::vector<std::size_t> places(listes + 1, 0);
    for (std::size_t q = 0; q < proprietaires; q++) {
      for (std::size_t l = 0; l < listes; l++) {
        places[l + 1] += comptes[q * listes + l];
      }
    }
    places[0] = acceptees;
    for (std::size_t l = 0; l < listes; l++) places[l + 1] += places[l];
    en_parallele(static_cast<int>(listes), [&](int p) {
      const auto l = static_cast<std::size_t>(p);
      const part &liste = parts_[l];
      std::vector<std::size_t> curseurs(liste.debuts.begin(),
                                        liste.debuts.end() - 1);
      std::size_t place = places[l];
      // Only the accepted are written: a refused one's entry would be the
      // next list's first, which another thread writes.
      for (const std::uint32_t slot : survivants[l]) {
        const std::size_t i = curseurs[slot >> decalage]++;
        if (liste.acceptes[i] != 0) ordre[place++] = slot;
      }
    });
    return places[listes];
  }

 private:
  // One list dealt out by owner: the slots of owner q at debuts[q] to
  // debuts[q + 1] - 1 of `slots`, in stream order, and a byte each.
  struct part {
    std::vector<std::uint32_t> slots;
    std::vector<std::uint8_t> acceptes;
    std::vector<std::size_t> debuts;
  };

  static void repartir(const std::vector<std::uint32_t> &liste,
                       unsigned decalage, std::size_t proprietaires,
                       part *sortie) {
    sortie->debuts.assign(proprietaires + 1, 0);
    for (const std::uint32_t slot : liste)
      sortie->debuts[(slot >> decalage) + 1]++;
    for (std::size_t q = 0; q < proprietaires; q++) {
      sortie->debuts[q + 1] += sortie->debuts[q];
    }
    sortie->slots.resize(liste.size());
    sortie->acceptes.resize(liste.size());
    std::vector<std::size_t> curseurs(sortie->debuts.begin(),
                                      sortie->debuts.end() - 1);
    for (const std::uint32_t slot : liste) {
      sortie->slots[curseurs[slot >> decalage]++] = slot;
    }
  }

  std::vector<part> parts_;
};

// One round: `manche` draws from `flux` cut into as many stretches as
// `survivants` holds, each drawn on a thread of its own into its entry.
void tirer_manche(const flux_tirages &flux, std::uint64_t manche,
                  const tirage_case &tirage, const table_des_prises &prises,
                  const carte_blocs *carte, bool resume, double part_libre,
                  std::vector<std::vector<std::uint32_t>> *survivants,
                  suivi_melange *suivi) {
  const auto taches = static_cast<std::uint64_t>(survivants->size());
  en_parallele(static_cast<int>(taches), [&](int p) {
    const auto q = static_cast<std::uint64_t>(p);
    const std::uint64_t de = manche * q / taches;
    const std::uint64_t a = manche * (q + 1) / taches;
    tirer_segment(flux.suite(de), a - de, tirage, prises, carte, resume,
                  part_libre, &(*survivants)[static_cast<std::size_t>(p)],
                  suivi);
  });
}

// The shuffle in rounds of `manche` draws from `tirages`, each drawn on
// `taches` threads (see above), into ordre, the survivors settled on this
// thread: the table of slots (an eighth of a byte a slot, 27 MB at the
// largest count) stays in the processor's shared cache, and settling there
// was measured faster than on every thread through a table of first
// positions (4 bytes a slot, out of any cache) at every count. The
// survivors of a round are memory that the shuffle on one thread does
// without, and it draws the same order: where they cannot be had, the
// table is emptied again and false returned, for the caller to shuffle on
// one thread from the start.
bool melanger_en_manches(const flux_tirages &tirages, const tirage_case &tirage,
                         std::uint64_t manche, int taches,
                         table_des_prises *prises, std::uint32_t *ordre,
                         std::size_t n, suivi_melange *suivi) {
  std::vector<std::vector<std::uint32_t>> survivants(
      static_cast<std::size_t>(taches));
  reglage_partage partage;
  flux_tirages flux = tirages;
  std::size_t acceptees = 0;
  const bool crible = crible_pour(n);
  carte_blocs carte(n);
  try {
    while (acceptees < n) {
      const std::size_t libres = n - acceptees;
      suivi->nouvelle_manche(libres);
      // The sieve's rounds probe the table through the map, not the summary.
      const bool resume = !crible && prises->resumer_si_utile(libres, n);
      if (crible) prises->cartographier(&carte);
      tirer_manche(flux, manche, tirage, *prises, crible ? &carte : nullptr,
                   resume, static_cast<double>(libres) / static_cast<double>(n),
                   &survivants, suivi);
      std::size_t total = 0;
      for (const auto &s : survivants) total += s.size();
      if (total >= kSurvivantsEnParallele) {
        acceptees =
            partage.regler(survivants, prises, ordre, acceptees, taches);
      } else {
        for (const auto &s : survivants) {
          acceptees = regler(s, prises, ordre, acceptees, n);
        }
      }
      flux = flux.suite(manche);
    }
  } catch (const std::bad_alloc &) {
    prises->vider();
    return false;
  }
  return true;
}

// The groups from the accepted order, on `taches` threads: each group is
// sized on a thread of its own, then each task copies a stretch of the
// order, its reads of the source prefetched far ahead (a read out of the
// cache waits on memory about as long as some hundred entries take to
// copy; sixteen ahead left most of that wait). A generated cloud's points
// are made again from their tenths (`dixiemes`, when given): the reads then
// land in an array a sixteenth of the cloud's size, more of it in the
// cache.
void rassembler_en_parallele(group_t *group, const point_t *points,
                             const std::uint8_t *dixiemes,
                             const std::uint32_t *ordre, int taches) {
  const auto n = static_cast<std::size_t>(group->n_points);
  const auto c = static_cast<std::size_t>(group->n_points_in_group);
  const int taches_des_groupes = std::min(taches, group->n_groups);
  en_parallele(taches_des_groupes, [group, c, taches_des_groupes](int p) {
    for (int g = p; g < group->n_groups; g += taches_des_groupes) {
      group->points[static_cast<std::size_t>(g)].resize(c);
    }
  });
  if (c == 0) return;
  en_parallele(taches, [&](int p) {
    constexpr std::size_t kAhead = 128;
    const auto q = static_cast<std::size_t>(p);
    const auto t = static_cast<std::size_t>(taches);
    const std::size_t debut = n * q / t;
    const std::size_t fin = n * (q + 1) / t;
    // A group at a time, so that no entry costs a division.
    for (std::size_t i = debut; i < fin;) {
      const std::size_t g = i / c;
      const std::size_t premier = g * c;
      const std::size_t dernier = std::min(fin, premier + c);
      point_t *destination = group->points[g].data();
      if (dixiemes != nullptr) {
        for (; i < dernier; i++) {
          if (i + kAhead < fin) {
            __builtin_prefetch(&dixiemes[ordre[i + kAhead]]);
          }
          const std::uint32_t source = ordre[i];
          destination[i - premier] =
              point_genere(static_cast<int>(source), dixiemes[source]);
        }
        continue;
      }
      for (; i < dernier; i++) {
        if (i + kAhead < fin) {
          __builtin_prefetch(&points[ordre[i + kAhead]]);
        }
        destination[i - premier] = points[ordre[i]];
      }
    }
  });
}

// The shuffle drawn from the generator: in rounds on several threads where
// a round keeps more than one busy and the memory they need can be had,
// otherwise on this one; then gathered on every thread.
void melanger_sur_taches(group_t *group, const point_t *points,
                         const std::uint8_t *dixiemes,
                         const flux_tirages &tirages, int taches,
                         std::uint64_t manche, const tirage_case &tirage,
                         table_des_prises *prises, std::uint32_t *ordre,
                         suivi_melange *suivi) {
  const auto n = static_cast<std::size_t>(group->n_points);
  if (manche == 0) {
    manche = std::max<std::uint64_t>(n, kManche);
  }
  const int taches_des_manches = taches_utiles(manche, taches);
  if (taches_des_manches == 1 ||
      !melanger_en_manches(tirages, tirage, manche, taches_des_manches, prises,
                           ordre, n, suivi)) {
    tirer_en_serie(tirages, tirage, prises, ordre, n, suivi, nullptr);
  }
  rassembler_en_parallele(group, points, dixiemes, ordre,
                          taches_utiles(n, taches));
}

// Each source point's group, from the accepted order itself: slot i of the
// order holds source point ordre[i], which the gather put in group i / c.
// The order is a permutation, so the stretches on `taches` threads write
// bytes of their own.
void noter_groupes(const group_t &group, const std::uint32_t *ordre, int taches,
                   std::uint8_t *groupes_des_points) {
  const auto n = static_cast<std::size_t>(group.n_points);
  const auto c = static_cast<std::size_t>(group.n_points_in_group);
  en_parallele(taches, [&](int p) {
    const auto q = static_cast<std::size_t>(p);
    const auto t = static_cast<std::size_t>(taches);
    const std::size_t fin = n * (q + 1) / t;
    // A group at a time, so that no entry costs a division.
    for (std::size_t i = n * q / t; i < fin;) {
      const std::size_t g = i / c;
      const std::size_t dernier = std::min(fin, (g + 1) * c);
      for (; i < dernier; i++) {
        groupes_des_points[ordre[i]] = static_cast<std::uint8_t>(g);
      }
    }
  });
}

}  // namespace

std::uint64_t tirer_ordre(std::uint32_t *ordre, int n,
                          const flux_tirages &tirages) {
  if (n <= 0) return 0;
  const auto places = static_cast<std::size_t>(n);
  suivi_melange suivi(nullptr, nullptr, places);
  table_des_prises prises(places);
  return tirer_en_serie(tirages, tirage_case(n), &prises, ordre, places, &suivi,
                        nullptr);
}

void melanger(group_t *group, const point_t *points,
              const flux_tirages &tirages, int taches,
              std::atomic<std::size_t> *avancement, std::uint64_t manche,
              std::uint8_t *groupes_des_points, temoin_t *temoin,
              const std::uint8_t *dixiemes) {
  const auto n = static_cast<std::size_t>(group->n_points);
  suivi_melange suivi(avancement, temoin, n);
  if (n > 0) {
    const tirage_case tirage(group->n_points);
    // Every entry of the order is written before the gather reads it.
    const auto ordre = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    table_des_prises prises(n);
    if (tirages.divisible()) {
      melanger_sur_taches(group, points, dixiemes, tirages, taches, manche,
                          tirage, &prises, ordre.get(), &suivi);
    } else {
      melanger_en_trainant(group, points, tirages, tirage, &prises, ordre.get(),
                           &suivi);
    }
    if (groupes_des_points != nullptr) {
      noter_groupes(*group, ordre.get(),
                    tirages.divisible() ? taches_utiles(n, taches) : 1,
                    groupes_des_points);
    }
  }
  suivi.fini();
}

}  // namespace regression
