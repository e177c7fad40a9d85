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
// to its ceiling of 1000000000. The passes, the ulps and the passes a
// sqrt(κ) that the README quotes from these runs are held to them too.
#include "descente_precise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "courbe.h"
#include "experience.h"
#include "figures.h"
#include "ligne_commande.h"
#include "moindres_carres.h"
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

// What the runs of one count came to, over their seeds, fits and cases.
struct bilan_t {
  long long moins = LLONG_MAX;  // the fewest passes
  long long plus = 0;           // the most
  std::int64_t ulps = 0;        // the most ulps from the exact line
  // The fewest and the most passes a sqrt(κ), each fit's own κ.
  double rapport_moins = INFINITY;
  double rapport_plus = 0;
  long long moins_graine_5 = LLONG_MAX;  // the same for seed 5 alone
  long long plus_graine_5 = 0;
};

// Every fit of runs of each count and seed under each case's options, and
// what they came to, by count.
std::map<int, bilan_t> verifier(const std::vector<cas_t> &cas,
                                const std::vector<int> &comptes) {
  std::map<int, bilan_t> bilans;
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
          EXPECT_TRUE(fit.exacte) << quoi;
          if (!fit.exacte) continue;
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
          bilan_t &b = bilans[n];
          b.moins = std::min(b.moins, fit.passes);
          b.plus = std::max(b.plus, fit.passes);
          b.ulps = std::max({b.ulps, ulps(fit.droite.x, fit.exacte->pente),
                             ulps(fit.droite.y, fit.exacte->ordonnee)});
          const double rapport = static_cast<double>(fit.passes / std::sqrt(k));
          b.rapport_moins = std::min(b.rapport_moins, rapport);
          b.rapport_plus = std::max(b.rapport_plus, rapport);
          if (graine == 5) {
            b.moins_graine_5 = std::min(b.moins_graine_5, fit.passes);
            b.plus_graine_5 = std::max(b.plus_graine_5, fit.passes);
          }
        }
      }
    }
  }
  return bilans;
}

// The figures of a document that a sentence finds, in its plain text.
std::vector<std::string> dans(const char *document, const std::string &phrase) {
  std::ifstream in(document);
  const std::string texte{std::istreambuf_iterator<char>(in), {}};
  return figures_in(plain_text(texte), phrase);
}

std::vector<std::string> dans_le_readme(const std::string &phrase) {
  return dans(README_SOURCE, phrase);
}

// The same in the manual page.
std::vector<std::string> dans_la_page(const std::string &phrase) {
  return dans(MAN_SOURCE, phrase);
}

// The README's table of the two methods: for a count as it writes it
// ("3 000"), κ, then for the heavy ball the fewest and the most passes and
// the ulps, the same for Nesterov's method, and the bound.
std::vector<std::string> ligne_du_tableau(const std::string &compte) {
  return dans_le_readme("\\| " + compte +
                        " \\| " FIGURE " \\| " FIGURE " to " FIGURE ", " FIGURE
                        " \\| " FIGURE " to " FIGURE ", ≤ " FIGURE
                        " \\| " FIGURE " \\|");
}

// A count as the README writes it.
std::string en_mots(int n) {
  std::string mots = std::to_string(n);
  for (int at = static_cast<int>(mots.size()) - 3; at > 0; at -= 3) {
    mots.insert(static_cast<std::size_t>(at), " ");
  }
  return mots;
}

// The passes and ulps of a method's columns of the table (first, the
// column's first figure: 1 for the heavy ball, 4 for Nesterov's method).
void tenir_le_tableau(const std::map<int, bilan_t> &bilans, std::size_t first,
                      bool ulps_exacts) {
  for (const auto &[n, b] : bilans) {
    const std::vector<std::string> ligne = ligne_du_tableau(en_mots(n));
    ASSERT_EQ(8U, ligne.size()) << n << " points: no row in the README";
    EXPECT_TRUE(same_figure(ligne[first], std::to_string(b.moins)))
        << n << " points: " << ligne[first] << " where the fewest are "
        << b.moins;
    EXPECT_TRUE(same_figure(ligne[first + 1], std::to_string(b.plus)))
        << n << " points: " << ligne[first + 1] << " where the most are "
        << b.plus;
    if (ulps_exacts) {
      EXPECT_EQ(ligne[first + 2], std::to_string(b.ulps)) << n << " points";
    } else {
      EXPECT_LE(b.ulps, std::stoll(ligne[first + 2])) << n << " points";
    }
  }
}

