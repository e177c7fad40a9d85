// The curve of a descent: its estimate at passes 0, 1, 2, ... on a
// schedule whose size is bounded whatever the passes, and for each of those
// estimates its squared error, its excess over the least-squares line's,
// and for a pair the squared error of the same line on the group the pair
// leaves out; and the curve of a run's seven fits as CSV text.
//
// The descent records; it never waits on what records: a releve_descente
// only keeps the slope and intercept of the passes on the schedule, and the
// figures are made afterwards from the fits' exact sums.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ajustements.h"
#include "equation.h"
#include "moindres_carres.h"

namespace regression {

struct experience_t;

// Every pass from 0 to kPassesToutes is on the schedule; after it, the
// passes nearest to 10^(k / kParDecade) for k = 100 log10(kPassesToutes) + 1,
// + 2, ..., so kParDecade in each decade; and the last pass of the descent.
constexpr long long kPassesToutes = 1000;
constexpr int kParDecade = 100;

// The first pass after `passe` (at least 0) that is on the schedule, the
// last pass aside; LLONG_MAX where none is below it.
long long passe_suivante(long long passe);

// The most estimates the curve of a descent of `passes` passes holds: one
// for each pass of the schedule up to `passes`, and the last.
std::size_t taille_courbe(long long passes);

// The bound on taille_courbe whatever the passes (a descent runs at most
// LLONG_MAX passes): 2 598 estimates.
std::size_t taille_courbe_maximale();

// One estimate of a descent.
struct estimation_t {
  long long passe;
  vector_t droite;  // slope in x, intercept in y
};

// What the descent hands its estimates to, pass by pass. It asks for one
// where passe == prochaine() and gives it to noter(); at its end, finir()
// adds the last pass, unless it was noted already.
class releve_descente {
 public:
  releve_descente() = default;
  [[nodiscard]] long long prochaine() const { return prochaine_; }
  void noter(long long passe, vector_t droite);
  void finir(long long passe, vector_t droite);
  [[nodiscard]] const std::vector<estimation_t> &estimations() const {
    return estimations_;
  }

 private:
  long long prochaine_ = 0;
  std::vector<estimation_t> estimations_;
};

// One estimate of a fit's curve and its figures, each from the exact sums,
// in double-double, rounded once: E(v) as E(v*) + (v - v*)^T H (v - v*),
// the excess (v - v*)^T H (v - v*) as the JSON document's gap gives it, and
// for a pair, with g the group it leaves out and v*_g that group's own
// least-squares line, E_g(v) = E_g(v*_g) + (v - v*_g)^T H_g (v - v*_g).
// NaN where a figure's line is not determined (fewer than two distinct
// abscissas) or is not that of a pair, and where v is not finite.
struct point_courbe {
  long long passe;
  vector_t droite;
  double erreur;
  double exces;
  double erreur_tenue;  // E_g(v)
};

// A fit's estimates as its curve, every figure NaN until figurer_courbe.
std::vector<point_courbe> courbe_de(std::span<const estimation_t> estimations);

// Sets the figures of each estimate of a fit's curve, q being the fit's
// quadratic and `tenue` that of the group it leaves out (nullptr for a fit
// that is not a pair).
void figurer_courbe(std::span<point_courbe> courbe, const quadratique_t &q,
                    const quadratique_t *tenue);

// The group that fit f leaves out, where f is a pair (kComparaisons).
std::optional<indice_ajustement> groupe_laisse(std::size_t f);

// The fields of the CSV text's header, in order.
inline constexpr const char *kColonnesCourbe[] = {
    "fit",
    "pass",
    "slope",
    "intercept",
    "squared_error",
    "excess_error",
    "held_out_squared_error",
    "held_out_least_squares",
};

// The curves of the run's seven fits as CSV: one header line (the names of
// kColonnesCourbe, separated by commas), then one line per estimate, the
// fits in the order of kAjustements and each fit's passes in order. A figure
// is written in the shortest form that reads back to the same double, a NaN
// as nan and an infinity as inf or -inf. Empty curves (a run that recorded
// none) give the header alone.
std::string texte_courbe(const experience_t &run);

}  // namespace regression
