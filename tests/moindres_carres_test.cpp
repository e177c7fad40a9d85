// The exact least-squares lines held to exact rational arithmetic (GMP):
// clouds where the raw-sum formula fails (abscissas far from zero, a nearly
// vertical cloud, large counts), clouds that fit exactly or have no spread,
// and every fit of the program's own runs up to 30 000 000 points; and the
// gap of a line from the exact one, to the same rationals.
#include "moindres_carres.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "experience.h"
#include "progression.h"
#include "tirage.h"

using namespace regression;

namespace {

// Exact sums of a set of points.
struct sommes_q {
  mpq_class n, sx, sy, sxx, sxy, syy;
};

sommes_q operator+(const sommes_q &a, const sommes_q &b) {
  return {a.n + b.n,     a.sx + b.sx,   a.sy + b.sy,
          a.sxx + b.sxx, a.sxy + b.sxy, a.syy + b.syy};
}

// Any doubles, each taken as the rational it is.
sommes_q sommer(std::span<const point_t> points) {
  sommes_q s;
  for (const point_t &p : points) {
    const mpq_class x(p.x), y(p.y);
    s.n += 1;
    s.sx += x;
    s.sy += y;
    s.sxx += x * x;
    s.sxy += x * y;
    s.syy += y * y;
  }
  return s;
}

// The same, faster for the program's large clouds, whose abscissas are
// integers and whose ordinates are multiples of 2^-56: integer sums of x
// and y * 2^56, scaled back at the end.
sommes_q sommer_sur_la_grille(std::span<const point_t> points) {
  mpz_class sx, sy, sxx, sxy, syy, x, y;
  bool sur_la_grille = true;
  for (const point_t &p : points) {
    x = p.x;
    y = std::ldexp(p.y, 56);
    sur_la_grille = sur_la_grille && std::floor(p.x) == p.x &&
                    std::floor(std::ldexp(p.y, 56)) == std::ldexp(p.y, 56);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
  }
  EXPECT_TRUE(sur_la_grille);
  mpz_class echelle = 1;
  echelle <<= 56;
  const mpq_class e(echelle);
  return {mpq_class(static_cast<unsigned long>(points.size())),
          sx,
          sy / e,
          sxx,
          sxy / e,
          syy / (e * e)};
}

// The exact line and its figures; the standard errors as variances, and
// nothing where a figure is not defined.
struct reference {
  mpq_class pente, ordonnee, erreur;
  std::optional<mpq_class> var_pente, var_ordonnee, r2;
};

std::optional<reference> resoudre_q(const sommes_q &s) {
  const mpq_class D = s.n * s.sxx - s.sx * s.sx;
  if (D == 0) {
    return std::nullopt;
  }
  reference r;
  r.pente = (s.n * s.sxy - s.sx * s.sy) / D;
  r.ordonnee = (s.sy * s.sxx - s.sx * s.sxy) / D;
  const mpq_class &a = r.pente, &b = r.ordonnee;
  // Sum((y - a x - b)^2), expanded.
  r.erreur = s.syy - 2 * a * s.sxy - 2 * b * s.sy + a * a * s.sxx +
             2 * a * b * s.sx + s.n * b * b;
  if (s.n >= 3) {
    const mpq_class sigma2 = r.erreur / (s.n - 2);
    r.var_pente = sigma2 * s.n / D;
    r.var_ordonnee = sigma2 * s.sxx / D;
  }
  const mpq_class syy = s.syy - s.sy * s.sy / s.n;
  if (syy != 0) {
    r.r2 = 1 - r.erreur / syy;
  }
  return r;
}

// Within one unit in the last place of the computed double.
::testing::AssertionResult dans_un_ulp(double calcule, const mpq_class &exact) {
  if (!std::isfinite(calcule)) {
    return ::testing::AssertionFailure() << calcule << " is not finite";
  }
  const double ulp =
      std::nextafter(std::fabs(calcule), INFINITY) - std::fabs(calcule);
  const mpq_class ecart = abs(mpq_class(calcule) - exact);
  if (ecart <= mpq_class(ulp)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << calcule << " is " << mpq_class(ecart / mpq_class(ulp)).get_d()
         << " ulps from the exact " << exact.get_d();
}

::testing::AssertionResult relatif(double calcule, const mpq_class &exact,
                                   double tolerance = 1e-12) {
  if (!std::isfinite(calcule)) {
    return ::testing::AssertionFailure() << calcule << " is not finite";
  }
  const mpq_class ecart = abs(mpq_class(calcule) - exact);
  if (ecart <= mpq_class(tolerance) * abs(exact)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << calcule << " against the exact " << exact.get_d();
}

// A standard error against the exact variance it is the root of.
::testing::AssertionResult racine_de(std::optional<double> calcule,
                                     const std::optional<mpq_class> &variance) {
  if (!calcule || !variance) {
    if (calcule.has_value() == variance.has_value()) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "defined on one side only";
  }
  const mpq_class c(*calcule);
  return relatif(mpq_class(c * c).get_d(), *variance, 2e-12);
}

void comparer(const std::optional<moindres_carres_t> &calcule,
              const std::optional<reference> &exact, const std::string &quoi) {
  ASSERT_EQ(exact.has_value(), calcule.has_value()) << quoi;
  if (!exact) {
    return;
  }
  EXPECT_TRUE(dans_un_ulp(calcule->pente, exact->pente)) << quoi << " slope";
  EXPECT_TRUE(dans_un_ulp(calcule->ordonnee, exact->ordonnee))
      << quoi << " intercept";
  EXPECT_TRUE(relatif(calcule->erreur, exact->erreur))
      << quoi << " squared error";
  EXPECT_TRUE(racine_de(calcule->ecart_pente, exact->var_pente))
      << quoi << " slope stderr";
  EXPECT_TRUE(racine_de(calcule->ecart_ordonnee, exact->var_ordonnee))
      << quoi << " intercept stderr";
  ASSERT_EQ(exact->r2.has_value(), calcule->r2.has_value()) << quoi;
  if (exact->r2) {
    EXPECT_TRUE(relatif(*calcule->r2, *exact->r2)) << quoi << " r squared";
  }
}

// The line solved from the four raw sums, in double: what the exact line
// replaced, here to show that a cloud below defeats it.
double pente_des_sommes_brutes(std::span<const point_t> points) {
  double A = 0, B = 0, C = 0, D = 0;
  for (const point_t &p : points) {
    A = (p.x * p.x) + A;
    B = p.x + B;
    C = (p.y * p.x) + C;
    D = p.y + D;
  }
  const double n = static_cast<double>(points.size());
  return ((n * C) - (B * D)) / ((n * A) - (B * B));
}

std::vector<point_t> nuage(int n, double (*x)(int), double (*y)(int)) {
  std::vector<point_t> points;
  for (int i = 0; i < n; i++) {
    points.push_back({x(i), y(i)});
  }
  return points;
}

// Integer abscissas near 2^30, ordinates on their grid.
std::vector<point_t> abscisses_entieres_lointaines() {
  return nuage(
      999, [](int i) { return 1073741824.0 + i; },
      [](int i) { return (1073741824.0 + i) + 0.125 * (i % 7); });
}

// Abscissas off the integers, far from zero.
std::vector<point_t> abscisses_lointaines() {
  return nuage(
      2000, [](int i) { return 1e9 + 0.25 * i + 0.125; },
      [](int i) { return (3 * (1e9 + 0.25 * i)) - 2e9 + 0.01 * (i % 5); });
}

TEST(moindres_carres, exact_where_the_raw_sums_fail) {
  const struct {
    const char *nom;
    std::vector<point_t> points;
  } cas[] = {
      // Integer abscissas near 2^30, ordinates on their grid.
      {"far integer abscissas", abscisses_entieres_lointaines()},
      {"far abscissas", abscisses_lointaines()},
      // Abscissas within 2^-33 of each other: a slope near 2^40.
      {"nearly vertical",
       nuage(
           100, [](int i) { return 1.0 + std::ldexp(i, -40); },
           [](int i) { return i + 0.01 * (i % 3); })},
      // Many points off the integers.
      {"300000 points",
       nuage(
           300000, [](int i) { return 0.1 * i; },
           [](int i) { return (2 * (0.1 * i)) + 1 + 0.1 * ((7 * i) % 11); })},
  };
  for (const auto &c : cas) {
    const std::span<const point_t> points(c.points);
    const auto exact = resoudre_q(sommer(points));
    ASSERT_TRUE(exact);
    EXPECT_FALSE(dans_un_ulp(pente_des_sommes_brutes(points), exact->pente))
        << c.nom << ": the raw sums should fail here";
    comparer(moindres_carres_exacts(c.points.data(),
                                    static_cast<int>(c.points.size())),
             exact, c.nom);
  }
}

TEST(moindres_carres, exact_fits_and_missing_figures) {
  const struct {
    const char *nom;
    std::vector<point_t> points;
  } cas[] = {
      {"empty", {}},
      {"one point", {{2, 3}}},
      {"one abscissa", {{2, 3}, {2, 5}, {2, 4}}},
      {"one abscissa off the grid", {{0.5, 1}, {0.5, 2}, {0.5, 3}}},
      {"two points", {{0, 0.5}, {3, 0.1}}},
      {"on a line", {{0, 0.5}, {1, 1.5}, {2, 2.5}, {3, 3.5}}},
      {"on a line, twice over", {{1, 1.3}, {1, 1.3}, {2, 2.5}, {2, 2.5}}},
      {"no spread in y", {{0, 2}, {1, 2}, {5, 2}}},
      {"no spread in y, off the grid", {{0.5, 2}, {1.5, 2}, {5.25, 2}}},
      {"on a line off the grid", {{0.5, 1.0}, {1.5, 3.0}, {2.5, 5.0}}},
      // Ordinates near the grid's bound, whose squares carry past 128 bits
      // in a block.
      {"far above y = x",
       nuage(
           5000, [](int i) { return static_cast<double>(i); },
           [](int i) { return i + 63.75 - 0.25 * (i % 3); })},
      {"the default cloud",
       {{0, 0.6}, {0, 1.0}, {0, 0.6}, {1, 1.2},  {1, 1.1}, {1, 1.4},
        {2, 2.0}, {2, 2.6}, {2, 2.3}, {3, 3.1},  {3, 3.8}, {3, 3.7},
        {4, 4.5}, {4, 4.3}, {4, 4.7}, {5, 5.4},  {5, 5.9}, {5, 6.0},
        {6, 6.2}, {6, 6.0}, {6, 7.0}, {7, 7.8},  {7, 7.5}, {7, 7.0},
        {8, 8.4}, {8, 8.6}, {8, 8.0}, {9, 10.0}, {9, 9.3}, {9, 10.0}}},
  };
  for (const auto &c : cas) {
    comparer(moindres_carres_exacts(c.points.data(),
                                    static_cast<int>(c.points.size())),
             resoudre_q(sommer(c.points)), c.nom);
  }
}

// The double nearest to q (GMP's get_d truncates).
double au_plus_pres(const mpq_class &q) {
  const double vers_zero = q.get_d();
  const double autre = std::nextafter(vers_zero, q > 0 ? INFINITY : -INFINITY);
  return abs(mpq_class(autre) - q) < abs(mpq_class(vers_zero) - q) ? autre
                                                                   : vers_zero;
}

TEST(moindres_carres,
     a_cloud_off_the_grid_past_its_first_block_is_solved_off_it) {
  // The points are read in blocks of 4096: a point off the grid in any
  // block, not only the first, puts the whole cloud on the double-double
  // method, whose slope is here the exact one rounded to nearest.
  const struct {
    const char *nom;
    std::vector<point_t> points;
  } cas[] = {
      // x = i, then i + 0.5 from the second block on: a slope of
      // 1.0000002399813526 as GMP's exact value rounds.
      {"half abscissas from the second block",
       nuage(
           5000, [](int i) { return i < 4096 ? i : i + 0.5; },
           [](int i) { return (i < 4096 ? i : i + 0.5) + 0.25 * (i % 5); })},
      // One point of the third block, the last, off the integers.
      {"one half abscissa in the third block",
       nuage(
           9000, [](int i) { return i == 8999 ? 8999.5 : i; },
           [](int i) { return (i == 8999 ? 8999.5 : i) + 0.25 * (i % 5); })},
      // Integer abscissas throughout, but ordinates 100 above them, past
      // the grid's bound of 64, from the second block on.
      {"far above y = x from the second block",
       nuage(
           5000, [](int i) { return static_cast<double>(i); },
           [](int i) { return i + (i < 4096 ? 0.25 * (i % 5) : 100.0); })},
  };
  for (const auto &c : cas) {
    const std::vector<std::span<const point_t>> groupe = {c.points};
    const cumul_mc cumul = cumuler_groupes(groupe, 1).front();
    EXPECT_FALSE(cumul.entier) << c.nom;
    const auto calcule = resoudre(cumul);
    const auto exact = resoudre_q(sommer(c.points));
    ASSERT_TRUE(calcule && exact) << c.nom;
    EXPECT_EQ(au_plus_pres(exact->pente), calcule->pente) << c.nom;
    comparer(calcule, exact, c.nom);
  }
}

// Every fit of a run: the whole cloud, the pairs, the groups, each against
// the exact line of the points the shuffle gave it.
// With raw_sums_fail, the line solved from the descent's four raw sums must
// miss the exact intercept of the whole cloud, to show the case is hard.
void verifier_run(int nb_points, unsigned graine, int taches,
                  sommes_q (*sommer_groupe)(std::span<const point_t>),
                  bool raw_sums_fail = false) {
  source_tirages source;
  source.flux = generateur_rand(graine);
  source.taches = taches;
  progression suivi(false);
  const experience_t run =
      calculer_experience(true, nb_points, source, {}, suivi);
  std::vector<sommes_q> g;
  for (const auto &groupe : run.groups.points) {
    g.push_back(sommer_groupe(groupe));
  }
  const std::string quoi = std::to_string(nb_points) + " points, ";
  comparer(run.ajustements[kNuage].exacte, resoudre_q(g[0] + g[1] + g[2]),
           quoi + "whole");
  comparer(run.ajustements[kPaire01].exacte, resoudre_q(g[0] + g[1]),
           quoi + "0-1");
  comparer(run.ajustements[kPaire02].exacte, resoudre_q(g[0] + g[2]),
           quoi + "0-2");
  comparer(run.ajustements[kPaire12].exacte, resoudre_q(g[1] + g[2]),
           quoi + "1-2");
  comparer(run.ajustements[kG0].exacte, resoudre_q(g[0]), quoi + "G0");
  comparer(run.ajustements[kG1].exacte, resoudre_q(g[1]), quoi + "G1");
  comparer(run.ajustements[kG2].exacte, resoudre_q(g[2]), quoi + "G2");
  if (raw_sums_fail) {
    const sommes_t &s = run.ajustements[kNuage].sommes;
    const double n = nb_points;
    const double ordonnee =
        ((s.A * s.D) - (s.B * s.C)) / ((n * s.A) - (s.B * s.B));
    EXPECT_FALSE(
        dans_un_ulp(ordonnee, resoudre_q(g[0] + g[1] + g[2])->ordonnee))
        << quoi << "the raw sums should fail here";
  }
}

TEST(moindres_carres, every_fit_of_small_runs) {
  for (const int n : {0, 3, 6, 9, 12, 33, 36, 300, 3000}) {
    for (const unsigned graine : {1u, 2u, 7u}) {
      verifier_run(n, graine, 1, sommer);
    }
  }
}

TEST(moindres_carres, every_fit_of_large_runs) {
  verifier_run(300000, 5, 3, sommer_sur_la_grille, true);
  verifier_run(30000000, 1, 8, sommer_sur_la_grille, true);
}

TEST(moindres_carres, lines_do_not_depend_on_the_threads) {
  // Both methods: the program's grid, and abscissas off the integers.
  for (const double decalage : {0.0, 0.1}) {
    std::vector<point_t> points;
    for (int i = 0; i < 300000; i++) {
      points.push_back({(i / 3) + decalage, (i / 3) + 0.1 * ((i * 7) % 11)});
    }
    const std::span<const point_t> tous(points);
    const std::vector<std::span<const point_t>> groupes = {
        tous.subspan(0, 100000), tous.subspan(100000, 100000),
        tous.subspan(200000)};
    const auto un = cumuler_groupes(groupes, 1);
    const auto sept = cumuler_groupes(groupes, 7);
    ASSERT_EQ(decalage == 0.0, un[0].entier);
    for (std::size_t g = 0; g < 3; g++) {
      const auto a = resoudre(un[g]), b = resoudre(sept[g]);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->pente, b->pente);
      EXPECT_EQ(a->ordonnee, b->ordonnee);
      EXPECT_EQ(a->erreur, b->erreur);
      EXPECT_EQ(a->r2, b->r2);
    }
  }
}

// The gap of the line v from the exact line of the sums s, held to the
// rationals: E(v) - E(v*) from the expanded sum of squares, v - v* from the
// exact line.
void verifier_ecart(const std::optional<ecart_t> &e, vector_t v,
                    const sommes_q &s, const std::string &quoi) {
  const auto r = resoudre_q(s);
  ASSERT_EQ(r.has_value(), e.has_value()) << quoi;
  if (!r) {
    return;
  }
  if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
    EXPECT_TRUE(std::isnan(e->exces)) << quoi;
    return;
  }
  const mpq_class a(v.x), b(v.y);
  const mpq_class erreur = s.syy - 2 * a * s.sxy - 2 * b * s.sy +
                           a * a * s.sxx + 2 * a * b * s.sx + s.n * b * b;
  const mpq_class exces = erreur - r->erreur;
  EXPECT_TRUE(relatif(e->exces, exces, 1e-15)) << quoi << "excess";
  if (r->erreur == 0) {
    EXPECT_FALSE(e->exces_relatif) << quoi;
  } else {
    ASSERT_TRUE(e->exces_relatif) << quoi;
    EXPECT_TRUE(relatif(*e->exces_relatif, exces / r->erreur, 1e-15))
        << quoi << "relative excess";
  }
  EXPECT_TRUE(dans_un_ulp(e->erreur_pente, a - r->pente)) << quoi << "slope";
  EXPECT_TRUE(dans_un_ulp(e->erreur_ordonnee, b - r->ordonnee))
      << quoi << "intercept";
}

TEST(ecart, is_the_exact_excess_and_distance_near_and_far_from_the_line) {
  // Clouds on the integer grid and off it (the double-double sums), each
  // with lines at the exact one rounded, an ulp beside it, turned about
  // the mean point, and far off: near the line, and along the slow
  // direction, the excess is all cancellation for a formula of raw sums.
  const struct {
    const char *nom;
    std::vector<point_t> points;
  } cas[] = {
      {"far integer abscissas", abscisses_entieres_lointaines()},
      {"far abscissas", abscisses_lointaines()},
      {"300000 points on the grid",
       nuage(
           300000, [](int i) { return static_cast<double>(i / 3); },
           [](int i) { return (i / 3) + 0.1 * ((7 * i) % 11); })},
      {"on a line", {{0, 0.5}, {1, 1.5}, {2, 2.5}, {3, 3.5}}},
      {"one abscissa", {{2, 3}, {2, 5}, {2, 4}}},
  };
  for (const auto &c : cas) {
    const std::span<const point_t> points(c.points);
    const std::vector<std::span<const point_t>> groupe = {points};
    const quadratique_t q = quadratique(cumuler_groupes(groupe, 1).front());
    const sommes_q s = sommer(points);
    const auto exacte = resoudre_q(s);
    const vector_t arrondie =
        exacte ? vector_t{exacte->pente.get_d(), exacte->ordonnee.get_d()}
               : vector_t{2.0, 2.0};
    // Turned about the mean point, the line moves along the direction
    // where the excess is smallest beside the terms of a raw expansion.
    const double moyenne = mpq_class(s.sx / s.n).get_d();
    const vector_t lignes[] = {
        arrondie,
        {arrondie.x + 1e-6, arrondie.y - (moyenne * 1e-6)},
        {std::nextafter(arrondie.x, INFINITY), arrondie.y},
        {arrondie.x, std::nextafter(arrondie.y, -INFINITY)},
        {arrondie.x + 1e-3, arrondie.y - 0.5},
        {2.0, 2.0},
    };
    for (const vector_t &v : lignes) {
      verifier_ecart(ecart(q, v), v, s,
                     std::string(c.nom) + " at (" + std::to_string(v.x) + ", " +
                         std::to_string(v.y) + "): ");
    }
  }
}

TEST(ecart, of_every_fit_of_runs_under_several_settings) {
  reglages_descente automatique;
  automatique.automatique = true;
  reglages_descente court;
  court.max_passes = 3;
  for (const reglages_descente &reglages :
       {reglages_descente{}, automatique, court}) {
    for (const int n : {6, 300, 3000}) {
      source_tirages source;
      source.flux = generateur_rand(3);
      progression suivi(false);
      const experience_t run =
          calculer_experience(true, n, source, reglages, suivi);
      std::vector<sommes_q> g;
      for (const auto &groupe : run.groups.points) {
        g.push_back(sommer(groupe));
      }
      const sommes_q sommes[] = {g[0] + g[1] + g[2],
                                 g[0] + g[1],
                                 g[0] + g[2],
                                 g[1] + g[2],
                                 g[0],
                                 g[1],
                                 g[2]};
      for (std::size_t f = 0; f < kNombreAjustements; f++) {
        const ajustement_t &fit = run.ajustements[f];
        verifier_ecart(fit.ecart, fit.droite, sommes[f],
                       std::to_string(n) + " points, " + fit.cle + ": ");
      }
    }
  }
}

}  // namespace
