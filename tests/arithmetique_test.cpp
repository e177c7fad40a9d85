// The 512-bit integers read as double-doubles, held to GMP: within 2^-104
// of their exact values relatively, near powers of two, of either sign,
// with bits set far below the highest one.
#include "arithmetique.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace regression;

namespace {

// One power of two of a sum: +2^exposant or -2^exposant.
struct terme {
  int signe;
  int exposant;
};

// The integer sum of the terms, built both as entier_long and in GMP.
entier_long en_entier_long(const std::vector<terme> &termes) {
  entier_long v;
  for (const terme &t : termes) {
    const entier_long p = entier_long(1).decale(t.exposant);
    v = t.signe > 0 ? v + p : v - p;
  }
  return v;
}

mpz_class en_mpz(const std::vector<terme> &termes) {
  mpz_class v = 0;
  for (const terme &t : termes) {
    mpz_class p = 1;
    mpz_mul_2exp(p.get_mpz_t(), p.get_mpz_t(), t.exposant);
    v += t.signe * p;
  }
  return v;
}

TEST(entier_long, en_dd_is_within_2_to_the_minus_104_of_the_integer) {
  // Each case with its highest bit at 64 i + j: the bits set below it at
  // 65 to 104 places down are those a double-double must keep.
  const struct {
    const char *nom;
    std::vector<terme> termes;
  } cas[] = {
      {"1", {{1, 0}}},
      {"2^63", {{1, 63}}},
      {"2^64 - 1", {{1, 64}, {-1, 0}}},
      {"2^64 + 1", {{1, 64}, {1, 0}}},
      {"2^128 + 2^40 + 1", {{1, 128}, {1, 40}, {1, 0}}},
      {"2^128 - 2^40", {{1, 128}, {-1, 40}}},
      {"2^192 + 2^100 + 2^90", {{1, 192}, {1, 100}, {1, 90}}},
      {"2^255 + 2^160 + 2^151 + 1", {{1, 255}, {1, 160}, {1, 151}, {1, 0}}},
      {"2^320 + 2^250 + 2^230", {{1, 320}, {1, 250}, {1, 230}}},
      {"2^384 - 2^300 + 2^290 - 1", {{1, 384}, {-1, 300}, {1, 290}, {-1, 0}}},
      {"2^449 + 2^383 + 2^350", {{1, 449}, {1, 383}, {1, 350}}},
      {"2^510 + 2^430 + 2^406 + 2^64", {{1, 510}, {1, 430}, {1, 406}, {1, 64}}},
  };
  mpq_class tolerance = 1;
  mpz_mul_2exp(tolerance.get_den_mpz_t(), tolerance.get_den_mpz_t(), 104);
  for (const auto &c : cas) {
    for (const int signe : {1, -1}) {
      const std::string quoi =
          (signe < 0 ? "-(" : "(") + std::string(c.nom) + ")";
      const entier_long v = en_entier_long(c.termes);
      const mpz_class exact = signe * en_mpz(c.termes);
      const dd_t dd = (signe < 0 ? -v : v).en_dd();
      const mpq_class lu = mpq_class(dd.hi) + mpq_class(dd.lo);
      EXPECT_LE(abs(lu - exact), tolerance * abs(exact))
          << quoi << ": " << dd.hi << " + " << dd.lo << ", "
          << mpq_class((lu - exact) / exact).get_d() << " from it relatively";
      EXPECT_EQ(sgn(exact), sgn(lu)) << quoi;
    }
  }
  const dd_t zero = entier_long(0).en_dd();
  EXPECT_TRUE(zero.hi == 0.0 && zero.lo == 0.0);
}

// a - b is a + (-b) bit for bit, the sign of a NaN in b included: the
// negation flips it, where a subtraction folded from the two would not.
// The reference takes -b through volatile storage, so that nothing is
// folded on its side.
TEST(DoubleDouble, SubtractionIsTheSumOfTheNegation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<dd_t, dd_t>> cas = {
      {{1.0, 0.0}, {nan, 0.0}},      {{1.0, 0.0}, {-nan, 0.0}},
      {{-3.5, 1e-17}, {nan, nan}},   {{2.0, 0.0}, {0.25, -nan}},
      {{inf, 0.0}, {inf, 0.0}},      {{1.0, 1e-17}, {1.0, 1e-17}},
      {{0.1, 5e-18}, {-0.3, 1e-18}},
  };
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  for (const auto &[a, b] : cas) {
    volatile double moins_hi = -b.hi;
    volatile double moins_lo = -b.lo;
    const dd_t attendu = a + dd_t{moins_hi, moins_lo};
    const dd_t d = a - b;
    EXPECT_EQ(bits(d.hi), bits(attendu.hi)) << a.hi << " - " << b.hi;
    EXPECT_EQ(bits(d.lo), bits(attendu.lo)) << a.hi << " - " << b.hi;
  }
}

}  // namespace
