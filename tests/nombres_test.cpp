// The numbers of the command lines: which words are numbers, the double a
// number rounds to, the whole numbers read exactly, and the waiting times.
#include "nombres.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using regression::est_nombre;
using regression::lire_entier;
using regression::lire_reel;
using regression::lire_secondes;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPlusPetit = std::numeric_limits<double>::denorm_min();

// A word as a failure names it, its control bytes and NULs visible.
std::string montrer(const std::string &mot) {
  std::string texte;
  for (const unsigned char c : mot) {
    if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      texte += hex;
    } else {
      texte += static_cast<char>(c);
    }
  }
  return "\"" + texte + "\"";
}

TEST(nombres, words_that_are_not_numbers_are_refused_by_every_reader) {
  // Words that are no number: blanks and line ends on either side, quotes
  // and the shell's characters, a sign or an exponent without digits,
  // strtod's other forms, other digits than 0 to 9, and bytes that are not
  // text.
  const std::vector<std::string> refuses = {
      "",
      " ",
      " 1",
      "1 ",
      "\t1",
      "1\t",
      "1\n",
      "\n1",
      "1\r",
      "1\v",
      "1\f",
      std::string("1\0", 2),
      std::string("\0001", 2),
      std::string("1\0002", 3),
      "'1'",
      "\"1\"",
      "1'",
      "$(touch RAN)",
      "`touch RAN`",
      "1;2",
      ".",
      "+",
      "-",
      "+.",
      "-.e1",
      "+-1",
      "-+1",
      "--1",
      "++1",
      "e5",
      ".e5",
      "E1",
      "1e",
      "1E",
      "1e+",
      "1e-",
      "1e--5",
      "1e+-5",
      "1ee5",
      "1e5e5",
      "1e5.",
      "1e5.0",
      "1e.5",
      "1.2.3",
      "1..2",
      "..1",
      "1,5",
      "1_000",
      "1'000",
      "0x10",
      "0X10",
      "0x1p-9",
      "1p3",
      "1d5",
      "1f",
      "1L",
      "inf",
      "-inf",
      "+INF",
      "infinity",
      "nan",
      "NaN",
      "-nan",
      "nan(1)",
      "\xd9\xa1",      // ARABIC-INDIC DIGIT ONE
      "\xef\xbc\x91",  // FULLWIDTH DIGIT ONE
      "1\xc2\xa0",     // a no-break space after it
      "\xff",
      "1\xff",
      std::string(1, '\x80') + "1",
      "\x1b[31m1",
      "auto",
  };
  for (const std::string &mot : refuses) {
    EXPECT_FALSE(est_nombre(mot)) << montrer(mot);
    EXPECT_FALSE(lire_reel(mot).has_value()) << montrer(mot);
    unsigned long long entier = 77;
    EXPECT_FALSE(lire_entier(mot, 0, ULLONG_MAX, &entier)) << montrer(mot);
    EXPECT_EQ(77u, entier) << montrer(mot);
    std::optional<double> attente = 5.0;
    EXPECT_FALSE(lire_secondes(mot, &attente)) << montrer(mot);
    EXPECT_EQ(std::optional(5.0), attente) << montrer(mot);
  }
}

TEST(nombres, a_number_reads_as_the_double_nearest_to_it) {
  // The values expected are the compiler's own reading of the same
  // decimals, an independent rounding to the nearest.
  const struct {
    std::string mot;
    double valeur;
  } cas[] = {
      {"0", 0.0},
      {"2", 2.0},
      {"+2", 2.0},
      {"-2", -2.0},
      {"0.5", 0.5},
      {".5", 0.5},
      {"-.5", -0.5},
      {"10.", 10.0},
      {"007", 7.0},
      {"0.0015", 0.0015},
      {"15e-4", 15e-4},
      {"15E-4", 15e-4},
      {"+1E3", 1e3},
      {"1e+3", 1e3},
      {"2.5e1", 25.0},
      {"1.e5", 1e5},
      {".5e-1", 0.05},
      {"0.1", 0.1},
      {"1e-5", 1e-5},
      {"1e23", 1e23},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: a tie, to even
      {"9007199254740995", 9007199254740996.0},
      // At the top of the doubles: the largest, the last decimal that
      // rounds to it, and the first too large for a double, which is
      // infinite, as is any word past it.
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623158e308", DBL_MAX},
      {"1.7976931348623159e308", kInf},
      {"1e309", kInf},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e99999999999999999999999999", kInf},
      {std::string(400, '9'), kInf},
      // At the bottom: the smallest normal double, the smallest subnormal,
      // the decimals just above and below half of it (up to it, down to
      // 0), and words far below.
      {"2.2250738585072014e-308", DBL_MIN},
      {"4.9406564584124654e-324", kPlusPetit},
      {"2.4703282292062328e-324", kPlusPetit},
      {"2.4703282292062327e-324", 0.0},
      {"1e-400", 0.0},
      {"1e-99999999999999999999999999", 0.0},
      {"0e99999999999999999999999999", 0.0},
      {"0." + std::string(400, '0') + "1e400", 0.1},
  };
  for (const auto &c : cas) {
    EXPECT_TRUE(est_nombre(c.mot)) << c.mot;
    const std::optional<double> lu = lire_reel(c.mot);
    ASSERT_TRUE(lu.has_value()) << c.mot;
    EXPECT_EQ(c.valeur, *lu) << c.mot;
    EXPECT_EQ(std::signbit(c.valeur), std::signbit(*lu)) << c.mot;
  }
  // A minus sign reads as the negative of the word without it, 0 included.
  for (const char *mot : {"0", "0.0", "0e5", "1e-400", ".0"}) {
    const std::optional<double> lu = lire_reel(std::string("-") + mot);
    ASSERT_TRUE(lu.has_value()) << mot;
    EXPECT_EQ(0.0, *lu) << mot;
    EXPECT_TRUE(std::signbit(*lu)) << mot;
  }
}

