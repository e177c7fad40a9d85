// What the t distribution says of an estimate beside its standard error:
// the t statistic, its two-sided p-value and the 95 % confidence interval,
// with the distribution's tail and quantile taken from Boost.Math, which
// computes them from the incomplete beta function to about the double's
// precision, far into the tail.
#pragma once

#include <array>
#include <optional>

namespace regression {

// The tail beyond each bound of every interval the documents give: 0.025,
// so that the interval holds 95 % and each bound lies at the quantile 0.975
// of its t distribution from the estimate.
inline constexpr double kQueueIntervalle = 0.025;

// An estimate tested against 0 and bounded.
struct inference_t {
  double t;  // the estimate over its standard error
  // P(|T| >= |t|) for T of Student's t distribution: the tail beyond |t|,
  // computed as a tail (never 1 - cdf) and doubled, so that a p-value of
  // 1e-300 keeps its digits; below the least double it is 0.
  double p;
  std::array<double, 2> confiance;  // estimate -/+ q * standard error
};

// The upper quantile of Student's t distribution with `degres` degrees of
// freedom (more than 0) that leaves `queue` (in (0, 1)) above it: 1.96...
// for 0.025 as the degrees grow.
double quantile_student(double queue, double degres);

// The two-sided tail of |t| under Student's t distribution with `degres`
// degrees of freedom (more than 0): 1 at t = 0, 0 for an infinite t. With
// one degree of freedom, Cauchy's tail 2/pi atan(1/|t|), which Boost.Math
// would lose once t^2 passes the largest double (|t| above 1.3e154, where
// the tail is still 5e-155); from two degrees on, the tail there is below
// the least normal double already.
double p_bilateral(double t, double degres);

// The inference on `estimation` with `erreur_type` as its standard error,
// with `degres` degrees of freedom; nothing where the standard error is
// missing, zero or not finite, where the estimate or its t statistic is not
// finite, or where there is no degree of freedom.
std::optional<inference_t> inferer(double estimation,
                                   std::optional<double> erreur_type,
                                   double degres);

}  // namespace regression
