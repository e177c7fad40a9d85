// The accurate descent: under the heavy ball and Nesterov's method, with
// nothing else set, and under every method with standardized abscissas
// and the rate at auto, every fit of runs of 300 to 300 000 points ends
// within 4 ulps of the exact least-squares line (which
// moindres_carres_test.cpp holds to GMP's rationals), in at most
// 50 sqrt(κ) + 1000 passes, or 100 standardized; the fixed step with the
// exact gradient, in 50 κ + 1000. The settings are read
// from the command line, as the program reads them, with a limit of passes
// above every bound checked here: a limit only counts passes, and leaves a
// descent that would run far past its bound failing in seconds, not running
// to its ceiling of 1000000000.
#include "descente_precise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "experience.h"
#include "ligne_commande.h"
#include "progression.h"
#include "tirage.h"

using namespace regression;

namespace {

// How many doubles lie from a to b, both finite and of one sign.
std::int64_t ulps(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || (a < 0) != (b < 0)) {
    return INT64_MAX;
  }
  const auto ia = std::bit_cast<std::int64_t>(std::fabs(a));
  const auto ib = std::bit_cast<std::int64_t>(std::fabs(b));
  return ia > ib ? ia - ib : ib - ia;
}

// κ of [[A, B], [B, n]] from the fit's sums, in the wider long double.
long double kappa(const sommes_t &s, int points) {
  const long double a = s.A, b = s.B, n = points;
  const long double demi_trace = (a + n) / 2;
  const long double racine = std::sqrt(((a - n) / 2) * ((a - n) / 2) + b * b);
  const long double lmax = demi_trace + racine;
  const long double lmin = ((a * n) - (b * b)) / lmax;
  return lmax / lmin;
}

reglages_descente lire(std::vector<std::string> mots) {
  mots.insert(mots.begin(), "regression");
  std::vector<char *> argv;
  for (std::string &m : mots) argv.push_back(m.data());
  argv.push_back(nullptr);
  ligne_commande lc;
  EXPECT_FALSE(
      lire_ligne_commande(static_cast<int>(argv.size()) - 1, argv.data(), &lc));
  return lc.descente;
}

// The bound of passes a case is held to.
enum class borne { racine, reduite, lineaire };

struct cas_t {
  std::vector<std::string> options;
  // 50 sqrt(κ) + 1000 for the methods that accelerate, 100 standardized,
  // 50 κ + 1000 for the fixed step.
  borne passes;
};

// Every fit of runs of each count and seed under each case's options.
void verifier(const std::vector<cas_t> &cas, const std::vector<int> &comptes) {
  for (const cas_t &c : cas) {
    std::vector<std::string> options = c.options;
    options.emplace_back("--max-passes=20000000");
    const reglages_descente reglages = lire(options);
    std::string nom;
    for (const auto &o : c.options) nom += o + " ";
    for (const int n : comptes) {
      for (const unsigned graine : {5u, 6u, 7u}) {
        source_tirages source;
        source.flux = generateur_rand(graine);
        source.taches = 4;
        progression suivi(false);
        const experience_t run =
            calculer_experience(true, n, source, reglages, suivi);
        for (const ajustement_t &fit : run.ajustements) {
          const std::string quoi = nom + std::to_string(n) + " points, seed " +
                                   std::to_string(graine) + ", " + fit.cle;
          ASSERT_TRUE(fit.exacte) << quoi;
          EXPECT_LE(ulps(fit.droite.x, fit.exacte->pente), 4)
              << quoi << ": slope " << fit.droite.x << " against "
              << fit.exacte->pente;
          EXPECT_LE(ulps(fit.droite.y, fit.exacte->ordonnee), 4)
              << quoi << ": intercept " << fit.droite.y << " against "
              << fit.exacte->ordonnee;
          const long double k = kappa(fit.sommes, fit.points);
          const long double plafond = c.passes == borne::reduite ? 100.0L
                                      : c.passes == borne::racine
                                          ? (50.0L * std::sqrt(k)) + 1000.0L
                                          : (50.0L * k) + 1000.0L;
          EXPECT_LE(static_cast<long double>(fit.passes), plafond)
              << quoi << ": passes";
          EXPECT_TRUE(a_converge(fit)) << quoi;
        }
      }
    }
  }
}

TEST(descente_precise, the_heavy_ball_alone_ends_at_the_line) {
  verifier({{{"--method=momentum"}, borne::racine}}, {300, 3000, 300000});
}

TEST(descente_precise, nesterov_alone_ends_at_the_line) {
  verifier({{{"--method=nesterov"}, borne::racine}}, {300, 3000, 300000});
}

TEST(descente_precise, standardized_every_method_ends_at_the_line_at_once) {
  verifier({{{"--standardize", "--learning-rate=auto"}, borne::reduite},
            {{"--standardize", "--learning-rate=auto", "--method=momentum"},
             borne::reduite},
            {{"--standardize", "--learning-rate=auto", "--method=nesterov"},
             borne::reduite}},
           {300, 3000, 300000});
}

// The fixed step needs some κ passes, but with the accurate gradient and
// the gradient's stop it too ends at the line.
TEST(descente_precise,
     the_fixed_step_ends_at_the_line_given_the_exact_gradient) {
  verifier({{{"--gradient=exact", "--learning-rate=auto", "--stop=gradient"},
             borne::lineaire}},
           {36, 300});
}

}  // namespace