TEST(descente_precise, the_heavy_ball_alone_ends_at_the_line) {
  const std::map<int, bilan_t> bilans =
      verifier({{{"--method=momentum"}, borne::racine}}, {300, 3000, 300000});
  tenir_le_tableau(bilans, 1, true);
  // Some 26 to 37 sqrt(κ) passes, the most at 3 000 000 points, which the
  // README gives as measured.
  const std::vector<std::string> rapports = dans_le_readme(
      "The heavy ball takes some " FIGURE " to " FIGURE " √κ passes");
  ASSERT_EQ(2U, rapports.size());
  // The manual page says the same, with Nesterov's figure.
  EXPECT_EQ(rapports, dans_la_page("in some " FIGURE " to " FIGURE
                                   " √κ passes \\(the heavy ball\\)"));
  double moins = INFINITY;
  for (const auto &[n, b] : bilans) {
    moins = std::min(moins, b.rapport_moins);
    EXPECT_LE(b.rapport_plus, std::stod(rapports[1])) << n << " points";
  }
  EXPECT_TRUE(same_figure(rapports[0], std::to_string(moins))) << moins;
  const std::vector<std::string> millions =
      dans_le_readme("at 300 000 points, seed 5, " FIGURE " million a fit");
  ASSERT_EQ(1U, millions.size());
  const bilan_t &b = bilans.at(300000);
  for (const long long passes : {b.moins_graine_5, b.plus_graine_5}) {
    EXPECT_TRUE(same_figure(millions[0], std::to_string(passes / 1e6)))
        << passes;
  }
}

TEST(descente_precise, nesterov_alone_ends_at_the_line) {
  const std::map<int, bilan_t> bilans =
      verifier({{{"--method=nesterov"}, borne::racine}}, {300, 3000, 300000});
  tenir_le_tableau(bilans, 4, false);
  const std::vector<std::string> rapport = dans_le_readme(
      "√κ passes, each fit's own κ, Nesterov's method " FIGURE " √κ");
  ASSERT_EQ(1U, rapport.size());
  EXPECT_EQ(rapport, dans_la_page("passes \\(the heavy ball\\) and " FIGURE
                                  " √κ \\(Nesterov\\)"));
  for (const auto &[n, b] : bilans) {
    EXPECT_TRUE(same_figure(rapport[0], std::to_string(b.rapport_moins)))
        << n << " points: " << b.rapport_moins;
    EXPECT_TRUE(same_figure(rapport[0], std::to_string(b.rapport_plus)))
        << n << " points: " << b.rapport_plus;
  }
}

TEST(descente_precise, standardized_every_method_ends_at_the_line_at_once) {
  const std::map<int, bilan_t> bilans =
      verifier({{{"--standardize", "--learning-rate=auto"}, borne::reduite},
                {{"--standardize", "--learning-rate=auto", "--method=momentum"},
                 borne::reduite},
                {{"--standardize", "--learning-rate=auto", "--method=nesterov"},
                 borne::reduite}},
               {300, 3000, 300000});
  // The README's passes, on the line to the last bit.
  const std::vector<std::string> passes =
      dans_le_readme("under each of the three methods, takes " FIGURE
                     " passes and ends at "
                     "the exact line's slope and intercept to the last bit");
  ASSERT_EQ(1U, passes.size());
  EXPECT_EQ(passes, dans_la_page("every method takes " FIGURE " passes"));
  for (const auto &[n, b] : bilans) {
    EXPECT_EQ(passes[0], std::to_string(b.moins)) << n << " points";
    EXPECT_EQ(passes[0], std::to_string(b.plus)) << n << " points";
    EXPECT_EQ(0, b.ulps) << n << " points";
  }
}

