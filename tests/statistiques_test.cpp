#include "statistiques.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace regression;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Within `ulps` units in the last place of the exact value q.
bool pres_de(double x, const mpq_class &q, int ulps) {
  if (!std::isfinite(x)) return false;  // GMP takes no infinity
  const double proche = q.get_d();
  const double ulp =
      std::nextafter(std::fabs(proche), kInf) - std::fabs(proche);
  const mpq_class ecart = abs(mpq_class(x) - q);
  return ecart <= mpq_class(ulp) * ulps;
}

mpq_class puissance_de_deux(int k) {
  mpq_class p = 1;
  if (k >= 0) {
    mpz_mul_2exp(p.get_num_mpz_t(), p.get_num_mpz_t(), k);
  } else {
    mpz_mul_2exp(p.get_den_mpz_t(), p.get_den_mpz_t(), -k);
  }
  return p;
}

// The exact mean and sample variance of the finite values.
struct exacts {
  mpq_class moyenne, variance;
};
exacts calculer_exacts(const std::vector<double> &valeurs) {
  mpq_class somme = 0;
  long n = 0;
  for (const double v : valeurs) {
    if (std::isfinite(v)) {
      somme += mpq_class(v);
      n++;
    }
  }
  exacts e{somme / n, 0};
  for (const double v : valeurs) {
    if (std::isfinite(v)) {
      const mpq_class d = mpq_class(v) - e.moyenne;
      e.variance += d * d;
    }
  }
  e.variance /= n - 1;
  return e;
}

TEST(resumer, is_held_to_exact_arithmetic_where_a_plain_sum_fails) {
  std::mt19937_64 alea(12);
  std::normal_distribution<double> normale(0.0, 1.0);
  std::vector<double> decales, etales;
  for (int i = 0; i < 10001; i++) {
    decales.push_back(1e9 + normale(alea) * 1e-3);  // one-pass sd breaks
    etales.push_back(std::ldexp(normale(alea), static_cast<int>(i % 200)));
  }
  const struct {
    const char *quoi;
    std::vector<double> valeurs;
  } cas[] = {
      {"cancelling", {1e16, 1.0, -1e16, 1.0}},
      {"near the largest double", {DBL_MAX, DBL_MAX, DBL_MAX / 2, -DBL_MAX}},
      {"squares below the least double", {1e-300, 3e-300, 2e-300, 7e-300}},
      {"offset far from its spread", decales},
      {"over 200 binades", etales},
      {"with NaN and infinities left out", {kNaN, 3.0, -kInf, 1.0, kInf, 2.5}},
  };
  for (const auto &c : cas) {
    const resume_t r = resumer(c.valeurs);
    const exacts e = calculer_exacts(c.valeurs);
    ASSERT_TRUE(r.moyenne && r.ecart_type) << c.quoi;
    EXPECT_TRUE(pres_de(*r.moyenne, e.moyenne, 1)) << c.quoi << *r.moyenne;
    // The standard deviation squared, against the exact variance (both
    // scaled by a power of two, so that the square stays a double): two
    // ulps of the deviation are about four of its square.
    ASSERT_GT(*r.ecart_type, 0.0) << c.quoi;
    const int k = std::ilogb(*r.ecart_type);
    const double reduit = std::ldexp(*r.ecart_type, -k);
    EXPECT_TRUE(
        pres_de(reduit * reduit, e.variance / puissance_de_deux(2 * k), 5))
        << c.quoi << " " << *r.ecart_type;
  }
}

TEST(resumer, gives_two_values_the_deviation_of_their_gap) {
  // With n - 1 = 1 the deviation of a and b is |a - b| / sqrt(2): its root
  // taken by GMP to 256 bits, far past the two ulps allowed.
  const struct {
    const char *quoi;
    std::vector<double> valeurs;
  } cas[] = {
      {"one and three", {1.0, 3.0}},
      {"among NaN and infinities", {kNaN, 0.1, -kInf, 0.7, kInf}},
      {"close beside their size", {1e9, 1e9 + 1e-6}},
      {"near the largest double", {DBL_MAX, -DBL_MAX / 4}},
      {"below the least normal", {5e-324, -3 * 5e-324}},
      {"equal", {2.5, 2.5}},
  };
  for (const auto &c : cas) {
    std::vector<double> finies;
    for (const double v : c.valeurs) {
      if (std::isfinite(v)) finies.push_back(v);
    }
    ASSERT_EQ(2u, finies.size()) << c.quoi;
    const resume_t r = resumer(c.valeurs);
    EXPECT_EQ(2u, r.nombre) << c.quoi;
    ASSERT_TRUE(r.ecart_type) << c.quoi << ": no deviation";
    const mpq_class ecart = abs(mpq_class(finies[0]) - mpq_class(finies[1]));
    const mpf_class carre(mpq_class(ecart * ecart / 2), 256);
    const mpf_class racine(sqrt(carre), 256);
    EXPECT_TRUE(pres_de(*r.ecart_type, mpq_class(racine), 2))
        << c.quoi << ": " << *r.ecart_type << ", not " << racine.get_d();
  }
}

