#include "etude.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "citation.h"
#include "experience.h"
#include "graines.h"
#include "json.h"
#include "ligne_commande.h"
#include "lignes.h"
#include "memoire.h"
#include "messages.h"
#include "parallele.h"
#include "progression.h"
#include "remplacement.h"
#include "statistiques.h"
#include "statut.h"
#include "tirage.h"

namespace regression {

// The memory a run holds at its peak, at most, for each of its points: the
// cloud, its groups, the shuffle's order and its survivors come to some 36
// bytes a point of address space, and its threads' stacks to at most 4
// (256 KiB a thread, and a thread for each 65 536 points at the most).
constexpr std::uint64_t kOctetsParPoint = 48;

// Points that the runs being made may hold between them: 400 MB. Runs of
// more than this many points go one at a time, each on all the threads, as
// a single run would.
constexpr long long kPointsALaFois = 1LL << 23;
static_assert(kPointsALaFois * kOctetsParPoint / 1000000 == 402);

std::uint64_t memoire_du_run(int nb_points) {
  return static_cast<std::uint64_t>(std::max(nb_points, 0)) * kOctetsParPoint;
}

// A run takes some tens of microseconds for each thousand points: lots of
// about this many points keep each hand-out, and each flush, some
// milliseconds apart at most, while the lines still come out steadily.
constexpr long long kPointsParLot = 1LL << 12;

repartition repartir(bool generateur, int taches, int nb_points, long long runs,
                     std::optional<std::uint64_t> memoire) {
  // rand() itself is one state for the whole process: one run at a time.
  if (!generateur) return {1, 1, 1};
  long long a_la_fois =
      std::clamp<long long>(kPointsALaFois / std::max(nb_points, 1), 1,
                            std::min<long long>(taches, runs));
  if (memoire) {
    const auto tenus = static_cast<long long>(std::min<std::uint64_t>(
        *memoire / memoire_du_run(std::max(nb_points, 1)),
        static_cast<std::uint64_t>(a_la_fois)));
    a_la_fois = std::max(1LL, tenus);
  }
  // Each thread gets some sixteen lots, so that the last to end does not
  // leave the others idle for long; one thread has nothing to share.
  const long long par_lot =
      a_la_fois == 1 ? 1
                     : std::clamp<long long>(
                           std::min(kPointsParLot / std::max(nb_points, 1),
                                    runs / (16 * a_la_fois)),
                           1, runs);
  return {static_cast<int>(a_la_fois),
          std::max(1, taches / static_cast<int>(a_la_fois)), par_lot};
}

namespace {

// What a summary keeps of a fit (its slope, intercept and squared error,
// then its least-squares slope and intercept, its passes and its gap's
// relative excess) and of a comparison (its slope, intercept and squared
// error). The stops are counted as the runs end, and kept in no run's
// place.
constexpr std::size_t kFiguresAjustement = 7;
constexpr std::size_t kFiguresComparaison = 3;
// The 58 doubles a run that a summary keeps.
static_assert(kNombreAjustements * kFiguresAjustement +
                  kNombreComparaisons * kFiguresComparaison ==
              58);

// The figures that a summary is made of: one double a run for each, at the
// run's place in seed order, so that the summary is the same whatever order
// the runs end in and on however many threads. A figure that is not finite
// is kept as it is; resumer leaves it out.
struct figures_etude {
  std::array<std::array<std::vector<double>, kFiguresAjustement>,
             kNombreAjustements>
      ajustements;
  std::array<std::array<std::vector<double>, kFiguresComparaison>,
             kNombreComparaisons>
      comparaisons;
  // For each comparison, the runs whose group's squared error was below the
  // pair's.
  std::array<std::atomic<std::size_t>, kNombreComparaisons> en_dessous{};
  // For each fit, the runs that stopped for each reason: counted as the
  // runs end, so that a run keeps no figure more for them.
  std::array<std::array<std::atomic<std::size_t>, kNombreArrets>,
             kNombreAjustements>
      arrets{};
};

// The doubles a summary keeps of each run: one in each of the vectors of
// figures_etude.
constexpr std::size_t kValeursParRun =
    std::tuple_size_v<decltype(figures_etude::ajustements)> *
        std::tuple_size_v<decltype(figures_etude::ajustements)::value_type> +
    std::tuple_size_v<decltype(figures_etude::comparaisons)> *
        std::tuple_size_v<decltype(figures_etude::comparaisons)::value_type>;
static_assert(kValeursParRun == 58);

// The memory a summary of `runs` runs holds: the figures it keeps of each,
// and the copy that resumer works on while it summarises one of them.
std::uint64_t memoire_du_resume(long long runs) {
  return static_cast<std::uint64_t>(runs) *
         (kValeursParRun + kDoublesDeTravailParValeur) * sizeof(double);
}

// Room for `runs` runs in each figure.
void preparer(figures_etude *figures, std::size_t runs) {
  for (auto &fit : figures->ajustements) {
    for (auto &valeurs : fit) valeurs.resize(runs);
  }
  for (auto &comparaison : figures->comparaisons) {
    for (auto &valeurs : comparaison) valeurs.resize(runs);
  }
}

// Run i's figures into their places.
void garder(figures_etude *figures, std::size_t i, const experience_t &run) {
  constexpr double kAucune = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    const ajustement_t &fit = run.ajustements[f];
    auto &valeurs = figures->ajustements[f];
    valeurs[0][i] = fit.droite.x;
    valeurs[1][i] = fit.droite.y;
    valeurs[2][i] = fit.erreur;
    valeurs[3][i] = fit.exacte ? fit.exacte->pente : kAucune;
    valeurs[4][i] = fit.exacte ? fit.exacte->ordonnee : kAucune;
    valeurs[5][i] = static_cast<double>(fit.passes);
    valeurs[6][i] = fit.ecart && fit.ecart->exces_relatif
                        ? *fit.ecart->exces_relatif
                        : kAucune;
    figures->arrets[f][rang_d_arret(fit.arret)].fetch_add(
        1, std::memory_order_relaxed);
  }
  for (std::size_t c = 0; c < kNombreComparaisons; c++) {
    const comparaison_t &comparaison = run.comparaisons[c];
    auto &valeurs = figures->comparaisons[c];
    valeurs[0][i] = comparaison.difference.x;
    valeurs[1][i] = comparaison.difference.y;
    valeurs[2][i] = static_cast<double>(comparaison.difference_erreur);
    const double groupe = run.ajustements[kComparaisons[c].groupe].erreur;
    const double paire = run.ajustements[kComparaisons[c].paire].erreur;
    if (std::isfinite(groupe) && std::isfinite(paire) && groupe < paire) {
      figures->en_dessous[c].fetch_add(1, std::memory_order_relaxed);
    }
  }
}

// How every run of the study is made.
struct plan_etude {
  const ligne_commande &lc;
  unsigned graine;  // the first run's, where `graines` is empty
  // The runs' seeds in their order, or none for graine, graine + 1, ...
  std::span<const unsigned> graines;
  int nb_points;
  // Whether the draws come from a generator of each run's own; otherwise
  // from rand(), seeded before each run.
  bool generateur;
  figures_etude *figures;  // where a summary keeps them; null for lines
};

// One run made: its line (none for a summary), its status, and what the
// single run's warnings would have said of it.
struct run_fait {
  std::string ligne;
  int status = kSuccess;
  bool diverge = false;
  bool limite = false;  // a fit stopped at its limit of passes
  bool indetermine = false;
  bool loin = false;  // off the defaults, a fit stopped short of the line
};

unsigned graine_du_run(const plan_etude &plan, long long i) {
  if (!plan.graines.empty()) return plan.graines[static_cast<std::size_t>(i)];
  // Unsigned arithmetic: past 4294967295 the seeds wrap to 0.
  return plan.graine + static_cast<unsigned>(i);
}

// Run i on `taches` threads: the same run on any number.
run_fait faire_run(const plan_etude &plan, long long i, int taches) {
  const unsigned graine = graine_du_run(plan, i);
  source_tirages source;
  if (plan.generateur) {
    source.flux = generateur_rand(graine);
    source.taches = taches;
  } else {
    std::srand(graine);
  }
  // The study's own line shows how far it has got; a run's steps do not.
  progression muette(false);
  const experience_t run = calculer_experience(
      plan.lc.nombre_donne, plan.nb_points, source, plan.lc.descente, muette);
  run_fait fait;
  fait.status = statut_du_run(run, nullptr);
  fait.diverge = a_diverge(run);
  const bool changes = reglages_changes(plan.lc.descente);
  for (const ajustement_t &fit : run.ajustements) {
    fait.indetermine = fait.indetermine || !fit.exacte;
    fait.limite = fait.limite || fit.arret == arret_descente::limite;
    fait.loin = fait.loin || (changes && arrete_loin(fit));
  }
  if (plan.figures != nullptr) {
    garder(plan.figures, static_cast<std::size_t>(i), run);
  } else {
    const std::optional<std::string> mot =
        plan.lc.nombre_donne ? std::optional(plan.lc.mot_nombre) : std::nullopt;
    fait.ligne =
        ligne_json(run, {graine, mot, nullptr, fait.status, plan.lc.descente});
  }
  return fait;
}

// The runs of which some fit diverged, had no determined line, or stopped
// short of it off the default settings: how many, and the first in seed
// order.
struct decompte {
  long long nombre = 0;
  long long premier = 0;
};

void compter(decompte *d, long long i) {
  d->premier = d->nombre == 0 ? i : std::min(d->premier, i);
  d->nombre++;
}

void ajouter(decompte *d, const decompte &autre) {
  if (autre.nombre == 0) return;
  d->premier =
      d->nombre == 0 ? autre.premier : std::min(d->premier, autre.premier);
  d->nombre += autre.nombre;
}

// A lot: runs that follow one another in seed order, made by one thread,
// their lines joined in one string and written with one flush.
struct lot_fait {
  std::string lignes;
  long long runs = 0;
  int status = kSuccess;
  decompte diverges, limites, indetermines, loin;
};

// The runs in lots of `par_lot`, handed out in seed order to the threads
// that make them, and written in that order by the calling thread. A lot
// is handed out only while fewer than `fenetre` lots made or being made
// wait for their turn, so that the study holds a few lines at a time,
// however many runs it has. At most `a_la_fois` runs are made at once,
// each on `taches_par_run` threads, fewer where memory runs out.
class deroulement {
 public:
  deroulement(const plan_etude &plan, long long runs, long long par_lot,
              std::size_t fenetre, int a_la_fois, int taches_par_run,
              std::atomic<std::size_t> *faits)
      : plan_(plan),
        runs_(runs),
        par_lot_(par_lot),
        lots_((runs + par_lot - 1) / par_lot),
        permis_(a_la_fois),
        taches_run_(taches_par_run),
        prets_(fenetre),
        faits_(faits) {}

