/*
 * Sets the schedule of recorded passes, keeps a descent's estimates on it, and later turns them
 * into figures and CSV text. The descent calls noter and then finir; courbe_de copies the
 * estimates with NaN figures, figurer_courbe fills in those it can, and texte_courbe writes
 * whatever the run's fits hold. Because passe_suivante drives both the recording and
 * taille_courbe, the size computed beforehand matches what is recorded.
 */
#include "courbe.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

#include "experience.h"

namespace regression {

namespace {

// 2^63 as a double: the first pass past LLONG_MAX.
constexpr double kAuDela = 9223372036854775808.0;

bool fini(vector_t v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

// From 1000, k starts at 299: 10^2.99 rounds to 977 and 10^3 to 1000, neither beyond `passe`, so k
// = 301 gives 1023.
long long passe_suivante(long long passe) {
  if (passe < kPassesToutes) {
    return passe + 1;
  }
  // The powers 10^(k / kParDecade) rounded to the nearest pass; one k below
  // the logarithm's floor, so that a rounding of log10 or pow skips none.
  auto k = static_cast<int>(std::floor(
               kParDecade * std::log10(static_cast<double>(passe)))) -
           1;
  for (;; k++) {
    const double x = std::round(std::pow(
        10.0, static_cast<double>(k) / static_cast<double>(kParDecade)));
    // Tested before the cast, since converting a double of 2^63 or more to long long is undefined.
    if (x >= kAuDela) {
      return LLONG_MAX;
    }
    const auto suivante = static_cast<long long>(x);
    if (suivante > passe) {
      return suivante;
    }
  }
}

std::size_t taille_courbe(long long passes) {
  if (passes <= kPassesToutes) {
    return static_cast<std::size_t>(passes) + 1;
  }
  std::size_t n = kPassesToutes + 1;
  long long p = passe_suivante(kPassesToutes);
  // The strict bound leaves the last pass to the final + 1, so it counts once even when scheduled:
  // 1023 passes give 1001 + 1 = 1002 estimates, and 1024 give 1003.
  for (; p < passes; p = passe_suivante(p)) {
    n++;
  }
  // The last pass, on the schedule or not.
  return n + 1;
}

std::size_t taille_courbe_maximale() { return taille_courbe(LLONG_MAX); }

// The next request is worked out from the pass just noted, so passes must come in increasing
// order.
void releve_descente::noter(long long passe, vector_t droite) {
  estimations_.push_back({passe, droite});
  prochaine_ = passe_suivante(passe);
}

void releve_descente::finir(long long passe, vector_t droite) {
  // A descent that ends on a scheduled pass has already noted it, and a second entry would exceed
  // taille_courbe.
  if (estimations_.empty() || estimations_.back().passe != passe) {
    estimations_.push_back({passe, droite});
  }
}

std::vector<point_courbe> courbe_de(std::span<const estimation_t> estimations) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::vector<point_courbe> courbe;
  courbe.reserve(estimations.size());
  for (const estimation_t &e : estimations) {
    courbe.push_back({e.passe, e.droite, kNaN, kNaN, kNaN});
  }
  return courbe;
}

void figurer_courbe(std::span<point_courbe> courbe, const quadratique_t &q,
                    const quadratique_t *tenue) {
  for (point_courbe &p : courbe) {
    // A diverged estimate keeps the NaN figures that courbe_de gave it.
    if (!fini(p.droite)) {
      continue;
    }
    // E(v*) and the excess are both at least 0: their sum cancels nothing,
    // and each is formed from the exact sums.
    if (q.ligne) {
      const dd_t exces = exces_quadratique(q, p.droite);
      p.erreur = arrondi(q.erreur_minimale + exces);
      p.exces = arrondi(exces);
    }
    if (tenue != nullptr && tenue->ligne) {
      p.erreur_tenue =
          arrondi(tenue->erreur_minimale + exces_quadratique(*tenue, p.droite));
    }
  }
}

// Only the three pairs match: kPaire01 gives kG2, while the whole cloud and the single groups give
// nothing.
std::optional<indice_ajustement> groupe_laisse(std::size_t f) {
  for (const description_comparaison &c : kComparaisons) {
    if (c.paire == f) {
      return c.groupe;
    }
  }
  return std::nullopt;
}

namespace {

// A field as texte_courbe writes it.
void ajouter_nombre(std::string *texte, double x) {
  // Tested first so that a NaN is written without its sign.
  if (std::isnan(x)) {
    *texte += "nan";
  } else if (std::isinf(x)) {
    *texte += x > 0 ? "inf" : "-inf";
  } else {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars always has room.
    char chiffres[32];
    texte->append(chiffres,
                  std::to_chars(chiffres, chiffres + sizeof chiffres, x).ptr);
  }
}

}  // namespace

std::string texte_courbe(const experience_t &run) {
  std::string texte;
  const char *separateur = "";
  for (const char *colonne : kColonnesCourbe) {
    texte += separateur;
    texte += colonne;
    separateur = ",";
  }
  texte += '\n';
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    const ajustement_t &fit = run.ajustements[f];
    // One value for the whole fit, repeated on each of its lines: the left-out group's own least
    // squared error, or NaN if the fit is no pair or that group has no exact line.
    double reference = std::numeric_limits<double>::quiet_NaN();
    if (const auto g = groupe_laisse(f); g && run.ajustements[*g].exacte) {
      reference = run.ajustements[*g].exacte->erreur;
    }
    for (const point_courbe &p : fit.courbe) {
      texte += fit.cle;
      texte += ',';
      texte += std::to_string(p.passe);
      for (const double x : {p.droite.x, p.droite.y, p.erreur, p.exces,
                             p.erreur_tenue, reference}) {
        texte += ',';
        ajouter_nombre(&texte, x);
      }
      texte += '\n';
    }
  }
  return texte;
}

}  // namespace regression