TEST(nombres, a_whole_number_is_read_exactly_within_its_range) {
  const struct {
    std::string mot;
    unsigned long long minimum, maximum;
    bool pris;
    unsigned long long valeur;  // where it is taken
  } cas[] = {
      {"0", 0, 10, true, 0},
      {"-0", 0, 10, true, 0},
      {"+0", 0, 10, true, 0},
      {"-0.0e5", 0, 10, true, 0},
      {"0e99999999999999999999999999", 0, 10, true, 0},
      {"0.000e-99999", 0, 10, true, 0},
      {"+5", 0, 10, true, 5},
      {"007", 0, 10, true, 7},
      {"7.0", 0, 10, true, 7},
      {"7.", 0, 10, true, 7},
      {".7e1", 0, 10, true, 7},
      {"70e-1", 0, 10, true, 7},
      {"7000000e-6", 0, 10, true, 7},
      {"2.5e1", 0, 100, true, 25},
      {"1e3", 0, 1000, true, 1000},
      {"1E3", 0, 1000, true, 1000},
      {"1e+3", 0, 1000, true, 1000},
      // A fraction, however it is written, and a negative number.
      {"1.5", 0, 10, false, 0},
      {"0.5", 0, 10, false, 0},
      {"1e-1", 0, 10, false, 0},
      {"25e-1", 0, 100, false, 0},
      {"7.000000001", 0, 10, false, 0},
      {"1" + std::string(400, '0') + "e-400", 0, 10, true, 1},
      {"1" + std::string(400, '0') + "1e-400", 0, 10, false, 0},
      {"1e-99999999999999999999999999", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},
      {"-1e3", 0, 10000, false, 0},
      {"-0.5", 0, 10, false, 0},
      // The bounds, each way of reaching them, and one past them.
      {"1", 1, 10, true, 1},
      {"0", 1, 10, false, 0},
      {"10", 1, 10, true, 10},
      {"1e1", 1, 10, true, 10},
      {"11", 1, 10, false, 0},
      {"1.1e1", 1, 10, false, 0},
      {"5", 0, 5, true, 5},
      {"9", 0, 5, false, 0},  // a digit above a maximum below 9
      {"4294967295", 0, UINT_MAX, true, UINT_MAX},
      {"4.294967295e9", 0, UINT_MAX, true, UINT_MAX},
      {"4294967296", 0, UINT_MAX, false, 0},
      {"9223372036854775807", 1, LLONG_MAX, true, LLONG_MAX},
      {"9.223372036854775807e18", 1, LLONG_MAX, true, LLONG_MAX},
      {"9223372036854775808", 1, LLONG_MAX, false, 0},
      {"9.3e18", 1, LLONG_MAX, false, 0},
      {"18446744073709551615", 0, ULLONG_MAX, true, ULLONG_MAX},
      {"18446744073709551616", 0, ULLONG_MAX, false, 0},
      {"1e19", 0, ULLONG_MAX, true, 10000000000000000000ULL},
      {"1e20", 0, ULLONG_MAX, false, 0},
      {"1e999", 0, ULLONG_MAX, false, 0},
      {"1e99999999999999999999999999", 0, ULLONG_MAX, false, 0},
      {std::string(400, '9'), 0, ULLONG_MAX, false, 0},
      // Exactly, where a double would round: 2^53 + 1.
      {"9007199254740993", 0, ULLONG_MAX, true, 9007199254740993ULL},
      {"9.007199254740993e15", 0, ULLONG_MAX, true, 9007199254740993ULL},
  };
  for (const auto &c : cas) {
    const std::string what = c.mot.substr(0, 40) + " in " +
                             std::to_string(c.minimum) + ".." +
                             std::to_string(c.maximum);
    unsigned long long lu = 77;
    EXPECT_EQ(c.pris, lire_entier(c.mot, c.minimum, c.maximum, &lu)) << what;
    EXPECT_EQ(c.pris ? c.valeur : 77, lu) << what;
  }
}

TEST(nombres, a_waiting_time_is_at_least_0_and_too_large_is_no_limit) {
  const struct {
    std::string mot;
    bool pris;
    std::optional<double> attente;  // where it is taken
  } cas[] = {
      {"0", true, 0.0},
      {"-0", true, 0.0},
      {"-1e-400", true, 0.0},  // rounds to -0, which is 0
      {"2", true, 2.0},
      {"0.5", true, 0.5},
      {".5", true, 0.5},
      {"1.", true, 1.0},
      {"+1", true, 1.0},
      {"1e3", true, 1000.0},
      {"2.5e1", true, 25.0},
      {"1e-400", true, 0.0},
      {"9999999999", true, 9999999999.0},
      {"1.7976931348623157e308", true, DBL_MAX},
      {"1.7976931348623159e308", true, std::nullopt},
      {"1e999", true, std::nullopt},
      {std::string(400, '9'), true, std::nullopt},
      {"-1", false, 5.0},
      {"-0.001", false, 5.0},
      {"-1e999", false, 5.0},
      {"inf", false, 5.0},
  };
  for (const auto &c : cas) {
    std::optional<double> lu = 5.0;
    EXPECT_EQ(c.pris, lire_secondes(c.mot, &lu)) << c.mot;
    EXPECT_EQ(c.attente, lu) << c.mot;
    if (lu) {
      EXPECT_FALSE(std::signbit(*lu)) << c.mot;
    }
  }
}

}  // namespace