// The fixed step needs some κ passes, but with the accurate gradient and
// the gradient's stop it too ends at the line.
TEST(descente_precise,
     the_fixed_step_ends_at_the_line_given_the_exact_gradient) {
  const std::map<int, bilan_t> bilans = verifier(
      {{{"--gradient=exact", "--learning-rate=auto", "--stop=gradient"},
        borne::lineaire}},
      {36, 300});
  const std::vector<std::string> plus =
      dans_le_readme("in some 50 κ passes: " FIGURE " at 36 points, " FIGURE
                     " at 300 \\(seed 5, the slowest of the seven fits\\)");
  ASSERT_EQ(2U, plus.size());
  for (const auto &[figure, n] : {std::pair{plus[0], 36}, {plus[1], 300}}) {
    EXPECT_TRUE(same_figure(figure, std::to_string(bilans.at(n).plus_graine_5)))
        << figure << " where the slowest fit of " << n << " points takes "
        << bilans.at(n).plus_graine_5;
  }
}

// The descent written as plainly as it reads: every pass forms each
// gradient it needs afresh and maps the iterate through the coordinates,
// with the rate, the momentum and the tolerance that the descent itself
// reports or publishes. The descent under test, whose passes share what
// they can, must give the same line, passes and stop, bit for bit, and
// the same estimates at the passes it records: a change of rounding in
// one pass shows there, even where the line and the passes absorb it.
struct plan_t {
  dd_t x, y;
};
plan_t operator+(plan_t a, plan_t b) { return {a.x + b.x, a.y + b.y}; }
plan_t operator-(plan_t a, plan_t b) { return {a.x - b.x, a.y - b.y}; }
plan_t operator*(dd_t k, plan_t a) { return {k * a.x, k * a.y}; }
double carre_de(plan_t a) {
  const double x = arrondi(a.x);
  const double y = arrondi(a.y);
  return (x * x) + (y * y);
}

// The estimate of every pass goes to `chemin`, rounded to double.
resultat_descente en_clair(const quadratique_t &q, const reglages_descente &r,
                           double taux, double inertie,
                           std::vector<vector_t> *chemin) {
  const bool reduit = r.reduire && q.determinant.hi > 0.0;
  const dd_t m = reduit ? q.moyenne_x : dd_t{};
  const dd_t s = reduit ? dd_de(std::sqrt(arrondi(q.determinant / (q.n * q.n))))
                        : dd_de(1.0);
  const auto vers_v = [&](plan_t u) {
    if (!reduit) return u;
    const dd_t a = u.x / s;
    return plan_t{a, u.y - (m * a)};
  };
  const auto vers_u = [&](plan_t v) {
    if (!reduit) return v;
    return plan_t{v.x * s, v.y + (m * v.x)};
  };
  const auto g_v = [&](plan_t v) {
    return plan_t{((q.A * v.x) + (q.B * v.y)) - q.C,
                  ((q.B * v.x) + (q.n * v.y)) - q.D};
  };
  const auto g_u = [&](plan_t u) {
    const plan_t g = g_v(vers_v(u));
    if (!reduit) return g;
    return plan_t{(g.x - (m * g.y)) / s, g.y};
  };
  const dd_t pas = dd_de(taux);
  const dd_t beta = dd_de(inertie);
  const long long limite = r.max_passes.value_or(kPassesPlafond);
  const bool par_gradient = r.critere == critere_arret::gradient;
  const double tolerance = r.tolerance_auto
                               ? tolerance_automatique(spectre(q), r.methode)
                               : r.tolerance;
  plan_t v_avant{dd_de(1.0), dd_de(1.0)};
  plan_t v{dd_de(2.0), dd_de(2.0)};
  plan_t u = vers_u(v);
  plan_t u_avant = u;
  const double seuil = par_gradient ? carre_seuil(tolerance) * carre_de(g_v(v))
                                    : carre_seuil(tolerance);
  const auto en_double = [](plan_t a) {
    return vector_t{arrondi(a.x), arrondi(a.y)};
  };
  chemin->push_back(en_double(v));
  long long passes = 0;
  for (; passes < limite; passes++) {
    if (!((par_gradient ? carre_de(g_v(v)) : carre_de(v - v_avant)) > seuil)) {
      break;
    }
    plan_t suivant;
    if (r.methode == methode_descente::fixe) {
      suivant = u - (pas * g_u(u));
    } else if (r.methode == methode_descente::inertie) {
      suivant = (u - (pas * g_u(u))) + (beta * (u - u_avant));
    } else {
      const plan_t y = u + (beta * (u - u_avant));
      suivant = y - (pas * g_u(y));
    }
    u_avant = u;
    u = suivant;
    v_avant = v;
    v = vers_v(u);
    chemin->push_back(en_double(v));
    if (!std::isfinite(v.x.hi) || !std::isfinite(v.y.hi)) {
      passes++;
      break;
    }
  }
  const vector_t droite = en_double(v);
  arret_descente arret =
      par_gradient ? arret_descente::gradient : arret_descente::pas;
  if (!std::isfinite(droite.x) || !std::isfinite(droite.y)) {
    arret = arret_descente::non_fini;
  } else if (passes >= limite) {
    arret = arret_descente::limite;
  }
  return {droite, passes, arret, taux, inertie};
}

