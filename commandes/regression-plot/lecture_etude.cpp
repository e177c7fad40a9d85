#include "lecture_etude.h"

#include <simdjson.h>

#include <cmath>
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

// A string field equal to `attendu`.
bool vaut(const simdjson::dom::element &objet, const char *champ,
          std::string_view attendu) {
  std::string_view texte;
  return objet[champ].get_string().get(texte) == simdjson::SUCCESS &&
         texte == attendu;
}

// A figure of a comparison, into r[0] (1, or 0 for null) and r[1].
void figure(const simdjson::dom::element &comparaison, const char *champ,
            const std::string &quoi, double *r) {
  simdjson::dom::element v;
  if (comparaison[champ].get(v) != simdjson::SUCCESS || v.is_null()) {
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
  for (std::size_t c = 0; c < kNombreComparaisons; c++) {
    const char *groupe = kAjustements[kComparaisons[c].groupe].cle;
    const char *paire = kAjustements[kComparaisons[c].paire].cle;
    // The one comparison of this group against this pair, among the
    // entries of an array or the values of an object.
    simdjson::dom::element trouvee;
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
  try {
    std::size_t debut = 0;
    while (debut < texte.size()) {
      std::size_t fin = texte.find('\n', debut);
      if (fin == std::string::npos) {
        fin = texte.size();
      }
      const std::string_view ligne(texte.data() + debut, fin - debut);
      debut = fin + 1;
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
