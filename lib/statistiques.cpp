#include "statistiques.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "arithmetique.h"

namespace regression {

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
  const auto milieu =
      finies.begin() + static_cast<std::ptrdiff_t>(finies.size() / 2);
  std::nth_element(finies.begin(), milieu, finies.end());
  double m = *milieu;
  if (finies.size() % 2 == 0) {
    const double avant = *std::max_element(finies.begin(), milieu);
    m = (avant + m) / 2.0;
  }
  r.mediane = std::ldexp(m, k);
  return r;
}

}  // namespace regression