TEST(descente_precise, every_pass_is_the_plain_descents_bit_for_bit) {
  const std::vector<std::vector<std::string>> reglages_cas = {
      {"--method=momentum"},
      {"--method=nesterov"},
      {"--method=momentum", "--stop=step", "--tolerance=1e-12"},
      {"--method=nesterov", "--stop=step", "--tolerance=1e-12"},
      {"--method=fixed", "--gradient=exact", "--learning-rate=auto",
       "--stop=gradient", "--max-passes=3000"},
      {"--method=fixed", "--gradient=exact", "--max-passes=3000"},
      {"--method=momentum", "--momentum=0.5", "--learning-rate=0.0015",
       "--max-passes=3000"},
      {"--method=nesterov", "--momentum=0.9", "--learning-rate=auto",
       "--max-passes=3000"},
      {"--standardize", "--learning-rate=auto"},
      {"--standardize", "--learning-rate=auto", "--method=momentum"},
      {"--standardize", "--learning-rate=auto", "--method=nesterov",
       "--stop=step", "--tolerance=0", "--max-passes=50"},
      {"--standardize", "--method=momentum", "--momentum=0.3",
       "--learning-rate=0.01", "--max-passes=3000"},
      {"--standardize", "--method=nesterov", "--stop=gradient",
       "--tolerance=1e-9", "--max-passes=3000"},
  };
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  // A single abscissa (no line determined), a few points, and clouds whose
  // rate of 0.0015 diverges.
  for (const int n : {1, 4, 30, 300, 3000}) {
    std::srand(5);
    std::vector<point_t> points(static_cast<std::size_t>(n));
    generate_points(points.data(), n);
    const std::vector<std::span<const point_t>> groupe = {points};
    const quadratique_t q = quadratique(cumuler_groupes(groupe, 1).front());
    for (const auto &mots : reglages_cas) {
      const reglages_descente r = lire(mots);
      std::string quoi = std::to_string(n) + " points,";
      for (const auto &m : mots) quoi += " " + m;
      const resultat_descente d = descente_precise(q, r);
      std::vector<vector_t> chemin;
      const resultat_descente e = en_clair(q, r, d.taux, d.inertie, &chemin);
      releve_descente releve;
      const resultat_descente d_releve = descente_precise(q, r, &releve);
      EXPECT_EQ(d.passes, d_releve.passes) << quoi;
      ASSERT_FALSE(releve.estimations().empty()) << quoi;
      for (const estimation_t &est : releve.estimations()) {
        const auto p = static_cast<std::size_t>(est.passe);
        ASSERT_LT(p, chemin.size()) << quoi;
        ASSERT_EQ(bits(est.droite.x), bits(chemin[p].x))
            << quoi << ": slope at pass " << p;
        ASSERT_EQ(bits(est.droite.y), bits(chemin[p].y))
            << quoi << ": intercept at pass " << p;
      }
      EXPECT_EQ(d.passes, e.passes) << quoi;
      EXPECT_EQ(d.arret, e.arret) << quoi;
      EXPECT_EQ(bits(d.droite.x), bits(e.droite.x)) << quoi << ": slope";
      EXPECT_EQ(bits(d.droite.y), bits(e.droite.y)) << quoi << ": intercept";
    }
  }
}

}  // namespace