  // On a thread other than the caller's: makes lots until none is left or
  // the study stops.
  void aider() {
    try {
      while (const std::optional<long long> j = prendre()) {
        deposer(*j, faire_lot(*j));
      }
    } catch (...) {
      arreter();
      throw;
    }
  }

  // On the calling thread, whose signals are those of the process (a
  // closed pipe's SIGPIPE ends it as it ends a single run): writes each
  // lot as soon as it is next, and makes lots while none is. Returns once
  // every run is written, 0, or once a write failed, its errno.
  int conduire() {
    try {
      for (;;) {
        std::unique_lock<std::mutex> verrou(garde_);
        // Woken by the lot it waits for, or when it may make one.
        attente_ = true;
        conducteur_.wait(verrou, [this] {
          return arret_ || ecrits_ == lots_ || prets_[place(ecrits_)] ||
                 peut_lancer();
        });
        attente_ = false;
        if (arret_) {
          return 0;
        }
        if (ecrits_ == lots_) {
          // The threads still waiting for a place have nothing left to do.
          verrou.unlock();
          arreter();
          return 0;
        }
        if (std::optional<lot_fait> &pret = prets_[place(ecrits_)]) {
          const lot_fait lot = std::move(*pret);
          pret.reset();
          ecrits_++;
          verrou.unlock();
          // A place in the window is free for one more lot.
          aides_.notify_one();
          if (const int erreur =
                  lot.lignes.empty() ? 0 : sortie_.ecrire(lot.lignes)) {
            if (sortie_.coupee()) {
              dire("the results' file is cut back to its last whole line");
            }
            arreter();
            return erreur;
          }
          faits_->fetch_add(static_cast<std::size_t>(lot.runs),
                            std::memory_order_relaxed);
          continue;
        }
        const long long j = lances_++;
        verrou.unlock();
        deposer(j, faire_lot(j));
      }
    } catch (...) {
      arreter();
      throw;
    }
  }

