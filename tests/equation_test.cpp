#include "equation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "default_cloud.h"
#include "impression.h"
#include "scripted_rand.h"

using namespace regression;

namespace {

// Six decimals, as the report prints every figure.
std::string f6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

struct FitCase {
  const char *name;
  std::vector<point_t> points;
  const char *slope;
  const char *intercept;
};

// Where the descent stops, to the printed digit. Each figure also pins the
// number of passes: one pass more or less moves it in the last decimals.
TEST(descente_gradient, stops_at_the_known_figures) {
  const FitCase cases[] = {
      // No points: the first pass finds a zero gradient and stays at (2, 2).
      {"empty", {}, "2.000000", "2.000000"},
      // Already stationary at the start value.
      {"stationary start", {{0, 1}, {0, 3}}, "2.000000", "2.000000"},
      // All abscissas 0: the slope keeps its start value.
      {"single origin point", {{0, 0}}, "2.000000", "0.006653"},
      // 3875 passes, short of the exact line (1, 0).
      {"three on the diagonal",
       {{0, 0}, {1, 1}, {2, 2}},
       "0.995355",
       "0.006445"},
      // 585 passes; the exact least-squares line is (1.009293, 0.458182).
      {"default cloud", default_cloud(), "1.009172", "0.458943"},
  };
  for (const auto &c : cases) {
    const vector_t v =
        descente_gradient(c.points.data(), static_cast<int>(c.points.size()));
    EXPECT_EQ(c.slope, f6(v.x)) << c.name;
    EXPECT_EQ(c.intercept, f6(v.y)) << c.name;
  }
}

TEST(descente_gradient, empty_and_stationary_return_the_start_exactly) {
  const point_t stationary[] = {{0, 1}, {0, 3}};
  for (const vector_t v :
       {descente_gradient(nullptr, 0), descente_gradient(stationary, 2)}) {
    EXPECT_EQ(2.0, v.x);
    EXPECT_EQ(2.0, v.y);
  }
}

TEST(descente_gradient, nan_coordinate_gives_nan_line) {
  const point_t points[] = {{0, 0}, {1, std::nan("")}};
  const vector_t v = descente_gradient(points, 2);
  EXPECT_TRUE(std::isnan(v.x));
  EXPECT_TRUE(std::isnan(v.y));
}

TEST(descente_gradient, diverges_from_35_generated_points) {
  // Only the abscissas decide convergence, so the ordinates are left at 0.
  for (int n : {33, 34, 35, 36}) {
    std::vector<point_t> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) {
      points[static_cast<std::size_t>(i)] = {static_cast<double>(i / 3), 0};
    }
    const vector_t v = descente_gradient(points.data(), n);
    const bool finite = std::isfinite(v.x) && std::isfinite(v.y);
    EXPECT_EQ(n <= 34, finite) << n << " points";
  }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

sommes_t sommes_de(const std::vector<point_t> &points) {
  return cumuler_sommes({0.0, 0.0, 0.0, 0.0}, points.data(),
                        static_cast<int>(points.size()));
}

// The sums of n generated points, 0, 0, 0, 1, 1, 1, ... in x, each raised
// by a tenth from 0 to 1 in y; with A below 2^53 they are exact.
sommes_t sommes_generees(int n) {
  std::vector<point_t> points(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i++) {
    const double x = static_cast<double>(i / 3);
    points[static_cast<std::size_t>(i)] = {x, x + (i % 11) / 10.0};
  }
  return sommes_de(points);
}

// One pass written out on its own: v - taux * (H v - (C, D)), in the
// order the descent evaluates it.
vector_t un_pas(vector_t v, const sommes_t &s, double n, double taux) {
  const double gx = ((v.x * s.A) + (v.y * s.B)) - s.C;
  const double gy = ((v.x * s.B) + (n * v.y)) - s.D;
  return {v.x - (gx * taux), v.y - (gy * taux)};
}

// The larger eigenvalue of [[A, B], [B, n]] from the characteristic
// polynomial, in the wider long double.
long double lambda_max(const sommes_t &s, double n) {
  const long double a = s.A, b = s.B, m = n;
  const long double demi_trace = (a + m) / 2;
  return demi_trace + std::sqrt(demi_trace * demi_trace - (a * m - b * b));
}

const char *nom_arret(arret_descente arret) {
  switch (arret) {
    case arret_descente::pas:
      return "pas";
    case arret_descente::non_fini:
      return "non_fini";
    case arret_descente::limite:
      return "limite";
    case arret_descente::gradient:
      return "gradient";
  }
  return "?";
}

TEST(descente_reglee, defaults_count_the_passes_of_todays_descent) {
  const struct {
    const char *name;
    std::vector<point_t> points;
    long long passes;
    arret_descente arret;
  } cases[] = {
      {"default cloud", default_cloud(), 585, arret_descente::pas},
      {"three on the diagonal",
       {{0, 0}, {1, 1}, {2, 2}},
       3875,
       arret_descente::pas},
      // The first pass finds a zero gradient.
      {"empty", {}, 1, arret_descente::pas},
      // The first pass turns the estimate to NaN, and the step with it.
      {"a NaN ordinate",
       {{0, 0}, {1, std::nan("")}},
       1,
       arret_descente::non_fini},
  };
  for (const auto &c : cases) {
    const int n = static_cast<int>(c.points.size());
    const resultat_descente r = descente_reglee(sommes_de(c.points), n, {});
    EXPECT_EQ(c.passes, r.passes) << c.name;
    EXPECT_STREQ(nom_arret(c.arret), nom_arret(r.arret)) << c.name;
    EXPECT_EQ(0.0015, r.taux) << c.name;
    // The same line as descente_gradient, to the bit.
    const vector_t d = descente_gradient(c.points.data(), n);
    EXPECT_TRUE(same_bits(d.x, r.droite.x) && same_bits(d.y, r.droite.y))
        << c.name;
    // That many passes of one step each, stepped here, give that line.
    vector_t v = {2.0, 2.0};
    for (long long k = 0; k < c.passes; k++) {
      v = un_pas(v, sommes_de(c.points), n, 0.0015);
    }
    EXPECT_TRUE(same_bits(v.x, r.droite.x) && same_bits(v.y, r.droite.y))
        << c.name;
  }
}

TEST(descente_reglee, a_limit_of_passes_stops_after_exactly_that_many) {
  const sommes_t s = sommes_de(default_cloud());
  // 585 is where the default cloud stops anyway: the limit still names the
  // stop, as the loop never looked at that step.
  for (long long k : {1LL, 2LL, 100LL, 584LL, 585LL}) {
    reglages_descente reglages;
    reglages.max_passes = k;
    const resultat_descente r = descente_reglee(s, 30, reglages);
    EXPECT_EQ(k, r.passes);
    EXPECT_STREQ("limite", nom_arret(r.arret)) << k;
    vector_t v = {2.0, 2.0};
    for (long long i = 0; i < k; i++) v = un_pas(v, s, 30.0, 0.0015);
    EXPECT_TRUE(same_bits(v.x, r.droite.x) && same_bits(v.y, r.droite.y)) << k;
  }
  // A limit past the stop changes nothing.
  reglages_descente loin;
  loin.max_passes = 586;
  const resultat_descente r = descente_reglee(s, 30, loin);
  EXPECT_EQ(585, r.passes);
  EXPECT_STREQ("pas", nom_arret(r.arret));
}

TEST(descente_reglee, stops_at_the_first_step_no_longer_than_the_tolerance) {
  const sommes_t s = sommes_de(default_cloud());
  long long avant = 0;
  // 0 stops only on a step of exactly 0: the estimate no longer moves.
  for (double tolerance : {1e-2, 1e-3, 1e-5, 1e-8, 1e-12, 0.0}) {
    reglages_descente reglages;
    reglages.tolerance = tolerance;
    reglages.max_passes = 1'000'000;
    const resultat_descente r = descente_reglee(s, 30, reglages);
    ASSERT_STREQ("pas", nom_arret(r.arret)) << tolerance;
    EXPECT_GT(r.passes, avant) << tolerance;
    avant = r.passes;
    // The step into the result is short enough; the one before is not.
    reglages.max_passes = r.passes - 1;
    const vector_t un_avant = descente_reglee(s, 30, reglages).droite;
    reglages.max_passes = r.passes - 2;
    const vector_t deux_avant = descente_reglee(s, 30, reglages).droite;
    EXPECT_LE(norme(soustraction_vecteur(r.droite, un_avant)), tolerance);
    EXPECT_GT(norme(soustraction_vecteur(un_avant, deux_avant)), tolerance);
  }
  // The first step tested is the one from (1, 1) into (2, 2).
  const double racine_2 = norme({1.0, 1.0});
  for (const auto &[tolerance, passes] :
       {std::pair{racine_2, 0LL}, {std::nextafter(racine_2, 0.0), 1LL}}) {
    reglages_descente reglages;
    reglages.tolerance = tolerance;
    reglages.max_passes = 1;
    const resultat_descente r = descente_reglee(s, 30, reglages);
    EXPECT_EQ(passes, r.passes) << tolerance;
    EXPECT_STREQ(passes == 0 ? "pas" : "limite", nom_arret(r.arret));
  }
}

TEST(descente_reglee, a_tolerance_of_0_can_circle_for_ever_short_of_a_limit) {
  // Near its fixed point this descent swings between two estimates one
  // rounding apart: no step is ever 0, and only the limit ends it.
  const sommes_t s = sommes_de({{9, 7}, {5, 3.9}, {2, 8.9}});
  reglages_descente reglages;
  reglages.automatique = true;
  reglages.tolerance = 0.0;
  const auto apres = [&](long long k) {
    reglages.max_passes = k;
    return descente_reglee(s, 3, reglages);
  };
  const resultat_descente r = apres(100'000);
  EXPECT_EQ(100'000, r.passes);
  EXPECT_STREQ("limite", nom_arret(r.arret));
  const vector_t un = apres(100'001).droite, deux = apres(100'002).droite;
  EXPECT_GT(norme(soustraction_vecteur(un, r.droite)), 0.0);
  EXPECT_TRUE(same_bits(r.droite.x, deux.x) && same_bits(r.droite.y, deux.y));
}

TEST(descente_reglee, auto_takes_one_over_the_largest_eigenvalue) {
  const struct {
    const char *name;
    sommes_t sommes;
    int n;
  } cases[] = {
      {"default cloud", sommes_de(default_cloud()), 30},
      {"three on the diagonal", sommes_de({{0, 0}, {1, 1}, {2, 2}}), 3},
      {"one abscissa", sommes_de({{4, 1}, {4, 3}}), 2},
      {"36 generated points", sommes_generees(36), 36},
      {"300000 generated points", sommes_generees(300'000), 300'000},
  };
  reglages_descente reglages;
  reglages.automatique = true;
  reglages.taux = 0.5;  // not read
  for (const auto &c : cases) {
    const resultat_descente r = descente_reglee(c.sommes, c.n, reglages);
    const long double produit =
        static_cast<long double>(r.taux) * lambda_max(c.sommes, c.n);
    EXPECT_NEAR(1.0L, produit, 1e-15L) << c.name;
    EXPECT_STREQ("pas", nom_arret(r.arret)) << c.name;
    EXPECT_TRUE(std::isfinite(r.droite.x) && std::isfinite(r.droite.y))
        << c.name;
  }
  // Where the fixed rate diverges.
  for (int n : {36, 300'000}) {
    EXPECT_STREQ("non_fini",
                 nom_arret(descente_reglee(sommes_generees(n), n, {}).arret))
        << n;
  }
  // No points: no eigenvalue to speak of, a zero gradient and the rate 1.
  const resultat_descente vide =
      descente_reglee({0.0, 0.0, 0.0, 0.0}, 0, reglages);
  EXPECT_EQ(1.0, vide.taux);
  EXPECT_EQ(1, vide.passes);
  EXPECT_EQ(2.0, vide.droite.x);
  EXPECT_EQ(2.0, vide.droite.y);
}

TEST(carre_seuil,
     a_square_passes_it_exactly_when_its_root_passes_the_tolerance) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kMin = std::numeric_limits<double>::denorm_min();
  std::vector<double> tolerances = {0.0,  kMin,  1e-300,  1e-160, 1e-9, 1e-5,
                                    0.1,  0.3,   0.5,     1.0,    2.0,  3.0,
                                    1e10, 1e154, 1.4e154, 1e200,  kMax, kInf};
  // And the tolerances of a stretch of decimals, where tolerance^2 rounds
  // one way or the other.
  for (int k = 1; k <= 2000; k++) tolerances.push_back(k * 1e-6);
  for (const double t : tolerances) {
    const double m = carre_seuil(t);
    // Every square up to m keeps the root within the tolerance, and the
    // next one above passes it; the root never goes down, so these two
    // squares settle every other.
    EXPECT_LE(std::sqrt(m), t) << t;
    const double au_dessus = std::nextafter(m, kInf);
    if (m < kInf) {
      EXPECT_GT(std::sqrt(au_dessus), t) << t;
    }
    for (const double q : {m, au_dessus, std::nextafter(m, 0.0)}) {
      EXPECT_EQ(std::sqrt(q) > t, q > m) << t << " at " << q;
    }
  }
  // Below 0 every root passes; NaN, none.
  EXPECT_TRUE(0.0 > carre_seuil(-1.0));
  EXPECT_FALSE(1.0 > carre_seuil(std::nan("")));
}

// The descent as its definition reads, at the rate `taux`: the step's
// length by its square root, against the tolerance, before each pass.
resultat_descente descente_par_la_racine(const sommes_t &s, int N,
                                         const reglages_descente &r,
                                         double taux) {
  const double n = N;
  vector_t vold = {1.0, 1.0}, vnew = {2.0, 2.0};
  long long passes = 0;
  const long long limite = r.max_passes.value_or(kPassesPlafond);
  while (passes < limite &&
         std::sqrt(((vnew.x - vold.x) * (vnew.x - vold.x)) +
                   ((vnew.y - vold.y) * (vnew.y - vold.y))) > r.tolerance) {
    vold = vnew;
    vnew = un_pas(vold, s, n, taux);
    passes++;
  }
  return {vnew, passes, arret_descente::pas, taux};
}

TEST(descentes_reglees,
     each_is_the_descent_alone_and_stops_where_the_root_says) {
  // Converging, diverging, one abscissa, no point at all, and clouds of
  // every size from the smallest: ten descents, more than a batch of lanes.
  const struct {
    sommes_t sommes;
    int n;
  } fits[] = {
      {sommes_de(default_cloud()), 30},
      {sommes_generees(36), 36},
      {sommes_de({{4, 1}, {4, 3}}), 2},
      {{0.0, 0.0, 0.0, 0.0}, 0},
      {sommes_generees(3), 3},
      {sommes_generees(9), 9},
      {sommes_generees(30), 30},
      {sommes_de({{9, 7}, {5, 3.9}, {2, 8.9}}), 3},
      {sommes_generees(33), 33},
      {sommes_generees(21), 21},
  };
  std::vector<reglages_descente> tous(5);
  tous[1].max_passes = 50;
  tous[2].tolerance = 0.3;
  tous[3].tolerance = 1e-9;
  tous[3].taux = 0.001;
  tous[4].automatique = true;
  tous[4].tolerance = 0.0;
  tous[4].max_passes = 20000;
  for (std::size_t r = 0; r < tous.size(); r++) {
    for (const std::size_t combien :
         {std::size_t{1}, std::size_t{7}, std::size(fits)}) {
      std::vector<sommes_t> sommes;
      std::vector<int> points;
      for (std::size_t f = 0; f < combien; f++) {
        sommes.push_back(fits[f].sommes);
        points.push_back(fits[f].n);
      }
      std::vector<resultat_descente> ensemble(combien);
      descentes_reglees(sommes, points, tous[r], ensemble);
      for (std::size_t f = 0; f < combien; f++) {
        const resultat_descente seule =
            descente_reglee(sommes[f], points[f], tous[r]);
        const resultat_descente racine =
            descente_par_la_racine(sommes[f], points[f], tous[r], seule.taux);
        const std::string ou = "settings " + std::to_string(r) + ", fit " +
                               std::to_string(f) + " of " +
                               std::to_string(combien);
        EXPECT_EQ(racine.passes, seule.passes) << ou;
        EXPECT_TRUE(same_bits(racine.droite.x, seule.droite.x) &&
                    same_bits(racine.droite.y, seule.droite.y))
            << ou;
        EXPECT_EQ(seule.passes, ensemble[f].passes) << ou;
        EXPECT_STREQ(nom_arret(seule.arret), nom_arret(ensemble[f].arret))
            << ou;
        EXPECT_TRUE(same_bits(seule.taux, ensemble[f].taux)) << ou;
        EXPECT_TRUE(same_bits(seule.droite.x, ensemble[f].droite.x) &&
                    same_bits(seule.droite.y, ensemble[f].droite.y))
            << ou;
      }
    }
  }
}

TEST(erreur_quadratique, is_the_plain_sum_of_squared_residuals) {
  const point_t two[] = {{1, 0}, {0, 0}};
  EXPECT_EQ(10.0, erreur_quadratique(2.0, 1.0, two, 2));  // 3^2 + 1^2
  EXPECT_EQ(0.0, erreur_quadratique(2.0, 1.0, two, 0));
  EXPECT_EQ(0.0, erreur_quadratique(2.0, 1.0, two, -1));

  const point_t diagonal[] = {{0, 0}, {1, 1}, {2, 2}};
  const vector_t d = descente_gradient(diagonal, 3);
  EXPECT_EQ("0.000053", f6(erreur_quadratique(d.x, d.y, diagonal, 3)));

  const point_t *nuage_defaut = default_cloud().data();
  const vector_t n = descente_gradient(nuage_defaut, 30);
  EXPECT_EQ("3.338631", f6(erreur_quadratique(n.x, n.y, nuage_defaut, 30)));
}

TEST(erreur_quadratique, adds_the_residuals_in_array_order) {
  // Residuals 1 and four times 2^-27: in array order each square, 2^-54,
  // is lost against the running 1.0; summed the other way round the small
  // ones first make 2^-52, which 1.0 keeps.
  const double tiny = std::ldexp(1.0, -27);
  const point_t big_first[] = {
      {0, 1}, {0, tiny}, {0, tiny}, {0, tiny}, {0, tiny}};
  const point_t big_last[] = {
      {0, tiny}, {0, tiny}, {0, tiny}, {0, tiny}, {0, 1}};
  EXPECT_EQ(1.0, erreur_quadratique(0.0, 0.0, big_first, 5));
  EXPECT_EQ(1.0 + std::ldexp(1.0, -52),
            erreur_quadratique(0.0, 0.0, big_last, 5));
}

// Points with no pattern in their low bits, so that any other grouping of
// the sums shows in the last bit.
std::vector<point_t> scattered(int n, unsigned seed) {
  std::srand(seed);
  std::vector<point_t> points;
  for (int i = 0; i < n; i++) {
    const double x = std::rand() / (RAND_MAX / 10.0);
    points.push_back({x, x + std::rand() / (RAND_MAX + 1.0)});
  }
  return points;
}

TEST(cumuler, continuing_over_a_second_array_is_the_pass_over_both_joined) {
  bool grouping_shows = false;  // the fixture tells a wrong grouping apart
  for (unsigned seed : {1u, 2u, 3u}) {
    for (const auto &[n, m] :
         {std::pair{0, 5}, {5, 0}, {1, 1}, {11, 22}, {1000, 1000}, {4000, 3}}) {
      const auto a = scattered(n, seed), b = scattered(m, seed + 100);
      std::vector<point_t> joined = a;
      joined.insert(joined.end(), b.begin(), b.end());
      const sommes_t zero = {0.0, 0.0, 0.0, 0.0};
      const sommes_t s =
          cumuler_sommes(cumuler_sommes(zero, a.data(), n), b.data(), m);
      const sommes_t all = cumuler_sommes(zero, joined.data(), n + m);
      EXPECT_TRUE(same_bits(all.A, s.A) && same_bits(all.B, s.B) &&
                  same_bits(all.C, s.C) && same_bits(all.D, s.D))
          << n << " + " << m;
      const vector_t fit = descente_sommes(s, n + m);
      const vector_t reference = descente_gradient(joined.data(), n + m);
      EXPECT_TRUE(same_bits(reference.x, fit.x) &&
                  same_bits(reference.y, fit.y))
          << n << " + " << m;
      const double error =
          cumuler_erreur(fit.x, fit.y, b.data(), m,
                         erreur_quadratique(fit.x, fit.y, a.data(), n));
      EXPECT_TRUE(same_bits(
          erreur_quadratique(fit.x, fit.y, joined.data(), n + m), error))
          << n << " + " << m;

      const sommes_t sa = cumuler_sommes(zero, a.data(), n);
      const sommes_t sb = cumuler_sommes(zero, b.data(), m);
      grouping_shows = grouping_shows || !same_bits(sa.A + sb.A, all.A);
    }
  }
  EXPECT_TRUE(grouping_shows);
}

TEST(cumuler, several_sums_and_errors_in_one_reading_are_each_as_alone) {
  // From 0 to 7 figures at once, past the most that one reading carries, so
  // that the readings in turn are held too; each figure starts from a value
  // and a line of its own, so that a figure taken for another shows.
  for (const int n : {0, 1, 7, 1000}) {
    const auto points = scattered(n, 5);
    for (std::size_t k = 0; k <= 7; k++) {
      std::vector<sommes_t> depart(k), ensemble(k);
      std::vector<vector_t> droites(k);
      std::vector<double> erreurs(k);
      for (std::size_t i = 0; i < k; i++) {
        const double d = static_cast<double>(i) + 0.1;
        depart[i] = {d * 3.0, d, d * 7.0, d / 3.0};
        droites[i] = {1.0 - (0.2 * d), d};
        erreurs[i] = d * 11.0;
      }
      ensemble = depart;
      cumuler_sommes(ensemble, points.data(), n);
      std::vector<double> ensemble_erreurs = erreurs;
      cumuler_erreurs(droites, ensemble_erreurs, points.data(), n);
      for (std::size_t i = 0; i < k; i++) {
        const sommes_t seule = cumuler_sommes(depart[i], points.data(), n);
        EXPECT_TRUE(same_bits(seule.A, ensemble[i].A) &&
                    same_bits(seule.B, ensemble[i].B) &&
                    same_bits(seule.C, ensemble[i].C) &&
                    same_bits(seule.D, ensemble[i].D))
            << n << " points, sum " << i << " of " << k;
        EXPECT_TRUE(same_bits(cumuler_erreur(droites[i].x, droites[i].y,
                                             points.data(), n, erreurs[i]),
                              ensemble_erreurs[i]))
            << n << " points, error " << i << " of " << k;
      }
    }
  }
}

TEST(vector_operations, compute_each_component_by_one_operation) {
  const vector_t s = soustraction_vecteur({3, 4}, {1, 1});
  EXPECT_EQ(2.0, s.x);
  EXPECT_EQ(3.0, s.y);
  const vector_t p = produit_scalaire(0.5, {2, -4});
  EXPECT_EQ(1.0, p.x);
  EXPECT_EQ(-2.0, p.y);
  const vector_t v = produit_vecteur({2, 3}, {4, 5});
  EXPECT_EQ(8.0, v.x);
  EXPECT_EQ(15.0, v.y);
  const vector_t a = addiction_vecteur({2, 3}, {4, 5});
  EXPECT_EQ(6.0, a.x);
  EXPECT_EQ(8.0, a.y);
  EXPECT_EQ(5.0, norme({3, 4}));
  // No prior scaling: the squares overflow.
  EXPECT_TRUE(std::isinf(norme({1e155, 0})));
}

TEST(print_vector, writes_one_line_per_component) {
  testing::internal::CaptureStdout();
  print_vector({1.5, -2.0});
  std::fflush(stdout);
  EXPECT_EQ("x: 1.500000\ny: -2.000000\n",
            testing::internal::GetCapturedStdout());
}

TEST(get_random_between_0_and_1, is_the_remainder_by_11_in_tenths) {
  const struct {
    int raw;
    double expected;
  } cases[] = {
      {0, 0.0},  {11, 0.0},         {5, 0.5}, {10, 1.0},
      {21, 1.0}, {2147483647, 0.1}, {3, 0.3}};  // 2^31 - 1 = 11 * 195225786 + 1
  for (const auto &c : cases) {
    scripted_rand::script({c.raw});
    EXPECT_EQ(c.expected, get_random_between_0_and_1()) << c.raw;
  }
  EXPECT_EQ(0, scripted_rand::remaining());
}

TEST(get_random_int, is_min_plus_the_remainder_by_the_span) {
  const struct {
    int min, max, raw, expected;
  } cases[] = {{3, 3, 12345, 3}, {0, 9, 47, 7}, {5, 7, 10, 6}, {0, 2, 2, 2}};
  for (const auto &c : cases) {
    scripted_rand::reset_count();
    scripted_rand::script({c.raw});
    EXPECT_EQ(c.expected, get_random_int(c.min, c.max)) << c.raw;
    EXPECT_EQ(1, scripted_rand::count());
  }
}

TEST(generate_points, lays_three_points_per_abscissa_one_draw_each) {
  scripted_rand::reset_count();
  scripted_rand::script({0, 11, 5, 10, 21, 3});
  point_t points[6];
  generate_points(points, 6);
  EXPECT_EQ(6, scripted_rand::count());
  const point_t expected[] = {{0, 0.0}, {0, 0.0}, {0, 0.5},
                              {1, 2.0}, {1, 2.0}, {1, 1.0 + 0.3}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(expected[i].x, points[i].x) << i;
    EXPECT_EQ(expected[i].y, points[i].y) << i;
  }
}

TEST(generate_points, takes_no_draw_for_no_point) {
  std::srand(42);
  const int first = std::rand();
  std::srand(42);
  scripted_rand::reset_count();
  generate_points(nullptr, 0);
  EXPECT_EQ(0, scripted_rand::count());
  EXPECT_EQ(first, std::rand());
}

TEST(generate_points, same_seed_same_cloud) {
  std::vector<point_t> a(34), b(34);
  std::srand(7);
  generate_points(a.data(), 34);
  std::srand(7);
  generate_points(b.data(), 34);
  for (std::size_t i = 0; i < a.size(); i++) {
    EXPECT_EQ(static_cast<double>(i / 3), a[i].x) << i;
    EXPECT_EQ(a[i].y, b[i].y) << i;
    const double raise = a[i].y - a[i].x;
    EXPECT_TRUE(raise >= 0.0 && raise <= 1.0) << i;
  }
}

}  // namespace
