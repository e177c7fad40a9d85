#include "nombres.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

namespace regression {

namespace {

// A number cut into its parts, as the grammar names them.
struct decoupage {
  bool negatif = false;
  std::string_view entiers;    // the digits before the point
  std::string_view decimales;  // the digits after it
  // The exponent, held within +-kExposantPlafond: past that, every word
  // that fits in memory reads the same as at the bound (its digits shifted
  // beyond any double and any whole number), and the sums below cannot
  // overflow.
  long long exposant = 0;
};

constexpr long long kExposantPlafond = 1'000'000'000'000;

bool chiffre(char c) { return c >= '0' && c <= '9'; }

// The run of digits of `mot` that starts at *i, *i moved past it.
std::string_view chiffres(std::string_view mot, std::size_t *i) {
  const std::size_t debut = *i;
  while (*i < mot.size() && chiffre(mot[*i])) ++*i;
  return mot.substr(debut, *i - debut);
}

std::optional<decoupage> decouper(std::string_view mot) {
  decoupage d;
  std::size_t i = 0;
  if (i < mot.size() && (mot[i] == '+' || mot[i] == '-')) {
    d.negatif = mot[i] == '-';
    i++;
  }
  d.entiers = chiffres(mot, &i);
  if (i < mot.size() && mot[i] == '.') {
    i++;
    d.decimales = chiffres(mot, &i);
  }
  if (d.entiers.empty() && d.decimales.empty()) {
    return std::nullopt;
  }
  if (i < mot.size() && (mot[i] == 'e' || mot[i] == 'E')) {
    i++;
    bool exposant_negatif = false;
    if (i < mot.size() && (mot[i] == '+' || mot[i] == '-')) {
      exposant_negatif = mot[i] == '-';
      i++;
    }
    const std::string_view e = chiffres(mot, &i);
    if (e.empty()) {
      return std::nullopt;
    }
    for (const char c : e) {
      d.exposant = std::min(kExposantPlafond, d.exposant * 10 + (c - '0'));
    }
    if (exposant_negatif) d.exposant = -d.exposant;
  }
  if (i != mot.size()) {
    return std::nullopt;
  }
  return d;
}

// The C locale, whatever the process has set with setlocale: its point is
// '.', as the grammar's. For the "C" locale, newlocale only fails where
// memory has run out; strtod in the process's locale is then the fallback,
// which is this one in the three commands, which never leave it.
locale_t locale_c() {
  struct liberer {
    void operator()(std::remove_pointer_t<locale_t> *l) const { freelocale(l); }
  };
  static const std::unique_ptr<std::remove_pointer_t<locale_t>, liberer> c(
      newlocale(LC_NUMERIC_MASK, "C", nullptr));
  return c.get();
}

}  // namespace

bool est_nombre(std::string_view mot) { return decouper(mot).has_value(); }

std::optional<double> lire_reel(std::string_view mot) {
  if (!est_nombre(mot)) {
    return std::nullopt;
  }
  // The grammar is a part of what strtod reads, so that strtod reads the
  // whole word, and rounds it correctly (to the nearest, ties to even) as
  // glibc's does, however many digits it has. The copy ends it with a NUL.
  const std::string texte(mot);
  const locale_t c = locale_c();
  return c != nullptr ? strtod_l(texte.c_str(), nullptr, c)
                      : std::strtod(texte.c_str(), nullptr);
}

bool lire_entier(std::string_view mot, unsigned long long minimum,
                 unsigned long long maximum, unsigned long long *valeur) {
  const std::optional<decoupage> d = decouper(mot);
  if (!d) {
    return false;
  }
  // The digits of the mantissa, the point left out, and where the point
  // stands among them once the exponent has moved it: the digits before
  // `virgule` are the whole part, those after it the fraction, which must
  // be zeros; a point past the last digit adds zeros to the whole part.
  // This is exact for any word, where a double would round 2^53 + 1.
  const auto n = static_cast<long long>(d->entiers.size()) +
                 static_cast<long long>(d->decimales.size());
  const auto a = [&d](long long k) {
    const auto i = static_cast<std::size_t>(k);
    return i < d->entiers.size() ? d->entiers[i]
                                 : d->decimales[i - d->entiers.size()];
  };
  const long long virgule =
      static_cast<long long>(d->entiers.size()) + d->exposant;
  for (long long k = std::max(virgule, 0LL); k < n; k++) {
    if (a(k) != '0') {
      return false;
    }
  }
  unsigned long long lu = 0;
  for (long long k = 0; k < std::min(virgule, n); k++) {
    const auto c = static_cast<unsigned>(a(k) - '0');
    if (lu > maximum / 10 || c > maximum - lu * 10) {
      return false;
    }
    lu = lu * 10 + c;
  }
  // The zeros the exponent adds; none count for a value of 0 (0e999 is 0),
  // and past the maximum the loop stops at once.
  for (long long k = n; k < virgule && lu != 0; k++) {
    if (lu > maximum / 10) {
      return false;
    }
    lu *= 10;
  }
  if ((d->negatif && lu != 0) || lu < minimum) {
    return false;
  }
  *valeur = lu;
  return true;
}

bool lire_secondes(std::string_view mot, std::optional<double> *attente) {
  const std::optional<double> secondes = lire_reel(mot);
  if (!secondes || !(*secondes >= 0.0)) {
    return false;
  }
  // -0 is 0, a single try.
  *attente =
      std::isinf(*secondes) ? std::nullopt : std::optional(*secondes + 0.0);
  return true;
}

}  // namespace regression
