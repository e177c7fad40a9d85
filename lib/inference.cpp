#include "inference.h"

#include <array>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace regression {

namespace {

// The tail in double: by default Boost.Math carries every double through
// long double, eight times as slow (some 1.2 us a tail against 0.14), for
// a gain the p-values do not need (they are held to scipy's within 1e-12,
// to the closed forms within 1e-14). The quantile keeps the default: in
// double alone its inversion goes wrong far in the tail (half the value at
// a tail of 1e-200 with three degrees of freedom), and it is asked for
// once for each number of degrees of freedom a thread meets.
using queue_double = boost::math::students_t_distribution<
    double, boost::math::policies::policy<
                boost::math::policies::promote_double<false>>>;

}  // namespace

double quantile_student(double queue, double degres) {
  const boost::math::students_t_distribution<double> loi(degres);
  // The quantile of the complement: the upper tail given directly, so that
  // a small tail is not first rounded into 1 - queue.
  return boost::math::quantile(boost::math::complement(loi, queue));
}

double p_bilateral(double t, double degres) {
  if (std::isinf(t)) return 0.0;
  if (degres == 1.0) {
    // atan(1/|t|) of a small 1/|t| keeps its digits, 1 - atan(|t|) 2/pi
    // would not.
    return 2.0 / std::numbers::pi * std::atan(1.0 / std::fabs(t));
  }
  const queue_double loi(degres);
  // The upper tail beyond |t|, from the incomplete beta function itself:
  // 1 - cdf would leave nothing but rounding below 1e-16. Doubling it is
  // exact.
  return 2.0 * boost::math::cdf(boost::math::complement(loi, std::fabs(t)));
}

namespace {

// The quantile of the interval with `degres` degrees of freedom. A study's
// runs ask for the same three (n - 2 for the whole cloud, and those of the
// pairs and of the groups) at every fit, and one quantile costs some 2.5
// us, more than a twentieth of a run of thirty points: the last few found
// are kept, on each thread, so that no thread waits for another.
double quantile_intervalle(double degres) {
  struct trouve {
    double degres = 0.0;  // never asked for: degres > 0
    double q = 0.0;
  };
  thread_local std::array<trouve, 4> trouves{};
  thread_local std::size_t suivant = 0;
  for (const trouve &t : trouves) {
    if (t.degres == degres) return t.q;
  }
  const double q = quantile_student(kQueueIntervalle, degres);
  trouves[suivant] = {degres, q};
  suivant = (suivant + 1) % trouves.size();
  return q;
}

}  // namespace

std::optional<inference_t> inferer(double estimation,
                                   std::optional<double> erreur_type,
                                   double degres) {
  if (!erreur_type || !(*erreur_type > 0.0) || !std::isfinite(*erreur_type) ||
      !std::isfinite(estimation) || !(degres > 0.0)) {
    return std::nullopt;
  }
  const double t = estimation / *erreur_type;
  if (!std::isfinite(t)) return std::nullopt;
  const double marge = quantile_intervalle(degres) * *erreur_type;
  return inference_t{
      t, p_bilateral(t, degres), {estimation - marge, estimation + marge}};
}

}  // namespace regression
