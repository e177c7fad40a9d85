#include "group.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "parallele.h"
#include "tirage.h"

namespace {

// Below this many draws a part of the work costs less than the thread it
// would run on.
constexpr std::uint64_t kSegmentMinimum = std::uint64_t{1} << 16;

// Stores the counts and sizes the record's groups, which stay empty with room
// for n_points_in_group points each.
void open_groups(group_t *group, int n_points, int n_groups) {
  group->n_points = n_points;
  group->n_groups = n_groups;
  group->n_points_in_group = n_points / n_groups;
  group->points.assign(static_cast<std::size_t>(n_groups), {});
  for (auto &g : group->points) {
    g.reserve(static_cast<std::size_t>(group->n_points_in_group));
  }
}

// The shuffle's draw, get_random_int(0, n - 1), for one n fixed for the
// whole shuffle. A shuffle of n points makes about n ln n draws, and each
// draw's remainder sits on the path from rand() to the probe of the slot
// table, so a hardware division there costs a sizeable part of the draw
// itself. The remainder is taken instead by multiplying with the 64-bit
// fraction ceil(2^64 / n): the low 64 bits of that product are the
// fractional part of r / n, and scaling them by n gives r mod n. This is
// exact for every 32-bit dividend and divisor (Lemire, Kaser and Kurz,
// "Faster remainder by direct computation", 2019), so the draws are the
// same as get_random_int's, one rand() each.
class tirage_case {
 public:
  explicit tirage_case(int n)
      : n_(static_cast<std::uint32_t>(n)), fraction_(UINT64_MAX / n_ + 1) {}

  int operator()() const {
    return static_cast<int>(reste(static_cast<std::uint32_t>(std::rand())));
  }

  // r mod n, for any raw draw r below 2^32.
  std::uint32_t reste(std::uint32_t r) const {
    const std::uint64_t low = fraction_ * r;
    return static_cast<std::uint32_t>((static_cast<uint128>(low) * n_) >> 64);
  }

