#include "inference.h"

#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <numbers>

namespace regression {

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
  const boost::math::students_t_distribution<double> loi(degres);
  // The upper tail beyond |t|, from the incomplete beta function itself:
  // 1 - cdf would leave nothing but rounding below 1e-16. Doubling it is
  // exact.
  return 2.0 * boost::math::cdf(boost::math::complement(loi, std::fabs(t)));
}

std::optional<inference_t> inferer(double estimation,
                                   std::optional<double> erreur_type,
                                   double degres) {
  if (!erreur_type || !(*erreur_type > 0.0) || !std::isfinite(*erreur_type) ||
      !std::isfinite(estimation) || !(degres > 0.0)) {
    return std::nullopt;
  }
  const double t = estimation / *erreur_type;
  if (!std::isfinite(t)) return std::nullopt;
  const double marge =
      quantile_student(kQueueIntervalle, degres) * *erreur_type;
  return inference_t{
      t, p_bilateral(t, degres), {estimation - marge, estimation + marge}};
}

}  // namespace regression
