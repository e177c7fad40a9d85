// The run as a value: the cloud, its shuffle into three groups, the seven
// fits with their exact lines and the three comparisons, computed before
// anything is printed or written, so that the report, the JSON document,
// the warnings and the export each read the same figures.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ajustements.h"
#include "courbe.h"
#include "equation.h"
#include "group.h"
#include "moindres_carres.h"
#include "parallele.h"
#include "suivi.h"
#include "tirage.h"

namespace regression {

// One fit: the line that the descent fitted to its points, with the four
// sums it read them through, and the line's squared error over the same
// points as a double (the report prints the groups' errors as floats).
struct ajustement_t {
  const char *cle;  // its key and its name, from kAjustements
  const char *nom;
  int points;  // how many points it was fitted on
  sommes_t sommes;
  vector_t droite;  // slope in x, intercept in y
  // How the descent ran: its passes, why it stopped, the rate it used.
  long long passes;
  arret_descente arret;
  double taux;
  double inertie;  // the momentum's beta (0 for the fixed step)
  double erreur;
  // The exact least-squares line of the same points; nothing where they
  // hold fewer than two distinct abscissas, so that no line is determined
  // and the descent only shows where it started.
  std::optional<moindres_carres_t> exacte;
  // How far the descent's line is from the exact one; nothing where no
  // line is determined.
  std::optional<ecart_t> ecart;
  // With reglages_descente::releve, the descent's curve (courbe.h);
  // otherwise empty.
  std::vector<point_courbe> courbe;
};

// A group set against the pair fitted without it, as the report compares
// them: the group's slope and intercept minus the pair's, in double, and
// the absolute difference of their squared errors, each rounded to a float
// first and subtracted in single precision.
struct comparaison_t {
  const char *groupe;  // the keys of the two fits: "G2" and "0-1"...
  const char *paire;
  vector_t difference;
  float difference_erreur;
};

struct experience_t {
  std::shared_ptr<const point_t[]> nuage_points;
  int nb_points;
  group_t groups;  // the cloud shuffled into kNombreGroupes groups
  // Where it was asked for, the group (0, 1 or 2) of each point of the
  // cloud, in cloud order, as the shuffle put it there: one byte a point.
  std::optional<std::vector<std::uint8_t>> groupe_des_points;
  // The seven fits, in the order of kAjustements: the whole cloud, the
  // pairs, the groups.
  std::array<ajustement_t, kNombreAjustements> ajustements;
  // In the order of kComparaisons: figured once with the fits, for every
  // output that prints them.
  std::array<comparaison_t, kNombreComparaisons> comparaisons;
};

// Whether the descent of `fit` ended at a line that is not finite.
bool a_diverge(const ajustement_t &fit);
// Whether it stopped on a step shorter than its tolerance, or a gradient
// below its own, at a finite line; a descent stopped at its pass limit has
// not.
bool a_converge(const ajustement_t &fit);
// The relative excess of squared error above which a descent off the
// default settings is said to have stopped short of the least-squares line.
constexpr double kExcesRelatifSignale = 1e-6;

// Whether `fit` stopped, at a finite line, with a relative excess above
// kExcesRelatifSignale.
bool arrete_loin(const ajustement_t &fit);

// Whether some setting of `r` is off its default.
bool reglages_changes(const reglages_descente &r);

// Whether the descent of some fit of the run diverged.
bool a_diverge(const experience_t &run);

// Where a run's draws come from, once rand() has been seeded: the
// generator, where it gives rand()'s own sequence for the seed, on up to
// `taches` threads; otherwise rand() itself, on the calling thread. Either
// way the draws, and so the run, are the same.
struct source_tirages {
  flux_tirages flux;  // rand() itself unless a generator is given
  int taches = 1;
};

// Who takes the cloud as soon as it is drawn, to work on it while the run
// goes on (the export, which writes the coordinates meanwhile).
class preneur_nuage {
 public:
  // The cloud as drawn, on the run's own thread, before the shuffle;
  // whoever keeps a share of it keeps the points where they are, even past
  // an exception.
  virtual void nuage_pret(std::shared_ptr<const point_t[]> points, int N) = 0;
  // Memory ran out in the run: waits, on the run's own thread, for that
  // work to end, so that the memory it holds is free again. Returns whether
  // there was any to give back, for the run to try once more.
  virtual bool rendre_memoire() = 0;

 protected:
  preneur_nuage() = default;
  preneur_nuage(const preneur_nuage &) = default;
  preneur_nuage &operator=(const preneur_nuage &) = default;
  ~preneur_nuage() = default;
};

// The seven fits read some 7 points a point of the cloud (the sums, then
// the squared error, over each of them); starting the threads they would
// take costs more than that up to some hundred thousand points (measured
// on 15 processors: at 100 000 points 1.6 ms on threads against 0.8 ms on
// the calling thread, at 300 000 points 1.0 ms against 2.6 ms).
constexpr int kSeuilAjustements = 2 * kSeuilParallele;
static_assert(kSeuilAjustements == 131072);

// The run of nb_points points (a multiple of kNombreGroupes): the default
// cloud when no count was given, otherwise a generated cloud, whose draws
// come first, then the shuffle's. Every fit descends under `reglages`.
// `suivi` is told each step as it starts; the caller stops it. `preneur`,
// when given, takes the cloud once it is drawn (see preneur_nuage). With
// `noter_groupes`, the run keeps each point's group (groupe_des_points).
// Below kSeuilParallele points no thread is started; below
// kSeuilAjustements the fits start none, and the one thread a run starts is
// the shuffle's gather, where its draws come from rand() itself. Off the
// default arithmetic (descente_precise_demandee), each fit descends by
// descente_precise from its exact sums, once those are gathered.
// Throws std::bad_alloc when memory runs out.
experience_t calculer_experience(bool nombre_donne, int nb_points,
                                 const source_tirages &source,
                                 const reglages_descente &reglages,
                                 suivi_t &suivi,
                                 preneur_nuage *preneur = nullptr,
                                 bool noter_groupes = false);

}  // namespace regression