  int status() const { return status_; }
  const decompte &diverges() const { return diverges_; }
  const decompte &limites() const { return limites_; }
  const decompte &indetermines() const { return indetermines_; }
  const decompte &loin() const { return loin_; }

 private:
  // A run being made, counted from its start to its end however it ends,
  // memoire_ released meanwhile (`verrou` holds it outside).
  class en_cours {
   public:
    en_cours(deroulement *d, std::unique_lock<std::mutex> *verrou)
        : d_(d), verrou_(verrou) {
      d_->en_cours_++;
      verrou_->unlock();
    }
    ~en_cours() {
      verrou_->lock();
      d_->en_cours_--;
      d_->place_.notify_all();
    }
    en_cours(const en_cours &) = delete;
    en_cours &operator=(const en_cours &) = delete;

   private:
    deroulement *d_;
    std::unique_lock<std::mutex> *verrou_;
  };

  std::size_t place(long long j) const {
    return static_cast<std::size_t>(j) % prets_.size();
  }
  // With garde_ held.
  bool peut_lancer() const {
    return lances_ < lots_ &&
           lances_ < ecrits_ + static_cast<long long>(prets_.size());
  }

  // Run i, once it may start beside the runs being made. A run is a pure
  // function of its seed, on any number of threads: one that memory ran out
  // for (its own memory given back as it unwound) is made again from the
  // start, and its line and figures are those it would have had. Before
  // that, fewer runs are let at once: no more than the others still being
  // made, so that it waits for one of them to end; where it was already
  // alone, every run from then on takes one thread, as a single run does
  // where memory is short. Only a run alone on one thread gives up.
  run_fait faire_run_borne(long long i) {
    std::unique_lock<std::mutex> verrou(memoire_);
    for (;;) {
      place_.wait(verrou, [this] { return en_cours_ < permis_; });
      const int taches = taches_run_;
      try {
        const en_cours compte(this, &verrou);
        return faire_run(plan_, i, taches);
      } catch (const std::bad_alloc &) {
        if (en_cours_ > 0 || permis_ > 1) {
          permis_ = std::max(1, std::min(permis_, en_cours_));
        } else if (taches > 1) {
          taches_run_ = 1;
        } else {
          throw;
        }
      }
    }
  }

