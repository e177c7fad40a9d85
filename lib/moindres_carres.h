// The exact least-squares line of a set of points, beside the descent: the
// line y = a*x + b that minimises the sum of squared residuals, computed
// from the points themselves (not from the descent's four raw sums, whose
// cancellation grows with the count), with its squared error, the standard
// errors of a and b, and the coefficient of determination.
//
// Two methods, one chosen for a whole partition:
// - Exact integer sums, where every abscissa is an integer below 2^31 in
//   magnitude and every ordinate y has y - x exact as a double, on the grid
//   of 2^-56 and within 64 of x: every cloud the program draws, and its
//   default cloud. The sums of x, t = (y - x) * 2^56, x^2, x*t and t^2 are
//   integers, summed exactly; the line is then solved in 512-bit integers
//   up to one division of double-doubles, so a and b are the exact
//   rational values rounded to double (within one ulp), and so on.
// - Otherwise, double-double sums of the points' offsets from a common
//   centre near the mean: each product error-free, each block of points
//   summed with compensation, the blocks in double-double. The figures are
//   then as accurate as about 100 bits of working precision allow.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arithmetique.h"
#include "equation.h"

namespace regression {

// The exact least-squares line of some points, and what it says of them.
struct moindres_carres_t {
  double pente;     // the slope a
  double ordonnee;  // the intercept b
  double erreur;    // the sum of the squared residuals of that line
  // The standard errors of a and b, with sigma^2 = erreur / (n - 2):
  // sqrt(sigma^2 / Sxx) and sqrt(sigma^2 (1/n + mean(x)^2 / Sxx)), Sxx the
  // centred sum of squares of x. Nothing under three points.
  std::optional<double> ecart_pente;
  std::optional<double> ecart_ordonnee;
  // 1 - erreur / sum((y - mean(y))^2). Nothing where every y is the same.
  std::optional<double> r2;
};

// What the points of one group give towards the lines of fits made of
// whole groups. Only cumuls of one call of cumuler_groupes are combined.
struct cumul_mc {
  bool entier = true;  // which method: see above
  std::int64_t n = 0;
  // Exact sums of x, t, x^2, x*t and t^2.
  entier_long sx, st, sxx, sxt, stt;
  // Double-double sums of dx = x - centre.x, dy = y - centre.y, dx^2,
  // dx*dy and dy^2, and the ranges of x and y.
  dd_t sdx, sdy, sdxx, sdxy, sdyy;
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
  point_t centre{};
};

// The cumuls of each group, read once, on up to `taches` threads, the
// calling one included. The cumuls, and so the lines, do not depend on the
// number of threads: the points are read in fixed blocks, combined in
// order.
std::vector<cumul_mc> cumuler_groupes(
    const std::vector<std::span<const point_t>> &groupes, int taches);

// The cumul of the points of both.
cumul_mc reunir(const cumul_mc &a, const cumul_mc &b);

// The line of the points a cumul gathered; nothing where they hold fewer
// than two distinct abscissas, so that no line is determined.
std::optional<moindres_carres_t> resoudre(const cumul_mc &cumul);

// The squared error of a fit as the quadratic it is in the line v = (a, b):
// E(v) = E(v*) + (v - v*)^T H (v - v*), with H = [[A, B], [B, n]] (A the
// sum of x^2, B that of x) and the half-gradient g(v) = H v - (C, D) (C
// the sum of x y, D that of y) = H (v - v*). Every figure is formed from
// the cumul's exact sums (or, off the grid, its double-double ones) and
// rounded once to a double-double.
struct quadratique_t {
  dd_t A, B, n, C, D;
  // n A - B^2, the determinant of H: exact before its one rounding, so it
  // is 0 only where the line is not determined.
  dd_t determinant;
  dd_t moyenne_x;  // B / n (0 for no points)
  // The least-squares line v* and its squared error E(v*), where H is
  // invertible.
  std::optional<std::array<dd_t, 2>> ligne;
  dd_t erreur_minimale;
};

// The quadratic of the points a cumul gathered.
quadratique_t quadratique(const cumul_mc &cumul);

// How far a line v is from the least-squares one, in what it costs:
// the excess of squared error E(v) - E(v*) = d^T H d with d = v - v*,
// written as n (d_b + mean(x) d_a)^2 + (det H / n) d_a^2, two terms of the
// same sign, so that nothing cancels; the excess over E(v*) (nothing where
// E(v*) is 0); and d itself.
struct ecart_t {
  double exces;
  std::optional<double> exces_relatif;
  double erreur_pente;
  double erreur_ordonnee;
};

// E(v) - E(v*) = d^T H d in double-double, as ecart forms it; only for a
// quadratic whose line is determined.
dd_t exces_quadratique(const quadratique_t &q, vector_t v);

// The gap of v from the quadratic's line; nothing where no line is
// determined.
std::optional<ecart_t> ecart(const quadratique_t &q, vector_t v);

// The line of the n points of one array.
std::optional<moindres_carres_t> moindres_carres_exacts(const point_t *points,
                                                        int n);

}  // namespace regression
