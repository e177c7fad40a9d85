// Regression core: plane records, the squared-error measure, the line fit
// by gradient descent, and the random draws behind the synthetic clouds.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

namespace regression {

// A point of the plane. Point arrays are passed as a pointer to the first
// point with a signed 32-bit count beside it; the functions below only read
// them and keep no pointer to them.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
typedef struct _point_t {  // the tag is part of the record's interface
  double x;                // abscissa
  double y;                // ordinate
} point_t;

// A vector of the plane, always passed and returned by value. A fitted line
// y = a*x + b is a vector_t with the slope a in x and the intercept b in y.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
typedef struct _vector_t {  // the tag is part of the record's interface
  double x;
  double y;
} vector_t;

// Sum over the first nb_points points of the squared residual
// ((x * a) + b - y)^2, accumulated in array order. Not divided by the count,
// not halved, not square-rooted; 0.0 for a count of 0 or less.
double erreur_quadratique(double a, double b, const point_t *points,
                          int nb_points);

// The squared error continued over more points: returns res plus the squared
// residuals of the first nb_points points, each added as (residual^2) + the
// running sum, in array order. Continuing over array b what array a began
// gives, bit for bit, erreur_quadratique over a and b joined.
double cumuler_erreur(double a, double b, const point_t *points, int nb_points,
                      double res);

// The four sums the fit reads its points through.
typedef struct sommes_t {
  double A;  // sum of x * x
  double B;  // sum of x
  double C;  // sum of y * x
  double D;  // sum of y
} sommes_t;

// Adds the terms of the first N points to the running sums s, in array
// order, each update being (term) + (running sum). Continuing over array b
// what array a began gives, bit for bit, the sums of a and b joined.
sommes_t cumuler_sommes(sommes_t s, const point_t *points, int N);

// Several sums continued over the same points in one reading of them:
// each s[k] becomes cumuler_sommes(s[k], points, N), bit for bit, for every
// k below s.size().
void cumuler_sommes(std::span<sommes_t> s, const point_t *points, int N);

// Several squared errors continued over the same points in one reading of
// them: each res[k] becomes cumuler_erreur(droites[k].x, droites[k].y,
// points, N, res[k]), bit for bit, for every k below res.size() (droites at
// least as long).
void cumuler_erreurs(std::span<const vector_t> droites, std::span<double> res,
                     const point_t *points, int N);

// The descent of descente_gradient from sums already formed over N points:
// descente_reglee(s, N, {}).droite, bit for bit.
vector_t descente_sommes(sommes_t s, int N);

// Fits y = a*x + b to the first N points by gradient descent on the squared
// error, starting from (2, 2) with the fixed learning rate 0.0015, and stops
// once a step is no longer than 1e-5. Returns the slope in x and the
// intercept in y. Converges when 0.0015 times the largest eigenvalue of
// [[sum x^2, sum x], [sum x, N]] is below 2; otherwise the estimate swings
// until it overflows and the result holds infinities or NaNs.
vector_t descente_gradient(const point_t *points, int N);

// The method of a descent: the fixed step, Polyak's heavy ball (the step
// plus beta times the last move), or Nesterov's accelerated gradient (the
// step taken from the point the last move, times beta, leads to).
enum class methode_descente { fixe, inertie, nesterov };

// What ends a descent: a step no longer than the tolerance, or a gradient
// no longer than the tolerance times the gradient at the start.
enum class critere_arret { pas, gradient };

// How a descent runs: today's fixed settings by default.
struct reglages_descente {
  double taux = 0.0015;      // the learning rate, unless automatique
  bool automatique = false;  // --learning-rate=auto: see descente_precise.h
  double tolerance = 1e-5;   // the loop runs while the step is longer
  std::optional<long long> max_passes;  // --max-passes; none by default
  methode_descente methode = methode_descente::fixe;  // --method
  std::optional<double> inertie;  // --momentum's beta; none for auto
  bool reduire = false;           // --standardize
  bool gradient_exact = false;    // --gradient=exact
  critere_arret critere = critere_arret::pas;  // --stop
  // With the gradient's stop and no --tolerance: each fit's own, from its
  // conditioning (see descente_precise.h), instead of `tolerance`.
  bool tolerance_auto = false;
  // --curve: each fit of a run keeps its estimates on the curve's schedule
  // (courbe.h). Only observes: the passes and the lines are the same.
  bool releve = false;
};

class releve_descente;

// Whether a descent under `r` leaves the default arithmetic of
// descente_reglee for the accurate one of descente_precise.h: any method
// but the fixed step, standardized abscissas, the gradient's stop, or the
// accurate gradient asked for.
inline bool descente_precise_demandee(const reglages_descente &r) {
  return r.methode != methode_descente::fixe || r.reduire || r.gradient_exact ||
         r.critere == critere_arret::gradient;
}

// The most passes a descent runs when no max_passes is given: far above what
// fits take at the default tolerance, at the default rate or 1/λmax (tens of
// thousands; 60 171 for group G1 of 666 points from seed 11 at 1/λmax), but
// a tolerance below what a step in double can still resolve would otherwise
// let the estimate swing between two doubles for ever.
constexpr long long kPassesPlafond = 1'000'000'000;

// Why a descent stopped, with the word the JSON document gives each.
enum class arret_descente {
  pas,       // "step": the last step was no longer than the tolerance
  non_fini,  // "not_finite": the slope or the intercept is not finite
  limite,    // "max_passes": the limit of passes was reached
  gradient,  // "gradient": the gradient fell to its tolerance
};

// A descent's outcome.
struct resultat_descente {
  vector_t droite;  // slope in x, intercept in y
  // How many passes the loop ran (585 for the default cloud's whole fit).
  long long passes;
  arret_descente arret;
  double taux;           // the learning rate this fit used
  double inertie = 0.0;  // the momentum's beta it used (0 for the fixed step)
};

// The descent from sums s formed over N points, under `reglages`. With
// H = [[A, B], [B, N]] and the half-gradient g(v) = H v - (C, D), it starts
// from (2, 2) (the step into it, from (1, 1), opens the loop) and each pass
// replaces v by v - taux * g(v), evaluated in that order, one rounding per
// operation. It runs while the last step is longer than the tolerance and
// fewer than max_passes passes (kPassesPlafond without one) have run; a
// step whose length is NaN ends it. The stop is then, in this order:
// non_fini where the slope or the intercept is not finite; limite where the
// limit of passes was reached, even had that last step been short enough;
// pas otherwise. With automatique, taux is 1 / λmax, λmax the larger
// eigenvalue of H, so that every direction of the error contracts and the
// descent never diverges; a fit of no points has λmax = 0 and a zero
// gradient, and takes the rate 1, which leaves it at (2, 2).
resultat_descente descente_reglee(sommes_t s, int N,
                                  const reglages_descente &reglages);

// The same descent, bit for bit, handing `releve` its estimate at pass 0
// (the start) and after each pass that releve->prochaine() asks for, then
// the last.
resultat_descente descente_reglee(sommes_t s, int N,
                                  const reglages_descente &reglages,
                                  releve_descente *releve);

// The largest square q with sqrt(q) <= tolerance, so that for every q of
// at least 0, or NaN, sqrt(q) > tolerance exactly when q > the result:
// sqrt rounds correctly and never goes down as q goes up, so the squares
// whose root passes the tolerance are all those above one double. A
// tolerance below 0 or NaN is its own answer (every root passes the one,
// none the other).
double carre_seuil(double tolerance);

// The descents of several fits at once: resultats[k] is
// descente_reglee(sommes[k], N[k], reglages), bit for bit, for each k below
// sommes.size() (N and resultats at least as long). Each pass of one is a
// chain of dependent operations that leaves the processor waiting; made
// side by side, the chains of several overlap, so that the seven descents of
// a small run take little more time than the longest alone.
void descentes_reglees(std::span<const sommes_t> sommes, std::span<const int> N,
                       const reglages_descente &reglages,
                       std::span<resultat_descente> resultats);

// (a.x * scalaire, a.y * scalaire)
vector_t produit_scalaire(double scalaire, vector_t a);
// (a.x * b.x, a.y * b.y)
vector_t produit_vecteur(vector_t a, vector_t b);
// (a.x + b.x, a.y + b.y)
vector_t addiction_vecteur(vector_t a, vector_t b);
// (a.x - b.x, a.y - b.y)
vector_t soustraction_vecteur(vector_t a, vector_t b);
// Euclidean length, without prior scaling: overflows to infinity once a
// component exceeds about 1.3e154 in magnitude.
double norme(vector_t a);

// One of 0.0, 0.1, ..., 1.0 from one raw draw of rand().
double get_random_between_0_and_1();

// An integer in [min, max], both included, from one raw draw of rand(), by
// the plain remainder with no rejection of the generator's top values.
// Requires min <= max with (max + 1) - min representable as an int. Defined
// here so that the shuffle, which calls it tens of millions of times on a
// large cloud, pays for the draw and nothing else.
inline int get_random_int(int min, int max) {
  const int span = (max + 1) - min;
  return min + (std::rand() % span);
}

// The abscissa of point i of a generated cloud: (10 * i) / 30 in integer
// arithmetic (0, 0, 0, 1, 1, 1, ...). Requires 10 * i to fit in an int:
// a cloud has at most kNuageGenereMax points.
constexpr int abscisse_generee(int i) { return (10 * i) / 30; }
constexpr int kNuageGenereMax = INT_MAX / 10 + 1;

// The tenths by which a generated point's ordinate stands above its
// abscissa, 0 to 10, from its raw draw: the plain remainder, with no
// rejection of the generator's top values.
constexpr std::uint8_t dixieme_tire(std::uint32_t tirage) {
  return static_cast<std::uint8_t>(tirage % 11);
}

// Point i of a generated cloud, from its tenths alone: so a generated point
// is its index and one byte, and a copy of it can be made again from them.
inline point_t point_genere(int i, std::uint8_t dixieme) {
  const double x = static_cast<double>(abscisse_generee(i));
  return point_t{x, x + (static_cast<double>(dixieme) / 10.0)};
}

// Writes points 0 to N - 1 of the caller's array: point i has the abscissa
// abscisse_generee(i) and that
// abscissa plus get_random_between_0_and_1() as ordinate. Takes exactly one
// draw per point, none for N <= 0. Requires 10 * (N - 1) to fit in an int.
// When `faits` is given, it follows how many points are written, for a
// display of progress on another thread.
void generate_points(point_t *points, int N,
                     std::atomic<std::size_t> *faits = nullptr);

class flux_tirages;

// The same cloud, drawn from `tirages` (a generator, or rand() itself):
// point i takes the draw i of the stream that `tirages` gives, so the cloud
// is the one generate_points writes when rand() would give that stream.
// From a generator, drawn on up to `taches` threads, the calling one
// included; below kSeuilParallele points no thread is started. From rand()
// itself, on the calling thread. `faits` follows how many points are
// written. Where `dixiemes` is given (N bytes), entry i receives point i's
// tenths (dixieme_tire of its draw).
void generate_points(point_t *points, int N, const flux_tirages &tirages,
                     int taches, std::atomic<std::size_t> *faits = nullptr,
                     std::uint8_t *dixiemes = nullptr);

}  // namespace regression