TEST(resumer, counts_orders_and_halves_only_the_finite_values) {
  const struct {
    std::vector<double> valeurs;
    std::size_t nombre;
    double minimum, mediane, maximum;
  } cas[] = {
      {{4.0, kNaN, 1.0, 3.0}, 3, 1.0, 3.0, 4.0},
      {{4.0, 1.0, kInf, 3.0, 2.0}, 4, 1.0, 2.5, 4.0},
      // The middle two halved first would round differently; their sum
      // would overflow unscaled.
      {{DBL_MAX, DBL_MAX}, 2, DBL_MAX, DBL_MAX, DBL_MAX},
      {{-0.0, 7.0}, 2, -0.0, 3.5, 7.0},
  };
  for (const auto &c : cas) {
    const resume_t r = resumer(c.valeurs);
    EXPECT_EQ(c.nombre, r.nombre);
    EXPECT_EQ(c.minimum, r.minimum.value_or(kNaN));
    EXPECT_EQ(c.mediane, r.mediane.value_or(kNaN));
    EXPECT_EQ(c.maximum, r.maximum.value_or(kNaN));
  }
  // One value has no deviation; none has nothing at all.
  const resume_t un = resumer(std::vector<double>{kNaN, 2.0});
  EXPECT_EQ(1u, un.nombre);
  EXPECT_EQ(2.0, un.moyenne.value_or(kNaN));
  EXPECT_FALSE(un.ecart_type);
  for (const std::vector<double> &vide :
       {std::vector<double>{}, std::vector<double>{kNaN, kInf, -kInf}}) {
    const resume_t r = resumer(vide);
    EXPECT_EQ(0u, r.nombre);
    EXPECT_FALSE(r.moyenne || r.ecart_type || r.minimum || r.mediane ||
                 r.maximum);
  }
}

TEST(resumer, gives_the_linear_quantiles_of_the_finite_values) {
  // 0 to 40 out of order among NaN and infinities: with 41 values each
  // quantile p falls on the value 40 p itself.
  std::vector<double> quarante_et_un;
  for (int i = 0; i <= 40; i++) {
    quarante_et_un.push_back(static_cast<double>((i * 17) % 41));
    if (i % 10 == 0) quarante_et_un.push_back(i % 20 == 0 ? kNaN : -kInf);
  }
  const struct {
    const char *quoi;
    std::vector<double> valeurs;
    std::array<double, 4> quantiles;
  } cas[] = {
      {"41 values", quarante_et_un, {1.0, 10.0, 30.0, 39.0}},
      // Between two values: -3 + 8 p, each rounded once.
      {"two values", {5.0, kInf, -3.0}, {-2.8, -1.0, 3.0, 4.8}},
      {"one value", {kNaN, 7.0}, {7.0, 7.0, 7.0, 7.0}},
      {"all equal", {2.5, 2.5, 2.5, 2.5, 2.5}, {2.5, 2.5, 2.5, 2.5}},
  };
  for (const auto &c : cas) {
    const resume_t r = resumer(c.valeurs);
    for (std::size_t q = 0; q < kQuantiles.size(); q++) {
      EXPECT_EQ(c.quantiles[q], r.quantiles[q].value_or(kNaN))
          << c.quoi << ", quantile " << kQuantiles[q];
    }
  }
  const resume_t vide = resumer(std::vector<double>{kNaN, kInf});
  for (const auto &q : vide.quantiles) EXPECT_FALSE(q);
}

TEST(resumer, bounds_the_mean_from_two_values_on) {
  // Two values: one degree of freedom, whose 0.975 quantile is
  // 1 / tan(pi / 40); the mean 1 and the standard error 8 / sqrt(2) /
  // sqrt(2) = 4.
  const resume_t deux = resumer(std::vector<double>{5.0, kNaN, -3.0});
  ASSERT_TRUE(deux.confiance_moyenne);
  const double marge = 4.0 / std::tan(std::numbers::pi / 40.0);
  EXPECT_NEAR(1.0 - marge, (*deux.confiance_moyenne)[0], 1e-13 * marge);
  EXPECT_NEAR(1.0 + marge, (*deux.confiance_moyenne)[1], 1e-13 * marge);
  // Values all equal bound it to itself; one value, or none, not at all.
  const resume_t egales = resumer(std::vector<double>{2.5, 2.5, 2.5});
  ASSERT_TRUE(egales.confiance_moyenne);
  EXPECT_EQ(2.5, (*egales.confiance_moyenne)[0]);
  EXPECT_EQ(2.5, (*egales.confiance_moyenne)[1]);
  EXPECT_FALSE(resumer(std::vector<double>{kNaN, 7.0}).confiance_moyenne);
  EXPECT_FALSE(resumer(std::vector<double>{}).confiance_moyenne);
}

}  // namespace
