#include "lecture_courbe.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "arret.h"
#include "citation.h"
#include "courbe.h"
#include "equation.h"
#include "lecture_document.h"

namespace regression {

namespace {

// Why a line of the curve is refused, said by the caller with its number.
struct ligne_refusee {
  std::string raison;
};

// A figure as the curve writes it: the shortest decimal form of a double,
// or nan, inf, -inf: no plus sign, no space, no other word.
double figure(std::string_view mot, const char *colonne) {
  if (mot == "nan") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (mot == "inf" || mot == "-inf") {
    return mot[0] == '-' ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
  }
  double v = 0;
  const char *fin = mot.data() + mot.size();
  const auto lu = std::from_chars(mot.data(), fin, v);
  // from_chars reads "infinity" and "nan(...)" too, which are no figure
  // the curve writes.
  if (mot.empty() || lu.ec != std::errc() || lu.ptr != fin ||
      !std::isfinite(v)) {
    throw ligne_refusee{std::string(colonne) + " " + citer(std::string(mot)) +
                        " is not a number"};
  }
  return v;
}

// The passes made: a whole number, digits only.
long long passes(std::string_view mot) {
  long long v = 0;
  const char *fin = mot.data() + mot.size();
  const auto lu = std::from_chars(mot.data(), fin, v);
  if (mot.empty() || mot[0] == '-' || lu.ec != std::errc() || lu.ptr != fin) {
    throw ligne_refusee{"pass " + citer(std::string(mot)) +
                        " is not a whole number of passes"};
  }
  return v;
}

// The header the curve begins with.
std::string en_tete() {
  std::string t;
  for (const char *colonne : kColonnesCourbe) {
    t += (t.empty() ? "" : ",") + std::string(colonne);
  }
  return t;
}

// One row, its fields separated by commas, added to `courbe` after the
// row before, `dernier` the fit that row was of.
void lire_le_rang(std::string_view ligne, courbe_lue *courbe,
                  std::size_t *dernier) {
  std::array<std::string_view, std::size(kColonnesCourbe)> champs;
  std::size_t k = 0;
  for (std::size_t debut = 0;; k++) {
    const std::size_t virgule = ligne.find(',', debut);
    if (k == champs.size()) {
      throw ligne_refusee{"more than " + std::to_string(champs.size()) +
                          " fields"};
    }
    champs[k] = ligne.substr(debut, virgule - debut);
    if (virgule == std::string_view::npos) {
      break;
    }
    debut = virgule + 1;
  }
  if (k + 1 != champs.size()) {
    throw ligne_refusee{std::to_string(k + 1) + " fields, not " +
                        std::to_string(champs.size())};
  }
  const auto f = indice_de(champs[0]);
  if (!f) {
    throw ligne_refusee{"no fit is named " + citer(std::string(champs[0]))};
  }
  const std::size_t i = static_cast<std::size_t>(*f);
  if (i < *dernier) {
    throw ligne_refusee{"fit " + citer(std::string(champs[0])) +
                        " comes after " + citer(kAjustements[*dernier].cle)};
  }
  rang_courbe r;
  r.passe = passes(champs[1]);
  r.pente = figure(champs[2], kColonnesCourbe[2]);
  r.ordonnee = figure(champs[3], kColonnesCourbe[3]);
  r.erreur = figure(champs[4], kColonnesCourbe[4]);
  r.exces = figure(champs[5], kColonnesCourbe[5]);
  r.tenue = figure(champs[6], kColonnesCourbe[6]);
  r.reference = figure(champs[7], kColonnesCourbe[7]);
  std::vector<rang_courbe> &rangs = (*courbe)[i];
  if (rangs.empty() && r.passe != 0) {
    throw ligne_refusee{citer(kAjustements[i].cle) +
                        "'s curve starts at pass " + std::to_string(r.passe) +
                        ", not 0"};
  }
  if (!rangs.empty() && r.passe <= rangs.back().passe) {
    throw ligne_refusee{"pass " + std::to_string(r.passe) + " after pass " +
                        std::to_string(rangs.back().passe)};
  }
  for (std::size_t g = *dernier + 1; g < i; g++) {
    if ((*courbe)[g].empty()) {
      throw ligne_refusee{"no row of fit " + citer(kAjustements[g].cle) +
                          " before"};
    }
  }
  rangs.push_back(r);
  *dernier = i;
}

// A figure of the document: a number, or nothing for null or absent.
std::optional<double> nombre(const simdjson::dom::element &objet,
                             const char *champ) {
  simdjson::dom::element v;
  double d = 0;
  if (objet[champ].get(v) != simdjson::SUCCESS ||
      v.get_double().get(d) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return d;
}

// The same double, or both not finite (the document writes null for them).
bool meme(const std::optional<double> &document, double courbe) {
  return std::isfinite(courbe) ? document && *document == courbe : !document;
}

}  // namespace

courbe_lue lire_la_courbe(const std::string &chemin,
                          const std::string &affiche) {
  const std::string texte = lire_le_texte(chemin, affiche);
  courbe_lue courbe;
  std::size_t numero = 0, dernier = 0;
  try {
    std::size_t debut = 0;
    while (debut < texte.size()) {
      numero++;
      const std::size_t fin = texte.find('\n', debut);
      if (fin == std::string::npos) {
        throw ligne_refusee{"the line has no end"};
      }
      const std::string_view ligne(texte.data() + debut, fin - debut);
      debut = fin + 1;
      if (numero == 1) {
        if (ligne != en_tete()) {
          throw ligne_refusee{"the header is not " + en_tete()};
        }
        continue;
      }
      lire_le_rang(ligne, &courbe, &dernier);
    }
    if (numero == 0) {
      numero = 1;
      throw ligne_refusee{"the file is empty, not a curve"};
    }
    numero++;
    for (std::size_t g = 0; g < courbe.size(); g++) {
      if (courbe[g].empty()) {
        throw ligne_refusee{"no row of fit " + citer(kAjustements[g].cle)};
      }
    }
  } catch (const ligne_refusee &e) {
    echouer(citer(affiche) + ", line " + std::to_string(numero) +
            ": not a curve of regression --curve: " + echapper(e.raison));
  }
  return courbe;
}

double exces_de(const quadratique_nuage &h, double da, double db) {
  // n (db + mean(x) da)^2 + (det H / n) da^2: two terms of one sign.
  if (h.n == 0) {
    return 0;
  }
  const double moyenne = h.B / h.n;
  const double c = db + moyenne * da;
  return h.n * c * c + ((h.n * h.A - h.B * h.B) / h.n) * da * da;
}

quadratique_nuage hessienne_du_nuage(long long n) {
  // The sums of the generated cloud's abscissas and of their squares, each
  // a whole number; in long double they are rounded far below what a
  // picture shows.
  long double somme = 0, carres = 0;
  for (long long i = 0; i < n; i++) {
    const auto x =
        static_cast<long double>(abscisse_generee(static_cast<int>(i)));
    somme += x;
    carres += x * x;
  }
  quadratique_nuage h;
  h.n = static_cast<double>(n);
  h.B = static_cast<double>(somme);
  h.A = static_cast<double>(carres);
  return h;
}

std::optional<quadratique_nuage> lire_la_quadratique(
    const std::string &chemin, const std::string &affiche,
    const courbe_lue &courbe, const std::string &affiche_courbe) {
  const simdjson::padded_string texte(lire_le_texte(chemin, affiche));
  simdjson::dom::parser parser;
  simdjson::dom::element d, fits, whole, exacte, v;
  bool determine = false;
  if (parser.parse(texte).get(d) != simdjson::SUCCESS ||
      d.type() != simdjson::dom::element_type::OBJECT ||
      d["fits"].get(fits) != simdjson::SUCCESS ||
      fits["whole"].get(whole) != simdjson::SUCCESS ||
      whole.type() != simdjson::dom::element_type::OBJECT ||
      whole["determined"].get(v) != simdjson::SUCCESS ||
      v.get_bool().get(determine) != simdjson::SUCCESS ||
      whole["least_squares"].get(exacte) != simdjson::SUCCESS) {
    echouer(citer(affiche) +
            ": not a run's JSON document: no whole cloud's fit");
  }
  const auto points = nombre(whole, "points");
  const auto passes_faites = nombre(whole, "passes");
  const rang_courbe &fin = courbe[0].back();
  const auto autre = [&](const char *quoi) {
    echouer(citer(affiche) + " is not the document of the run of " +
            citer(affiche_courbe) + ": its " + quoi + " differs");
  };
  if (!points || *points < 0 || *points != std::floor(*points) ||
      *points > kNuageGenereMax) {
    autre("whole cloud's number of points");
  }
  if (!passes_faites || *passes_faites != static_cast<double>(fin.passe) ||
      !meme(nombre(whole, "slope"), fin.pente) ||
      !meme(nombre(whole, "intercept"), fin.ordonnee)) {
    autre("whole cloud's last pass");
  }
  const auto a = nombre(exacte, "slope");
  const auto b = nombre(exacte, "intercept");
  if (!determine || !a || !b) {
    return std::nullopt;
  }
  quadratique_nuage h = hessienne_du_nuage(static_cast<long long>(*points));
  h.pente = *a;
  h.ordonnee = *b;
  // The curve's first excess is d^T H d at its start: the document's line
  // and the count's H must give it, to within the roundings of v* and of
  // the sums, or the two files are of different clouds.
  const rang_courbe &depart = courbe[0].front();
  const double da = depart.pente - h.pente, db = depart.ordonnee - h.ordonnee;
  const double exces = exces_de(h, da, db);
  if (std::isfinite(depart.exces) &&
      !(std::abs(exces - depart.exces) <= 1e-6 * depart.exces)) {
    autre("whole cloud's exact line, at the curve's first pass,");
  }
  return h;
}

}  // namespace regression