  lot_fait faire_lot(long long j) {
    lot_fait lot;
    const long long debut = j * par_lot_;
    const long long fin = std::min(debut + par_lot_, runs_);
    lot.runs = fin - debut;
    for (long long i = debut; i < fin; i++) {
      const run_fait fait = faire_run_borne(i);
      lot.lignes += fait.ligne;
      lot.status = std::max(lot.status, fait.status);
      if (fait.diverge) compter(&lot.diverges, i);
      if (fait.limite) compter(&lot.limites, i);
      if (fait.indetermine) compter(&lot.indetermines, i);
      if (fait.loin) compter(&lot.loin, i);
    }
    return lot;
  }

  std::optional<long long> prendre() {
    std::unique_lock<std::mutex> verrou(garde_);
    aides_.wait(verrou,
                [this] { return arret_ || lances_ == lots_ || peut_lancer(); });
    if (arret_ || lances_ == lots_) {
      return std::nullopt;
    }
    return lances_++;
  }

  void deposer(long long j, lot_fait lot) {
    bool reveiller = false;
    {
      const std::lock_guard<std::mutex> verrou(garde_);
      status_ = std::max(status_, lot.status);
      ajouter(&diverges_, lot.diverges);
      ajouter(&limites_, lot.limites);
      ajouter(&indetermines_, lot.indetermines);
      ajouter(&loin_, lot.loin);
      prets_[place(j)] = std::move(lot);
      // Only the lot that the writer waits for wakes it: the others wait
      // their turn without a system call.
      reveiller = attente_ && j == ecrits_;
    }
    if (reveiller) conducteur_.notify_one();
  }

