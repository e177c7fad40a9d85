#include "statistiques.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "arithmetique.h"
#include "inference.h"

namespace regression {

namespace {

// Where the quantile of probability p of n values lies, h = (n - 1) p:
// between the values of ranks floor(h) and floor(h) + 1.
double position(std::size_t n, double p) {
  return static_cast<double>(n - 1) * p;
}

// The ranks, in the sorted order of n values, that the median and the
// quantiles read: at most ten, increasing, each once.
std::vector<std::size_t> rangs_lus(std::size_t n) {
  std::vector<std::size_t> rangs = {n / 2, n % 2 == 0 ? n / 2 - 1 : n / 2};
  for (const double p : kQuantiles) {
    const auto i = static_cast<std::size_t>(std::floor(position(n, p)));
    rangs.push_back(i);
    rangs.push_back(std::min(i + 1, n - 1));
  }
  std::sort(rangs.begin(), rangs.end());
  rangs.erase(std::unique(rangs.begin(), rangs.end()), rangs.end());
  return rangs;
}

// Puts at each of `rangs` (increasing, each once) the value a sort of
// `valeurs` would put there: the middle rank selected first, then the
// ranks on each side of it among the values on that side, and so on, so
// that the few ranks cost some log2(10) passes over the values rather than
// a whole sort. The parts still to select wait in a list, not on the call
// stack.
void selectionner(std::vector<double> *valeurs,
                  std::span<const std::size_t> rangs) {
  struct part {
    std::size_t debut, fin;              // of the values
    std::span<const std::size_t> rangs;  // within [debut, fin)
  };
  std::vector<part> parts = {{0, valeurs->size(), rangs}};
  const auto a = [valeurs](std::size_t i) {
    return valeurs->begin() + static_cast<std::ptrdiff_t>(i);
  };
  while (!parts.empty()) {
    const part p = parts.back();
    parts.pop_back();
    if (p.rangs.empty()) continue;
    const std::size_t m = p.rangs.size() / 2;
    const std::size_t k = p.rangs[m];
    std::nth_element(a(p.debut), a(k), a(p.fin));
    parts.push_back({p.debut, k, p.rangs.first(m)});
    parts.push_back({k + 1, p.fin, p.rangs.subspan(m + 1)});
  }
}

// The quantile of probability p of values whose ranks rangs_lus gives are
// in place, by linear interpolation between the two about (n - 1) p. The
// interpolation from the nearer end (a + (b - a) t below the midpoint,
// b - (b - a) (1 - t) from it on) is the one numpy rounds, so that both
// give the same double; on values scaled within [-2, 2], b - a cannot
// overflow.
double quantile_place(const std::vector<double> &valeurs, double p) {
  const double h = position(valeurs.size(), p);
  const double bas = std::floor(h);
  const auto i = static_cast<std::size_t>(bas);
  const double a = valeurs[i];
  const double b = valeurs[std::min(i + 1, valeurs.size() - 1)];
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
  const std::vector<std::size_t> rangs = rangs_lus(finies.size());
  selectionner(&finies, rangs);
  const std::size_t milieu = finies.size() / 2;
  double m = finies[milieu];
  if (finies.size() % 2 == 0) {
    m = (finies[milieu - 1] + m) / 2.0;
  }
  r.mediane = std::ldexp(m, k);
  for (std::size_t q = 0; q < kQuantiles.size(); q++) {
    r.quantiles[q] = std::ldexp(quantile_place(finies, kQuantiles[q]), k);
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
