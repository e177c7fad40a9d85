// The curve of a run's descents (regression --curve), read strictly for
// its pictures, and what the run's JSON document adds to it: the whole
// cloud's exact line and its quadratic, which the contours of its squared
// error are drawn from. Only numbers are taken from either file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ajustements.h"

namespace regression {

// One row of the curve: a fit's estimate after `passe` passes and its
// figures, as the file holds them (NaN for nan, infinities for inf).
struct rang_courbe {
  long long passe = 0;
  double pente = 0, ordonnee = 0;
  double erreur = 0, exces = 0;
  double tenue = 0, reference = 0;  // held out, and its least squares
};

// The seven fits' rows, in the order of kAjustements, each fit's passes
// increasing from 0.
using courbe_lue = std::array<std::vector<rang_courbe>, kNombreAjustements>;

// The curve at `chemin`, named `affiche` in messages. The file must be the
// program's own CSV: its header line exactly, then rows of eight fields, a
// fit's key, a whole number of passes, six numbers (the shortest decimal
// forms, nan, inf or -inf), the fits in the report's order, each present
// and starting at pass 0, each one's passes increasing. Anything else ends
// the plot in one line that names the file and the line at fault.
courbe_lue lire_la_courbe(const std::string &chemin,
                          const std::string &affiche);

// The whole cloud's squared error as the quadratic it is in the line
// v = (a, b): E(v) = E(v*) + (v - v*)^T H (v - v*), H = [[A, B], [B, n]]
// with A the sum of x^2 and B that of x over its n points.
struct quadratique_nuage {
  double n = 0, A = 0, B = 0;
  double pente = 0, ordonnee = 0;  // v*
};

// H of a cloud that this program draws, from its count alone: point i has
// the abscissa floor(i / 3), so A and B are sums of whole numbers with
// closed forms.
quadratique_nuage hessienne_du_nuage(long long n);

// d^T H d for d = (da, db), formed as two terms of the same sign.
double exces_de(const quadratique_nuage &h, double da, double db);

// The whole cloud's quadratic from the run's document at `chemin` (named
// `affiche`): its count and exact line, nothing where its points
// determine no line. A document that is not a run's, or not the run of the
// curve (whose whole cloud's last row is the document's slope, intercept
// and passes, and whose first row's excess is the document's quadratic's
// at that line), ends the plot in one line.
std::optional<quadratique_nuage> lire_la_quadratique(
    const std::string &chemin, const std::string &affiche,
    const courbe_lue &courbe, const std::string &affiche_courbe);

}  // namespace regression