  void arreter() {
    {
      const std::lock_guard<std::mutex> verrou(garde_);
      arret_ = true;
    }
    conducteur_.notify_all();
    aides_.notify_all();
  }

  // Each lot goes out on its own, so that a reader of a pipe gets its lines
  // while the study goes on, and one of a file whole lines only.
  sortie_lignes sortie_;
  const plan_etude &plan_;
  const long long runs_;
  const long long par_lot_;
  const long long lots_;
  std::mutex garde_;
  std::condition_variable conducteur_;  // the writer, on the calling thread
  std::condition_variable aides_;       // the other threads
  bool attente_ = false;                // whether the writer waits
  long long lances_ = 0;                // lots handed out
  long long ecrits_ = 0;                // lots written, or taken, for a summary
  bool arret_ = false;
  // The runs being made, how many may be at once, and the threads of each.
  std::mutex memoire_;
  std::condition_variable place_;  // a run has ended
  int en_cours_ = 0;
  int permis_;
  int taches_run_;
  std::vector<std::optional<lot_fait>> prets_;  // lot j at j % size
  std::atomic<std::size_t> *faits_;
  int status_ = kSuccess;
  decompte diverges_, limites_, indetermines_, loin_;
};

resume_etude resumer_etude(const plan_etude &plan, long long runs,
                           const figures_etude &figures, int status) {
  const ligne_commande &lc = plan.lc;
  const int nb_points = plan.nb_points;
  resume_etude r{};
  r.runs = runs;
  if (plan.graines.empty()) {
    r.plages = {{plan.graine, plan.graine + static_cast<unsigned>(runs - 1)}};
  } else {
    // The seeds in the study's order are those of graines_triees.
    std::vector<unsigned> triees(plan.graines.begin(), plan.graines.end());
    std::ranges::sort(triees);
    r.plages = plages_de(triees);
  }
  r.mot_nombre = lc.nombre_donne ? std::optional(lc.mot_nombre) : std::nullopt;
  r.nb_points = nb_points;
  r.descente = lc.descente;
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    const auto &valeurs = figures.ajustements[f];
    std::array<std::size_t, kNombreArrets> arrets{};
    for (std::size_t a = 0; a < kNombreArrets; a++) {
      arrets[a] = figures.arrets[f][a].load();
    }
    r.ajustements[f] = {kAjustements[f].cle, resumer(valeurs[0]),
                        resumer(valeurs[1]), resumer(valeurs[2]),
                        resumer(valeurs[3]), resumer(valeurs[4]),
                        resumer(valeurs[5]), arrets,
                        resumer(valeurs[6])};
  }
  for (std::size_t c = 0; c < kNombreComparaisons; c++) {
    const auto &valeurs = figures.comparaisons[c];
    r.comparaisons[c] = {kAjustements[kComparaisons[c].groupe].cle,
                         kAjustements[kComparaisons[c].paire].cle,
                         resumer(valeurs[0]),
                         resumer(valeurs[1]),
                         resumer(valeurs[2]),
                         figures.en_dessous[c].load()};
  }
  r.status = status;
  return r;
}

// What the single runs' warnings would have said, once for the study: how
// many runs `quoi`, and the seed that makes the first again.
void avertir_etude(const plan_etude &plan, const decompte &d, const char *quoi,
                   long long runs) {
  if (d.nombre > 0) {
    signaler(
        "warning: %s in %lld of the %lld runs, the "
        "first of seed %u",
        quoi, d.nombre, runs, graine_du_run(plan, d.premier));
  }
}

}  // namespace

