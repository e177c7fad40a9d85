// The t distribution's tail and quantile held to the closed forms it has
// for one and two degrees of freedom, far into the tail, and to each other
// for the others; the inference on an estimate, and where it gives none.
#include "inference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

using namespace regression;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool relatif(double x, double attendu, double tolerance) {
  return std::fabs(x - attendu) <= tolerance * std::fabs(attendu);
}

// The two-sided tail with one degree of freedom (Cauchy's), 1 - 2/pi
// atan(|t|) near 0 and 2/(pi t) (1 - 1/(3 t^2)) far out, where the series
// of atan(1/t) stops mattering after that term; and with two, 1 - t /
// sqrt(2 + t^2) written as 2 / (s (s + t)), s = sqrt(2 + t^2) = t sqrt(1 +
// 2/t^2): no term cancels and none overflows.
double queue_un(double t) {
  const double a = std::fabs(t);
  if (a < 1e6) return 1.0 - (2.0 / std::numbers::pi * std::atan(a));
  return 2.0 / (std::numbers::pi * a) * (1.0 - (1.0 / (3.0 * a * a)));
}
double queue_deux(double t) {
  const double a = std::fabs(t);
  const double r = std::sqrt(1.0 + (2.0 / a / a));
  return 2.0 / a / a / (r * (r + 1.0));
}

TEST(p_bilateral, is_the_closed_form_tail_down_to_1e_300) {
  const struct {
    double degres, t;
    double (*exacte)(double);
  } cas[] = {
      {1, 0.5, queue_un},    {1, -3.0, queue_un},   {1, 1e7, queue_un},
      {1, 1e150, queue_un},  {1, 1e299, queue_un},  {2, 0.25, queue_deux},
      {2, -7.5, queue_deux}, {2, 1e20, queue_deux}, {2, 3e149, queue_deux},
  };
  for (const auto &c : cas) {
    const double p = p_bilateral(c.t, c.degres);
    EXPECT_TRUE(relatif(p, c.exacte(c.t), 1e-14))
        << c.degres << " degrees, t = " << c.t << ": " << p << ", not "
        << c.exacte(c.t);
  }
}

TEST(p_bilateral, is_one_at_zero_and_zero_at_infinity) {
  for (const double degres : {1.0, 2.0, 31.0, 3e6}) {
    EXPECT_EQ(1.0, p_bilateral(0.0, degres)) << degres;
    EXPECT_EQ(0.0, p_bilateral(kInf, degres)) << degres;
    EXPECT_EQ(0.0, p_bilateral(-kInf, degres)) << degres;
  }
}

TEST(quantile_student, is_the_closed_form_with_one_and_two_degrees) {
  for (const double queue : {0.025, 0.3, 1e-10, 1e-100}) {
    // One degree: tan(pi (1/2 - a)) = 1 / tan(pi a); two: (1 - 2a) /
    // sqrt(2 a (1 - a)).
    const double un = 1.0 / std::tan(std::numbers::pi * queue);
    const double deux =
        (1.0 - (2.0 * queue)) / std::sqrt(2.0 * queue * (1.0 - queue));
    EXPECT_TRUE(relatif(quantile_student(queue, 1.0), un, 1e-14)) << queue;
    EXPECT_TRUE(relatif(quantile_student(queue, 2.0), deux, 1e-14)) << queue;
  }
}

TEST(quantile_student, leaves_its_tail_beyond_it_on_both_sides) {
  for (const double degres : {3.0, 10.0, 57.0, 998.0, 3e6}) {
    for (const double queue : {0.025, 1e-6, 1e-200}) {
      const double q = quantile_student(queue, degres);
      EXPECT_TRUE(relatif(p_bilateral(q, degres), 2.0 * queue, 1e-12))
          << degres << " degrees, tail " << queue << ": " << q;
    }
  }
  // The 95 % quantile tends to the normal's 1.959963984540054.
  EXPECT_NEAR(1.959963984540054, quantile_student(0.025, 1e12), 1e-9);
}

TEST(inferer, gives_t_p_and_the_interval_about_the_estimate) {
  const std::optional<inference_t> i = inferer(1.3, 0.34, 4.0);
  ASSERT_TRUE(i);
  EXPECT_EQ(1.3 / 0.34, i->t);
  EXPECT_EQ(p_bilateral(1.3 / 0.34, 4.0), i->p);
  const double marge = quantile_student(0.025, 4.0) * 0.34;
  EXPECT_DOUBLE_EQ(1.3 - marge, i->confiance[0]);
  EXPECT_DOUBLE_EQ(1.3 + marge, i->confiance[1]);
  // An estimate of 0: t of 0, p of 1, an interval symmetric about 0.
  const std::optional<inference_t> zero = inferer(0.0, 2.0, 10.0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(0.0, zero->t);
  EXPECT_EQ(1.0, zero->p);
  EXPECT_EQ(-zero->confiance[0], zero->confiance[1]);
}

TEST(inferer, takes_the_quantile_of_its_own_degrees_of_freedom) {
  // More degrees of freedom in turn than the quantiles it keeps, some
  // asked for again: each interval of 0 -/+ 1 is its own quantile.
  for (const double degres : {3.0, 4.0, 5.0, 6.0, 7.0, 3.0, 8.0, 4.0, 4.0}) {
    const std::optional<inference_t> i = inferer(0.0, 1.0, degres);
    ASSERT_TRUE(i);
    EXPECT_EQ(quantile_student(kQueueIntervalle, degres), i->confiance[1])
        << degres;
  }
}

TEST(inferer, gives_none_without_a_usable_standard_error) {
  const struct {
    const char *quoi;
    double estimation;
    std::optional<double> erreur_type;
    double degres;
  } cas[] = {
      {"no standard error", 1.0, std::nullopt, 4.0},
      {"a standard error of 0", 1.0, 0.0, 4.0},
      {"a standard error of -0", 1.0, -0.0, 4.0},
      {"a NaN standard error", 1.0, kNaN, 4.0},
      {"an infinite standard error", 1.0, kInf, 4.0},
      {"a NaN estimate", kNaN, 1.0, 4.0},
      {"no degree of freedom", 1.0, 1.0, 0.0},
      {"a t beyond the doubles", 1e300, 1e-300, 4.0},
  };
  for (const auto &c : cas) {
    EXPECT_FALSE(inferer(c.estimation, c.erreur_type, c.degres)) << c.quoi;
  }
}

}  // namespace
