// The curve of a descent: its schedule of passes and the bound on its size,
// the estimates the descents record (each the estimate of a descent stopped
// at that pass, and the descent itself unchanged by the recording), and the
// figures of an estimate held to GMP's rationals.
#include "courbe.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "descente_precise.h"
#include "equation.h"
#include "moindres_carres.h"

using namespace regression;

namespace {

// Every pass of the schedule after `depuis` up to `jusqu_a`, by
// passe_suivante.
std::vector<long long> passes_du_calendrier(long long depuis,
                                            long long jusqu_a) {
  std::vector<long long> passes;
  for (long long p = passe_suivante(depuis); p <= jusqu_a && p != LLONG_MAX;
       p = passe_suivante(p)) {
    passes.push_back(p);
  }
  return passes;
}

TEST(calendrier, takes_every_pass_to_a_thousand) {
  const std::vector<long long> passes = passes_du_calendrier(0, 1000);
  ASSERT_EQ(1000U, passes.size());
  for (std::size_t i = 0; i < passes.size(); i++) {
    EXPECT_EQ(static_cast<long long>(i) + 1, passes[i]);
  }
}

TEST(calendrier, takes_a_hundred_passes_a_decade_after_a_thousand) {
  // In each decade from 10^3 to 10^18, exactly kParDecade passes, each
  // within half a pass of a power 10^(k / 100), k running on by one (or,
  // past 10^15, within what the double k / 100 and pow hold, 1e-14 of it).
  long long debut = 1000;
  for (int decade = 3; decade < 18; decade++) {
    const long long fin = debut * 10;
    const std::vector<long long> passes = passes_du_calendrier(debut, fin);
    ASSERT_EQ(static_cast<std::size_t>(kParDecade), passes.size()) << decade;
    EXPECT_EQ(fin, passes.back()) << decade;
    for (std::size_t i = 0; i < passes.size(); i++) {
      const long double exacte =
          std::pow(10.0L, static_cast<long double>(decade * kParDecade +
                                                   static_cast<int>(i) + 1) /
                              kParDecade);
      EXPECT_LE(std::fabs(static_cast<long double>(passes[i]) - exacte),
                0.5L + exacte * 1e-14L)
          << passes[i];
    }
    debut = fin;
  }
  // Past the last that a long long holds, none.
  EXPECT_EQ(LLONG_MAX, passe_suivante(LLONG_MAX - 1));
}

TEST(calendrier, the_size_of_a_curve_counts_the_schedule_and_the_last_pass) {
  const long long cas[] = {0,    1,     999,    1000,       1001,     1023,
                           1024, 10000, 123457, 1000000000, LLONG_MAX};
  for (const long long passes : cas) {
    std::size_t sur_le_calendrier = 1;  // pass 0
    for (long long p = passe_suivante(0); p <= passes && p != LLONG_MAX;
         p = passe_suivante(p)) {
      sur_le_calendrier++;
    }
    // The last pass once more, unless the schedule has it.
    const bool a_la_fin =
        passes <= kPassesToutes || passes_du_calendrier(passes - 1, passes) ==
                                       std::vector<long long>{passes};
    EXPECT_EQ(sur_le_calendrier + (a_la_fin ? 0 : 1), taille_courbe(passes))
        << passes;
  }
  // The bound: 1 001 passes to a thousand, 100 a decade from there to
  // 2^63 (15.96 decades), and the last.
  const auto decades = static_cast<std::size_t>(
      std::floor(kParDecade * std::log10(0x1p63L)) - 3 * kParDecade);
  EXPECT_EQ(1001 + decades + 1, taille_courbe_maximale());
  EXPECT_EQ(taille_courbe(LLONG_MAX), taille_courbe_maximale());
  // At the built-in limit, 10^9 passes, which the schedule takes: six
  // decades of 100 after the first thousand.
  EXPECT_EQ(1001U + 6 * kParDecade, taille_courbe(kPassesPlafond));
}

// A releve as the descent drives it, over `passes` passes.
std::vector<long long> relever(long long passes) {
  releve_descente r;
  r.noter(0, {0.0, 0.0});
  for (long long p = 1; p <= passes; p++) {
    if (p == r.prochaine()) r.noter(p, {0.0, 0.0});
  }
  r.finir(passes, {0.0, 0.0});
  std::vector<long long> vues;
  for (const estimation_t &e : r.estimations()) vues.push_back(e.passe);
  return vues;
}

TEST(calendrier, a_releve_keeps_the_schedule_and_the_last_pass_once) {
  for (const long long passes : {0LL, 7LL, 1000LL, 1023LL, 1500LL, 250000LL}) {
    const std::vector<long long> vues = relever(passes);
    EXPECT_EQ(taille_courbe(passes), vues.size()) << passes;
    ASSERT_FALSE(vues.empty());
    EXPECT_EQ(0, vues.front());
    EXPECT_EQ(passes, vues.back());
    for (std::size_t i = 1; i < vues.size(); i++) {
      EXPECT_LT(vues[i - 1], vues[i]) << passes;
    }
  }
}

// The sums of the first n points of a cloud whose ordinates lie about
// y = 0.9 x + 0.3.
sommes_t sommes_de(const std::vector<point_t> &points) {
  return cumuler_sommes({0.0, 0.0, 0.0, 0.0}, points.data(),
                        static_cast<int>(points.size()));
}

std::vector<point_t> nuage(int n) {
  std::vector<point_t> points;
  for (int i = 0; i < n; i++) {
    const double x = (10 * i) / 30;
    points.push_back({x, x + 0.1 * ((7 * i) % 11)});
  }
  return points;
}

quadratique_t quadratique_de(const std::vector<point_t> &points) {
  const std::vector<std::span<const point_t>> groupe = {points};
  return quadratique(cumuler_groupes(groupe, 1).front());
}

bool memes(vector_t a, vector_t b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(releve, each_estimate_is_the_descent_stopped_at_its_pass) {
  // Each recorded estimate is, bit for bit, the line of the same descent
  // limited to that many passes; the descent that records ends as the one
  // that does not. The default arithmetic, and the accurate one under
  // Nesterov's method, over 2 500 passes.
  const std::vector<point_t> points = nuage(60);
  const sommes_t s = sommes_de(points);
  const quadratique_t q = quadratique_de(points);
  reglages_descente fixe;
  fixe.taux = 1e-4;
  fixe.tolerance = 0.0;
  fixe.max_passes = 2500;
  reglages_descente nesterov = fixe;
  nesterov.methode = methode_descente::nesterov;
  nesterov.taux = 1e-4;
  nesterov.inertie = 0.9;
  const struct {
    const char *nom;
    reglages_descente reglages;
    bool precise;
  } cas[] = {{"fixed", fixe, false}, {"nesterov", nesterov, true}};
  for (const auto &c : cas) {
    const auto descendre = [&](const reglages_descente &r,
                               releve_descente *releve) {
      if (c.precise) {
        return releve != nullptr ? descente_precise(q, r, releve)
                                 : descente_precise(q, r);
      }
      return releve != nullptr ? descente_reglee(s, 60, r, releve)
                               : descente_reglee(s, 60, r);
    };
    releve_descente releve;
    const resultat_descente avec = descendre(c.reglages, &releve);
    const resultat_descente sans = descendre(c.reglages, nullptr);
    EXPECT_TRUE(memes(sans.droite, avec.droite)) << c.nom;
    EXPECT_EQ(sans.passes, avec.passes) << c.nom;
    EXPECT_EQ(2500, avec.passes) << c.nom;
    ASSERT_EQ(taille_courbe(2500), releve.estimations().size()) << c.nom;
    EXPECT_TRUE(memes({2.0, 2.0}, releve.estimations().front().droite));
    for (const estimation_t &e : releve.estimations()) {
      if (e.passe == 0) continue;
      reglages_descente jusque_la = c.reglages;
      jusque_la.max_passes = e.passe;
      EXPECT_TRUE(memes(descendre(jusque_la, nullptr).droite, e.droite))
          << c.nom << " pass " << e.passe;
    }
    EXPECT_TRUE(memes(avec.droite, releve.estimations().back().droite));
  }
}

// Sum((y - a x - b)^2) over the points, exactly.
mpq_class erreur_exacte(const std::vector<point_t> &points, vector_t v) {
  mpq_class e = 0;
  for (const point_t &p : points) {
    const mpq_class r =
        mpq_class(p.y) - mpq_class(v.x) * mpq_class(p.x) - mpq_class(v.y);
    e += r * r;
  }
  return e;
}

// The least squared error over the points, exactly: at the exact line.
mpq_class erreur_minimale_exacte(const std::vector<point_t> &points) {
  mpq_class n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (const point_t &p : points) {
    const mpq_class x(p.x), y(p.y);
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
  }
  const mpq_class sxx_c = sxx - sx * sx / n;
  const mpq_class sxy_c = sxy - sx * sy / n;
  const mpq_class syy_c = syy - sy * sy / n;
  return syy_c - sxy_c * sxy_c / sxx_c;
}

// Within an ulp of the double computed, relatively to it.
::testing::AssertionResult a_un_ulp(double calcule, const mpq_class &exact) {
  const double ulp =
      std::nextafter(std::fabs(calcule), INFINITY) - std::fabs(calcule);
  const mpq_class ecart = abs(mpq_class(calcule) - exact);
  if (std::isfinite(calcule) && ecart <= mpq_class(ulp)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << calcule << " against the exact " << exact.get_d();
}

TEST(figures, each_is_the_exact_squared_error_of_its_points_within_an_ulp) {
  // A pair of two small groups and the group it leaves out, far from the
  // origin, so that the raw sums cancel; lines at the start, near the
  // pair's least-squares line (where E(v) - E(v*) is far below E(v)), and
  // far off. E(v), the excess and E_g(v) each within an ulp of the exact
  // sums of squared residuals.
  std::vector<point_t> paire, tenu;
  for (int i = 0; i < 12; i++) {
    const double x = 1e6 + (i % 6);
    const double y = x + 0.125 * ((5 * i) % 7);
    (i < 8 ? paire : tenu).push_back({x, y});
  }
  const quadratique_t q = quadratique_de(paire);
  const quadratique_t qg = quadratique_de(tenu);
  ASSERT_TRUE(q.ligne && qg.ligne);
  const vector_t exacte = {arrondi((*q.ligne)[0]), arrondi((*q.ligne)[1])};
  const std::vector<estimation_t> estimations = {
      {0, {2.0, 2.0}},
      {1, exacte},
      {2, {std::nextafter(exacte.x, 2.0), exacte.y}},
      {3, {1.0, 0.5}},
      {4, {-3.25, 1e7}}};
  std::vector<point_courbe> courbe = courbe_de(estimations);
  figurer_courbe(courbe, q, &qg);
  const mpq_class minimale = erreur_minimale_exacte(paire);
  for (const point_courbe &p : courbe) {
    const mpq_class e = erreur_exacte(paire, p.droite);
    EXPECT_TRUE(a_un_ulp(p.erreur, e)) << "E, pass " << p.passe;
    EXPECT_TRUE(a_un_ulp(p.exces, e - minimale)) << "excess, pass " << p.passe;
    EXPECT_TRUE(a_un_ulp(p.erreur_tenue, erreur_exacte(tenu, p.droite)))
        << "held out, pass " << p.passe;
  }
  // A fit that is no pair has no held-out figure; a line that is not
  // finite, none at all.
  std::vector<point_courbe> seule =
      courbe_de(std::vector<estimation_t>{{0, {2.0, 2.0}}, {9, {NAN, 1.0}}});
  figurer_courbe(seule, q, nullptr);
  EXPECT_TRUE(std::isnan(seule[0].erreur_tenue));
  EXPECT_FALSE(std::isnan(seule[0].erreur));
  EXPECT_TRUE(std::isnan(seule[1].erreur) && std::isnan(seule[1].exces));
}

}  // namespace
