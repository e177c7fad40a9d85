#include "statistiques.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "arithmetique.h"
#include "inference.h"

namespace regression {

namespace {

// The quantile of probability p of sorted values, by linear interpolation
// between the two about (n - 1) p. The interpolation from the nearer end
// (a + (b - a) t below the midpoint, b - (b - a) (1 - t) from it on) is the
// one numpy rounds, so that both give the same double; on values scaled
// within [-2, 2], b - a cannot overflow.
double quantile_trie(const std::vector<double> &triees, double p) {
  const double h = static_cast<double>(triees.size() - 1) * p;
  const double bas = std::floor(h);
  const auto i = static_cast<std::size_t>(bas);
  const double a = triees[i];
  const double b = triees[std::min(i + 1, triees.size() - 1)];
  const double t = h - bas;
  const double ecart = b - a;
  return t >= 0.5 ? b - (ecart * (1.0 - t)) : a + (ecart * t);
}

}  // namespace

resume_t resumer(std::span<const double> valeurs) {
  std::vector<double> finies;
  finies.reserve(valeurs.size());
  for (const double v : valeurs) {
    if (std::isfinite(v)) finies.push_back(v);
  }
  resume_t r;
  r.nombre = finies.size();
  if (finies.empty()) {
    return r;
  }
  const auto [bas, haut] = std::minmax_element(finies.begin(), finies.end());
  r.minimum = *bas;
  r.maximum = *haut;
  // Scaled by 2^-k, every value lies within [-2, 2]: its square and the
  // sum of up to 2^31 of them stay far from both ends of the doubles. A
  // value below 2^-1074 of the largest is lost, far beneath any result.
  const double plus_grand = std::max(std::fabs(*bas), std::fabs(*haut));
  const int k = plus_grand > 0.0 ? std::ilogb(plus_grand) : 0;
  for (double &v : finies) v = std::ldexp(v, -k);

  const auto n = static_cast<double>(finies.size());
  dd_t somme;
  for (const double v : finies) somme = somme + dd_de(v);
  const dd_t moyenne = somme / dd_de(n);
  r.moyenne = std::ldexp(arrondi(moyenne), k);
  if (finies.size() >= 2) {
    dd_t carres;
    for (const double v : finies) {
      const dd_t ecart = dd_de(v) - moyenne;
      carres = carres + (ecart * ecart);
    }
    const dd_t variance = carres / dd_de(n - 1.0);
    r.ecart_type = std::ldexp(std::sqrt(arrondi(variance)), k);
  }

  // The median: the middle value, or the two middle ones halved (exactly,
  // as scaled) and added.
  std::sort(finies.begin(), finies.end());
  const std::size_t milieu = finies.size() / 2;
  double m = finies[milieu];
  if (finies.size() % 2 == 0) {
    m = (finies[milieu - 1] + m) / 2.0;
  }
  r.mediane = std::ldexp(m, k);
  for (std::size_t q = 0; q < kQuantiles.size(); q++) {
    r.quantiles[q] = std::ldexp(quantile_trie(finies, kQuantiles[q]), k);
  }
  if (r.ecart_type) {
    const double erreur_type = *r.ecart_type / std::sqrt(n);
    const double marge =
        erreur_type * quantile_student(kQueueIntervalle, n - 1.0);
    r.confiance_moyenne = {*r.moyenne - marge, *r.moyenne + marge};
  }
  return r;
}

}  // namespace regression
