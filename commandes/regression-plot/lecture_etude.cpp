/*
 * Turns the text of a study into one fixed row of 14 numbers a run, and refuses the whole file at
 * the first line that does not fit. lire_l_etude cuts the text into lines and parses them with one
 * shared simdjson parser; lire_le_run then takes the figures, and identite_du_run what must match
 * the first run. Both copy what they keep, because the next parse reuses the parser's memory. The
 * helpers throw pas_une_etude, which lire_l_etude turns into a one-line end that names the file.
 */
#include "lecture_etude.h"

#include <simdjson.h>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "ajustements.h"
#include "arret.h"
#include "citation.h"
#include "lecture_document.h"

namespace regression {

namespace {

// Why a line is not a run's, said by the caller.
struct pas_une_etude {
  std::string raison;
};

// What makes the runs of a line one study with the first's: the number of
// points, the descent's settings and the versions, as the line writes them.
struct identite {
  double points = 0;
  std::string reglages;  // the descent member, minified
  std::string version;
  double schema = 0;
};

// The identity of the run `d`, read as `run` (its number of points).
identite identite_du_run(const simdjson::dom::element &d,
                         const run_d_etude &run) {
  identite i;
  i.points = run[1];
  simdjson::dom::element v;
  // A run without this member keeps the empty string, so two such runs match. Members written in
  // another order make another text, and so another study.
  if (d["descent"].get(v) == simdjson::SUCCESS) {
    i.reglages = simdjson::minify(v);
  }
  std::string_view mot;
  if (d["version"].get_string().get(mot) == simdjson::SUCCESS) {
    // mot points into the parser's memory, which the next parse overwrites; the copy lets the
    // first run's version be compared with those of later lines.
    i.version = mot;
  }
  if (d["schema"].get(v) != simdjson::SUCCESS ||
      v.get_double().get(i.schema) != simdjson::SUCCESS) {
    i.schema = -1;  // none, which differs from every schema
  }
  return i;
}

// What differs between `premiere` and `autre`, in words, or "".
std::string difference(const identite &premiere, const identite &autre) {
  // 17 significant digits tell apart two doubles that differ, while a whole number stays plain:
  // 1000 prints as 1000.
  const auto nombre = [](double v) {
    char texte[32];
    std::snprintf(texte, sizeof texte, "%.17g", v);
    return std::string(texte);
  };
  if (autre.points != premiere.points) {
    return nombre(autre.points) + " points, not " + nombre(premiere.points);
  }
  if (autre.reglages != premiere.reglages) {
    return "other settings of the descent";
  }
  if (autre.version != premiere.version) {
    return "version " + citer(autre.version) + ", not " +
           citer(premiere.version);
  }
  if (autre.schema != premiere.schema) {
    return "schema " + nombre(autre.schema) + ", not " +
           nombre(premiere.schema);
  }
  return "";
}

// A string field equal to `attendu`.
bool vaut(const simdjson::dom::element &objet, const char *champ,
          std::string_view attendu) {
  std::string_view texte;
  // A missing field, or one that is not a string, gives an error that passes down the chain, so
  // the answer is false and nothing is thrown.
  return objet[champ].get_string().get(texte) == simdjson::SUCCESS &&
         texte == attendu;
}

// A figure of a comparison, into r[0] (1, or 0 for null) and r[1].
void figure(const simdjson::dom::element &comparaison, const char *champ,
            const std::string &quoi, double *r) {
  simdjson::dom::element v;
  if (comparaison[champ].get(v) != simdjson::SUCCESS || v.is_null()) {
    // An absent field is treated like null and gives 0 and 0, whereas a figure of 0 gives 1 and 0.
    r[0] = r[1] = 0;
    return;
  }
  if (v.get_double().get(r[1]) != simdjson::SUCCESS) {
    throw pas_une_etude{quoi + " is neither a number nor null"};
  }
  r[0] = 1;
}

run_d_etude lire_le_run(const simdjson::dom::element &d, std::size_t numero) {
  const std::string run = "run " + std::to_string(numero);
  if (d.type() != simdjson::dom::element_type::OBJECT) {
    throw pas_une_etude{run + " is not a run's JSON document"};
  }
  run_d_etude r{};
  simdjson::dom::element v;
  // Read as a double, then held to a whole number of 0 or more: 3.5 is refused because its floor
  // is 3.
  if (d["seed"].get(v) != simdjson::SUCCESS ||
      v.get_double().get(r[0]) != simdjson::SUCCESS || r[0] < 0 ||
      r[0] != std::floor(r[0])) {
    throw pas_une_etude{run + " has no seed"};
  }
  simdjson::dom::element compte;
  if (d["count"].get(compte) != simdjson::SUCCESS ||
      compte.type() != simdjson::dom::element_type::OBJECT ||
      compte["used"].get(v) != simdjson::SUCCESS ||
      v.get_double().get(r[1]) != simdjson::SUCCESS) {
    throw pas_une_etude{run + " has no count"};
  }
  simdjson::dom::element comparaisons;
  const bool liste = d["comparisons"].get(comparaisons) == simdjson::SUCCESS;
  // Comparison c fills r[2 + 4c] to r[5 + 4c], the slope's two places first: c = 1 takes r[6] to
  // r[9], and c = 2 ends at r[13], the last place of the row.
  for (std::size_t c = 0; c < kNombreComparaisons; c++) {
    const char *groupe = kAjustements[kComparaisons[c].groupe].cle;
    const char *paire = kAjustements[kComparaisons[c].paire].cle;
    // The one comparison of this group against this pair, among the
    // entries of an array or the values of an object.
    simdjson::dom::element trouvee;
    // The scan goes on after a match, so that a comparison given twice is refused below, as one
    // not given at all is.
    int trouvees = 0;
    const auto regarder = [&](const simdjson::dom::element &e) {
      if (e.type() == simdjson::dom::element_type::OBJECT &&
          vaut(e, "group", groupe) && vaut(e, "pair", paire)) {
        trouvee = e;
        trouvees++;
      }
    };
    if (liste && comparaisons.type() == simdjson::dom::element_type::ARRAY) {
      for (const simdjson::dom::element e : comparaisons.get_array()) {
        regarder(e);
      }
    } else if (liste &&
               comparaisons.type() == simdjson::dom::element_type::OBJECT) {
      for (const auto champ : comparaisons.get_object()) {
        regarder(champ.value);
      }
    }
    if (trouvees != 1) {
      throw pas_une_etude{run + " has no comparison of " + groupe +
                          " against pair " + paire};
    }
    figure(trouvee, "slope", run + ": " + groupe + "'s slope difference",
           &r[2 + 4 * c]);
    figure(trouvee, "squared_error",
           run + ": " + groupe + "'s squared-error difference", &r[4 + 4 * c]);
  }
  return r;
}

}  // namespace

std::vector<run_d_etude> lire_l_etude(const std::string &chemin,
                                      const std::string &affiche) {
  const std::string texte = lire_le_texte(chemin, affiche);
  std::vector<run_d_etude> runs;
  simdjson::dom::parser parser;
  identite premiere;
  std::size_t ligne_premiere = 0;
  try {
    std::size_t debut = 0;
    std::size_t numero_ligne = 0;
    while (debut < texte.size()) {
      std::size_t fin = texte.find('\n', debut);
      if (fin == std::string::npos) {
        fin = texte.size();
      }
      const std::string_view ligne(texte.data() + debut, fin - debut);
      // Moved on before the blank-line test, whose continue would otherwise read the same line for
      // ever. A last line without a newline puts debut past the size, which ends the loop.
      debut = fin + 1;
      numero_ligne++;
      if (ligne.find_first_not_of(" \t\r") == std::string_view::npos) {
        continue;  // a blank line is no run
      }
      const std::size_t numero = runs.size() + 1;
      simdjson::dom::element d;
      const auto erreur = parser.parse(ligne.data(), ligne.size()).get(d);
      if (erreur != simdjson::SUCCESS) {
        throw pas_une_etude{"run " + std::to_string(numero) + ": " +
                            simdjson::error_message(erreur)};
      }
      runs.push_back(lire_le_run(d, numero));
      const identite i = identite_du_run(d, runs.back());
      if (runs.size() == 1) {
        premiere = i;
        ligne_premiere = numero_ligne;
      } else if (const std::string autre = difference(premiere, i);
                 !autre.empty()) {
        // echouer throws arret, which the catch below does not take, so this message goes out
        // without the words about JSON Lines.
        echouer(citer(affiche) + " line " + std::to_string(numero_ligne) +
                ": a run of another study than line " +
                std::to_string(ligne_premiere) + "'s: " + autre);
      }
    }
  } catch (const pas_une_etude &e) {
    echouer(citer(affiche) +
            ": not a study's JSON Lines: " + echapper(e.raison));
  }
  if (runs.empty()) {
    echouer(citer(affiche) + " holds no run");
  }
  return runs;
}

}  // namespace regression