int etudier(const ligne_commande &lc, unsigned graine,
            std::span<const unsigned> graines, int nb_points,
            int *erreur_ecriture) {
  const long long runs =
      graines.empty() ? *lc.runs : static_cast<long long>(graines.size());
  if (!graines.empty()) graine = graines.front();
  const int taches = lc.taches ? *lc.taches : processeurs_disponibles();
  if (lc.verbeux && !graines.empty()) {
    signaler("%lld runs of the seeds of %s, %s %d points, no files", runs,
             citer(*lc.fichier_graines).c_str(),
             lc.nombre_donne ? "generated" : "the default cloud of", nb_points);
  } else if (lc.verbeux) {
    signaler(
        "%lld runs of the seeds %u to %u, %s %d points, "
        "no files",
        runs, graine, graine + static_cast<unsigned>(runs - 1),
        lc.nombre_donne ? "generated" : "the default cloud of", nb_points);
  }
  // Whether the C library's rand() is the generator, asked once, of the
  // first seed: a rand() put in front of it gives another sequence for
  // every seed.
  const bool generateur = rand_est_reproduit(graine);
  // What the machine can give, before anything is asked of it: Linux grants
  // the address space of the summary's figures at once and finds the pages
  // only as they are written, so that a summary too large for the machine
  // would be ended by the out-of-memory killer rather than fail.
  const std::optional<std::uint64_t> disponible =
      memoire_disponible(relever_memoire());
  const std::uint64_t resume = lc.resume ? memoire_du_resume(runs) : 0;
  std::optional<std::uint64_t> pour_les_runs = disponible;
  if (disponible) pour_les_runs = *disponible - std::min(*disponible, resume);
  const repartition r =
      repartir(generateur, taches, nb_points, runs, pour_les_runs);
  if (lc.resume && disponible) {
    const std::uint64_t besoin =
        resume +
        static_cast<std::uint64_t>(r.a_la_fois) * memoire_du_run(nb_points);
    if (besoin > *disponible) {
      signaler(
          "a summary of %lld runs needs %s of memory, more than the %s "
          "available",
          runs, taille_lisible(besoin).c_str(),
          taille_lisible(*disponible).c_str());
      return kResourceFailure;
    }
  }
  std::optional<figures_etude> figures;
  if (lc.resume) {
    preparer(&figures.emplace(), static_cast<std::size_t>(runs));
  }
  const plan_etude plan{lc,        graine,     graines,
                        nb_points, generateur, figures ? &*figures : nullptr};
  // Runs done of all, for the progress line, which a terminal shows once
  // the study has lasted half a second, with their rate and the time left.
  // A signal that ends the study erases the line before the process goes,
  // so that the shell's prompt does not land after it.
  std::atomic<std::size_t> faits{0};
  const gardien_des_caches gardien;
  progression suivi;
  suivi.compter("run", &faits, static_cast<std::size_t>(runs));
  deroulement d(plan, runs, r.par_lot,
                2 * static_cast<std::size_t>(r.a_la_fois), r.a_la_fois,
                r.taches_par_run, &faits);
  en_parallele(r.a_la_fois, [&d, erreur_ecriture](int part) {
    if (part == 0) {
      *erreur_ecriture = d.conduire();
    } else {
      d.aider();
    }
  });
  suivi.terminer();
  if (*erreur_ecriture != 0) {
    return d.status();
  }
  avertir_etude(plan, d.diverges(), "a fit diverged", runs);
  avertir_etude(plan, d.limites(), "a fit stopped at its limit of passes",
                runs);
  avertir_etude(plan, d.indetermines(), "a fit has no determined line", runs);
  avertir_etude(plan, d.loin(), "a fit stopped short of the least-squares line",
                runs);
  if (figures) {
    errno = 0;
    if (std::fputs(
            document_resume(resumer_etude(plan, runs, *figures, d.status()))
                .c_str(),
            stdout) == EOF) {
      *erreur_ecriture = errno;
    }
  }
  return d.status();
}

}  // namespace regression