 private:
  __extension__ typedef unsigned __int128 uint128;
  std::uint32_t n_;
  std::uint64_t fraction_;  // wraps to 0 for n = 1, which still gives r mod 1
};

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

// Draws the shuffled order of n slots into ordre, publishing how far it has
// got after every batch. While k slots are free the next k draws are all
// needed, rejected or not, so a batch of at most k never draws more than
// the plain loop would. Each draw's slot is asked for ahead with a
// prefetch, which, unlike a load, the lock inside the next rand() does not
// wait for; the batch is probed once drawn, from the cache. The probe is
// branch-free, since whether a slot is taken cannot be predicted.
//
// The only question ever asked of a slot is whether it is taken, so one bit
// per slot will do (prises, zeroed, (n + 63) / 64 words): at millions of
// points the table stays in cache while the draws probe it anywhere. It
// allocates nothing, so it cannot throw while the gather waits on it.
void tirer_ordre(std::size_t n, std::uint32_t *ordre, std::uint64_t *prises,
                 std::atomic<std::size_t> *publiees,
                 std::atomic<std::size_t> *places) {
  const tirage_case tirage(n > 0 ? static_cast<int>(n) : 1);
  constexpr std::size_t kLot = 256;
  std::uint32_t lot[kLot];
  std::size_t acceptees = 0;
  while (acceptees < n) {
    const std::size_t k = std::min(n - acceptees, kLot);
    for (std::size_t j = 0; j < k; j++) {
      lot[j] = static_cast<std::uint32_t>(tirage());
      __builtin_prefetch(&prises[lot[j] / 64], 1);
    }
    for (std::size_t j = 0; j < k; j++) {
      const std::uint32_t index = lot[j];
      std::uint64_t &mot = prises[index / 64];
      const std::uint64_t bit = std::uint64_t{1} << (index % 64);
      const bool libre = (mot & bit) == 0;
      mot |= bit;
      // A rejected draw's entry is written over by the next draw; the last
      // draw of the shuffle is always accepted, so none lands past the end.
      ordre[acceptees] = index;
      acceptees += libre ? 1 : 0;
    }
    publiees->store(acceptees, std::memory_order_release);
    if (places != nullptr) {
      places->store(acceptees, std::memory_order_relaxed);
    }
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
// A round is n draws (at least kManche): while f slots are free, it keeps
// about f survivors and accepts about f (1 - 1/e) of them, so the settling
// handles some 1.6 n survivors in all, against n ln n draws.
constexpr std::uint64_t kManche = 4096;

// How far the shuffle has got, for a display on another thread: the share
// of the draws it is expected to need. When a round starts with `libres` of
// the n slots free, the rest of the shuffle takes n H(libres) draws on
// average, so the expected whole is the draws made so far and that; the
// share is the draws made over the whole, which moves with the draws
// rather than with the rounds and, on average, does not jump when the next
// round revises the whole. It never goes back and ends at 1 with the last
// slot.
class suivi_melange {
 public:
  suivi_melange(std::atomic<std::size_t> *avancement, std::size_t n)
      : avancement_(avancement), n_(static_cast<double>(n)) {}

  void nouvelle_manche(std::size_t libres) {
    attendues_ = static_cast<double>(faites_.load(std::memory_order_relaxed)) +
                 n_ * nombre_harmonique(libres);
  }
  void tirees(std::size_t k) {
    if (avancement_ == nullptr) return;
    const auto faites = static_cast<double>(
        faites_.fetch_add(k, std::memory_order_relaxed) + k);
    // Short of 1 until the last slot is taken.
    const double part = std::min(faites / attendues_, 0.999);
    const auto valeur = static_cast<std::size_t>(
        part * static_cast<double>(kAvancementComplet));
    std::size_t avant = avancement_->load(std::memory_order_relaxed);
    while (avant < valeur && !avancement_->compare_exchange_weak(
                                 avant, valeur, std::memory_order_relaxed)) {
    }
  }
  void fini() {
    if (avancement_ != nullptr) {
      avancement_->store(kAvancementComplet, std::memory_order_relaxed);
    }
  }

 private:
  std::atomic<std::size_t> *avancement_;
  double n_;
  double attendues_ = 1.0;  // written between rounds only
  std::atomic<std::size_t> faites_{0};
};

// The slots taken, one bit a slot, shared by the thread that settles a
// round and the threads that draw the next one: bits are only ever set, so
// a draw that reads its slot as taken is refused for good, and one that
// reads it free is settled again. The words are read and written through
// atomic references, plain loads and stores on the machines this runs on.
class table_des_prises {
  // A block of the summary: 8 words, 512 slots.
  static constexpr std::size_t kMotsParBloc = 8;

 public:
  explicit table_des_prises(std::size_t n)
      : mots_((n + 63) / 64),
        resume_((mots_.size() + kMotsParBloc * 64 - 1) / (kMotsParBloc * 64)) {}

  bool prise(std::uint32_t index) const {
    return ((charger(mots_[index / 64]) >> (index % 64)) & 1) != 0;
  }
  // Takes the slot; false if it was taken already. One thread alone calls
  // it, the one that settles; it stores the word either way, so that
  // nothing in it waits on a branch that cannot be predicted.
  bool prendre(std::uint32_t index) {
    std::uint64_t &mot = mots_[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    const std::uint64_t avant = charger(mot);
    std::atomic_ref<std::uint64_t>(mot).store(avant | bit,
                                              std::memory_order_relaxed);
    return (avant & bit) == 0;
  }
  // Takes the slot, from any of several threads at once.
  void prendre_ensemble(std::uint32_t index) {
    std::atomic_ref<std::uint64_t>(mots_[index / 64])
        .fetch_or(std::uint64_t{1} << (index % 64), std::memory_order_relaxed);
  }
  const std::uint64_t *mot(std::uint32_t index) const {
    return &mots_[index / 64];
  }
  // Every slot free again.
  void vider() { std::fill(mots_.begin(), mots_.end(), 0); }

  // Late in a shuffle nearly every draw is refused, and the table (an eighth
  // of a byte a point, tens of megabytes at the largest counts) no longer
  // fits in a cache. The summary says which blocks of 512 slots hold a free
  // one as the round starts, in a bit each, small enough to stay in a
  // core's cache: a draw into a full block is refused without touching the
  // table. Made between rounds, while no thread writes the table.
  void resumer() {
    std::fill(resume_.begin(), resume_.end(), 0);
    for (std::size_t bloc = 0; bloc * 8 < mots_.size(); bloc++) {
      std::uint64_t plein = ~std::uint64_t{0};
      for (std::size_t k = bloc * 8; k < std::min(mots_.size(), bloc * 8 + 8);
           k++) {
        plein &= charger(mots_[k]);
      }
      // The last word's slots past the end count as free; harmless, since
      // no draw lands there.
      if (plein != ~std::uint64_t{0} || bloc * 8 + 8 > mots_.size()) {
        resume_[bloc / 64] |= std::uint64_t{1} << (bloc % 64);
      }
    }
  }
  // The summary pays once most blocks of 512 slots are full, which is when
  // fewer than a sixteenth of the n slots are free: made then, and true.
  bool resumer_si_utile(std::size_t libres, std::size_t n) {
    const bool utile = libres * 16 < n;
    if (utile) {
      resumer();
    }
    return utile;
  }
  // Whether the block of the slot held a free one when the round started.
  bool bloc_libre(std::uint32_t index) const {
    const std::size_t bloc = index / 512;
    return ((resume_[bloc / 64] >> (bloc % 64)) & 1) != 0;
  }

 private:
  static std::uint64_t charger(const std::uint64_t &mot) {
    return std::atomic_ref<const std::uint64_t>(mot).load(
        std::memory_order_relaxed);
  }
  std::vector<std::uint64_t> mots_;
  std::vector<std::uint64_t> resume_;
};

// The k raw draws of `bloc` taken to their slots, in place, with the
// candidates kept at the front in stream order: every slot, or with
// `resume` those in a block that the summary says held a free one. Each
// candidate's word of the table is asked for ahead with a prefetch (for
// writing with kPourEcrire), to be probed from the cache. Written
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

// One stretch of a round: `longueur` draws from `flux` onwards, each taken
// to a slot, and the slots free in the table appended to `survivants` in
// stream order, about part_libre of them. With `resume`, a slot in a block that
// the summary says was full is refused at once; the others are asked for ahead
// with a prefetch, then probed from the cache. Stops early once `arret` is set.
void tirer_segment(generateur_rand flux, std::uint64_t longueur,
                   const tirage_case &tirage, const table_des_prises &prises,
                   bool resume, double part_libre,
                   std::vector<std::uint32_t> *survivants, suivi_melange *suivi,
                   const std::atomic<bool> &arret) {
  constexpr std::size_t kBloc = 2048;
  std::uint32_t bloc[kBloc];
  survivants->clear();
  // About part_libre of the draws survive: room for them, and some more,
  // so that the vector seldom grows.
  survivants->reserve(static_cast<std::size_t>(
      std::min(1.0, 1.02 * part_libre) * static_cast<double>(longueur) +
      2.0 * kBloc));
  for (std::uint64_t fait = 0;
       fait < longueur && !arret.load(std::memory_order_relaxed);) {
    const auto k = static_cast<std::size_t>(
        std::min<std::uint64_t>(kBloc, longueur - fait));
    flux.remplir(bloc, k);
    const std::size_t candidats =
        garder_candidats<0>(bloc, k, tirage, prises, resume);
    // Branch-free again: every candidate is stored, and only a free one is
    // kept.
    std::size_t garde = survivants->size();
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

// The shuffle on one thread: each draw is taken or refused at once, in
// stream order, as the plain loop does, so there is nothing to settle.
// A block of draws has its slots asked for ahead with a prefetch, then
// probed from the cache, branch-free. Every n draws, once most blocks of
// 512 slots are full, the summary is made again, and a draw into a block it
// says is full is refused without touching the table: a full block stays
// full. Returns once the n slots are taken.
void tirer_en_serie(generateur_rand flux, const tirage_case &tirage,
                    table_des_prises *prises, std::uint32_t *ordre,
                    std::size_t n, suivi_melange *suivi) {
  constexpr std::size_t kBloc = 2048;
  std::uint32_t bloc[kBloc];
  std::size_t acceptees = 0;
  bool resume = false;
  for (std::uint64_t tirees = 0; acceptees < n; tirees += kBloc) {
    if (tirees % std::max<std::uint64_t>(n, kManche) < kBloc) {
      const std::size_t libres = n - acceptees;
      suivi->nouvelle_manche(libres);
      resume = prises->resumer_si_utile(libres, n);
    }
    flux.remplir(bloc, kBloc);
    const std::size_t candidats =
        garder_candidats<1>(bloc, kBloc, tirage, *prises, resume);
    for (std::size_t j = 0; j < candidats && acceptees < n; j++) {
      // Branch-free: a refused draw's entry is written over by the next.
      ordre[acceptees] = bloc[j];
      acceptees += prises->prendre(bloc[j]) ? 1 : 0;
    }
    suivi->tirees(kBloc);
  }
}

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

// From this many slots on, the table of slots no longer stays in a core's
// cache, and settling on several threads pays.
constexpr std::size_t kSettlementEnsemble = std::size_t{1} << 23;

// No survivor of a round: an entry of `premier` that no survivor holds.
constexpr std::uint32_t kAucun = UINT32_MAX;

// Settles a round's survivors, `survivants[p]` being stretch p of the
// round's stream, on a thread a stretch. A survivor's slot was free when
// the round started, so it is accepted exactly when no earlier survivor of
// the round drew the same slot: each survivor puts its position in the
// round into the slot's entry of `premier`, the smallest staying, and is
// accepted where its own is what stays. Each stretch's accepted slots are
// then copied into the order after those of the stretches before it, so in
// stream order, and taken in the table. The same slots as regler() would
// accept, in the same order; the slots are random, so the work is mostly
// waiting on memory, and the threads wait side by side. Returns the new
// count of accepted slots. Requires fewer than 2^32 - 1 survivors.
//
// An entry is never put back: a slot survives only in the round that first
// draws it, since one of its survivors is accepted there, so a later round
// never meets an entry that an earlier one wrote.
std::size_t regler_en_parallele(
    const std::vector<std::vector<std::uint32_t>> &survivants,
    table_des_prises *prises, std::uint32_t *premier, std::uint32_t *ordre,
    std::size_t acceptees) {
  constexpr std::size_t kAhead = 16;
  const int parts = static_cast<int>(survivants.size());
  std::vector<std::uint32_t> debut(survivants.size() + 1, 0);
  for (std::size_t p = 0; p < survivants.size(); p++) {
    debut[p + 1] = debut[p] + static_cast<std::uint32_t>(survivants[p].size());
  }
  const auto entree = [premier](std::uint32_t slot) {
    return std::atomic_ref<std::uint32_t>(premier[slot]);
  };
  en_parallele(parts, [&](int p) {
    const auto &s = survivants[static_cast<std::size_t>(p)];
    for (std::size_t i = 0; i < s.size(); i++) {
      if (i + kAhead < s.size()) {
        __builtin_prefetch(&premier[s[i + kAhead]], 1);
      }
      const auto position =
          debut[static_cast<std::size_t>(p)] + static_cast<std::uint32_t>(i);
      auto e = entree(s[i]);
      std::uint32_t tenue = e.load(std::memory_order_relaxed);
      while (position < tenue &&
             !e.compare_exchange_weak(tenue, position,
                                      std::memory_order_relaxed)) {
      }
    }
  });
  std::vector<std::vector<std::uint32_t>> acceptes(survivants.size());
  en_parallele(parts, [&](int p) {
    const auto &s = survivants[static_cast<std::size_t>(p)];
    auto &a = acceptes[static_cast<std::size_t>(p)];
    a.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); i++) {
      if (i + kAhead < s.size()) {
        __builtin_prefetch(&premier[s[i + kAhead]]);
      }
      const auto position =
          debut[static_cast<std::size_t>(p)] + static_cast<std::uint32_t>(i);
      if (entree(s[i]).load(std::memory_order_relaxed) == position) {
        a.push_back(s[i]);
      }
    }
  });
  std::vector<std::size_t> place(survivants.size() + 1, acceptees);
  for (std::size_t p = 0; p < survivants.size(); p++) {
    place[p + 1] = place[p] + acceptes[p].size();
  }
  en_parallele(parts, [&](int p) {
    const auto &a = acceptes[static_cast<std::size_t>(p)];
    std::copy(a.begin(), a.end(), ordre + place[static_cast<std::size_t>(p)]);
    for (const std::uint32_t slot : a) {
      prises->prendre_ensemble(slot);
    }
  });
  return place.back();
}

// The groups from the accepted order, on `parts` threads: each group is
// sized on a thread of its own, then each part copies a stretch of the
// order, its reads of the source prefetched ahead.
void rassembler_en_parallele(group_t *group, const point_t *points,
                             const std::uint32_t *ordre, int parts) {
  const auto n = static_cast<std::size_t>(group->n_points);
  const auto c = static_cast<std::size_t>(group->n_points_in_group);
  const int parts_des_groupes = std::min(parts, group->n_groups);
  en_parallele(parts_des_groupes, [group, c, parts_des_groupes](int p) {
    for (int g = p; g < group->n_groups; g += parts_des_groupes) {
      group->points[static_cast<std::size_t>(g)].resize(c);
    }
  });
  if (c == 0) return;
  en_parallele(parts, [&](int p) {
    constexpr std::size_t kAhead = 16;
    const std::size_t debut =
        n * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts);
    const std::size_t fin =
        n * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(parts);
    // A group at a time, so that no entry costs a division.
    for (std::size_t i = debut; i < fin;) {
      const std::size_t g = i / c;
      const std::size_t premier = g * c;
      const std::size_t dernier = std::min(fin, premier + c);
      point_t *destination = group->points[g].data();
      for (; i < dernier; i++) {
        if (i + kAhead < fin) {
          __builtin_prefetch(&points[ordre[i + kAhead]]);
        }
        destination[i - premier] = points[ordre[i]];
      }
    }
  });
}

// How many parts of at least kSegmentMinimum units `unites` makes, up to
// `taches`.
int nombre_de_parts(std::uint64_t unites, int taches) {
  const std::uint64_t parts = unites / kSegmentMinimum;
  return static_cast<int>(std::clamp<std::uint64_t>(
      parts, 1, static_cast<std::uint64_t>(std::max(taches, 1))));
}

// The shuffle in rounds of `manche` draws from `tirages`, each drawn on
// `parts` threads (see above), into ordre. The survivors of a round, and
// beyond 8 million slots the first position of each slot, are memory that
// the shuffle on one thread does without, and draws the same order: where
// they cannot be had, the survivors are settled on this thread, or, for
// the survivors themselves, the table is emptied again and false returned,
// for the caller to shuffle on one thread from the start.
bool melanger_en_manches(const generateur_rand &tirages,
                         const tirage_case &tirage, std::uint64_t manche,
                         int parts, table_des_prises *prises,
                         std::uint32_t *ordre, std::size_t n,
                         suivi_melange *suivi) {
  std::vector<std::vector<std::uint32_t>> survivants(
      static_cast<std::size_t>(parts));
  const std::atomic<bool> arret{false};
  // Where survivors are settled on several threads: the first position in
  // the round of each slot, allocated on first use.
  std::unique_ptr<std::uint32_t[]> premier;
  bool en_ensemble = n >= kSettlementEnsemble;
  generateur_rand flux = tirages;
  std::size_t acceptees = 0;
  try {
    while (acceptees < n) {
      const std::size_t libres = n - acceptees;
      suivi->nouvelle_manche(libres);
      const bool resume = prises->resumer_si_utile(libres, n);
      en_parallele(parts, [&](int p) {
        const std::uint64_t de = manche * static_cast<std::uint64_t>(p) /
                                 static_cast<std::uint64_t>(parts);
        const std::uint64_t a = manche * static_cast<std::uint64_t>(p + 1) /
                                static_cast<std::uint64_t>(parts);
        generateur_rand segment = flux;
        segment.avancer(de);
        tirer_segment(segment, a - de, tirage, *prises, resume,
                      static_cast<double>(libres) / static_cast<double>(n),
                      &survivants[static_cast<std::size_t>(p)], suivi, arret);
      });
      std::size_t nombre = 0;
      for (const auto &s : survivants) {
        nombre += s.size();
      }
      // Where the table of slots outgrows a core's cache (8 million slots
      // and more), many survivors are settled on every thread; otherwise
      // this thread settles them faster than threads could be started.
      bool ensemble =
          en_ensemble && nombre >= kSegmentMinimum && nombre < kAucun;
      if (ensemble && !premier) {
        try {
          premier = std::make_unique_for_overwrite<std::uint32_t[]>(n);
          en_parallele(parts, [&](int p) {
            std::fill(premier.get() + n * static_cast<std::size_t>(p) /
                                          static_cast<std::size_t>(parts),
                      premier.get() + n * static_cast<std::size_t>(p + 1) /
                                          static_cast<std::size_t>(parts),
                      kAucun);
          });
        } catch (const std::bad_alloc &) {
          premier.reset();
          en_ensemble = ensemble = false;
        }
      }
      if (ensemble) {
        acceptees = regler_en_parallele(survivants, prises, premier.get(),
                                        ordre, acceptees);
      } else {
        for (const auto &s : survivants) {
          acceptees = regler(s, prises, ordre, acceptees, n);
        }
      }
      flux.avancer(manche);
    }
  } catch (const std::bad_alloc &) {
    prises->vider();
    return false;
  }
  return true;
}

}  // namespace

// Summed for small k; beyond, by its expansion, which is then good to
// within 1/(120 k^4): about 1e-7 where the sum stops, and falling fast.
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

void create_group(group_t *group, const point_t *points, int n_points,
                  int n_groups) {
  open_groups(group, n_points, n_groups);
  const point_t *next = points;
  for (auto &g : group->points) {
    g.assign(next, next + group->n_points_in_group);
    next += group->n_points_in_group;
  }
}

void create_group_random(group_t *group, const point_t *points, int n_points,
                         int n_groups, std::atomic<std::size_t> *places) {
  open_groups(group, n_points, n_groups);
  const auto n = static_cast<std::size_t>(n_points);
  // Every entry of the order is written before the gather reads it.
  const auto ordre = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  std::vector<std::uint64_t> prises((n + 63) / 64);
  std::atomic<std::size_t> publiees{0};
  std::thread rassembleur;
  try {
    // A small shuffle is over before a thread would have started.
    if (n >= kSegmentMinimum) {
      const fils_sans_signaux masque;
      rassembleur = std::thread(rassembler, group, points, ordre.get(),
                                std::cref(publiees));
    }
  } catch (const std::system_error &) {
    // No thread to be had: the gather follows the draws instead.
  }
  tirer_ordre(n, ordre.get(), prises.data(), &publiees, places);
  if (rassembleur.joinable()) {
    rassembleur.join();
  } else {
    rassembler(group, points, ordre.get(), publiees);
  }
}

std::vector<point_t> regroup(const group_t *group, int cadran_a, int cadran_b) {
  const auto &a = group->points[static_cast<std::size_t>(cadran_a)];
  const auto &b = group->points[static_cast<std::size_t>(cadran_b)];
  std::vector<point_t> result;
  result.reserve(a.size() + b.size());
  result.insert(result.end(), a.begin(), a.end());
  result.insert(result.end(), b.begin(), b.end());
  return result;
}

std::vector<point_t> peek_group(const group_t *group, int cadran) {
  return group->points[static_cast<std::size_t>(cadran)];
}

void print_group(const group_t *group) {
  std::printf("nb points %d ", group->n_points);
  std::printf("nb groups %d ", group->n_groups);
  std::printf("points per group %d \n", group->n_points_in_group);
  for (int i = 0; i < group->n_groups; i++) {
    const auto &g = group->points[static_cast<std::size_t>(i)];
    for (int j = 0; j < group->n_points_in_group; j++) {
      const point_t &p = g[static_cast<std::size_t>(j)];
      std::printf("[%d:%d] = %f,%f\n", i, j, p.x, p.y);
    }
  }
}

void destroy_group(group_t *group) {
  // Swapping with an empty vector gives the storage back, which clear()
  // alone would not.
  std::vector<std::vector<point_t>>().swap(group->points);
}

void create_group_random(group_t *group, const point_t *points, int n_points,
                         int n_groups, const generateur_rand &tirages,
                         int taches, std::atomic<std::size_t> *avancement,
                         std::uint64_t manche) {
  open_groups(group, n_points, n_groups);
  const auto n = static_cast<std::size_t>(n_points);
  suivi_melange suivi(avancement, n);
  if (n == 0) {
    suivi.fini();
    return;
  }
  const tirage_case tirage(n_points);
  // Every entry of the order is written before the gather reads it.
  const auto ordre = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  table_des_prises prises(n);
  if (manche == 0) {
    manche = std::max<std::uint64_t>(n, kManche);
  }
  const int parts = nombre_de_parts(manche, taches);
  if (parts == 1 || !melanger_en_manches(tirages, tirage, manche, parts,
                                         &prises, ordre.get(), n, &suivi)) {
    tirer_en_serie(tirages, tirage, &prises, ordre.get(), n, &suivi);
  }
  suivi.fini();
  rassembler_en_parallele(group, points, ordre.get(),
                          nombre_de_parts(n, taches));
}
