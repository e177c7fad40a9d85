#include "lecture_document.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "ajustements.h"
#include "arret.h"
#include "citation.h"
#include "fichier_vec.h"
#include "json.h"

namespace regression {

namespace {

// Why the document is not a run's, said by the caller.
struct pas_un_document {
  std::string raison;
};
// The document is a run's, but not the run's in DIR: what differs.
struct autre_run {
  std::string quoi;
};

// A finite double: NaN fails the comparison, infinities exceed the bound.
bool fini(double v) {
  return std::abs(v) <= std::numeric_limits<double>::max();
}

// A field that is a number or null (or absent, which reads as null): the
// number, or nothing; anything else is refused as `quoi`.
std::optional<double> chiffre(const simdjson::dom::element &objet,
                              const char *champ, const std::string &quoi) {
  simdjson::dom::element v;
  if (objet[champ].get(v) != simdjson::SUCCESS || v.is_null()) {
    return std::nullopt;
  }
  double d = 0;
  if (v.get_double().get(d) != simdjson::SUCCESS) {
    throw pas_un_document{quoi + " is neither a number nor null"};
  }
  return d;
}

// What the document says of one fit.
struct ajustement {
  bool converge = false;
  bool determine = false;
  arret_descente arret = arret_descente::pas;
  std::optional<double> a, b;
  std::optional<double> exacte_a, exacte_b;
};

ajustement lire_l_ajustement(const simdjson::dom::element &fits,
                             const std::string &cle) {
  simdjson::dom::element fit;
  if (fits[cle].get(fit) != simdjson::SUCCESS ||
      fit.type() != simdjson::dom::element_type::OBJECT) {
    throw pas_un_document{"no fit " + cle};
  }
  ajustement f;
  simdjson::dom::element v;
  if (fit["converged"].get(v) != simdjson::SUCCESS ||
      v.get_bool().get(f.converge) != simdjson::SUCCESS) {
    throw pas_un_document{cle + "'s converged is not a boolean"};
  }
  if (fit["determined"].get(v) != simdjson::SUCCESS ||
      v.get_bool().get(f.determine) != simdjson::SUCCESS) {
    throw pas_un_document{cle + "'s determined is not a boolean"};
  }
  std::string_view mot;
  std::optional<arret_descente> arret;
  if (fit["stop"].get(v) != simdjson::SUCCESS ||
      v.get_string().get(mot) != simdjson::SUCCESS ||
      !(arret = arret_du_mot(mot))) {
    std::string mots;
    for (const auto &[_, m] : kMotsDArret) {
      mots += (mots.empty() ? "" : ", ") + std::string(m);
    }
    throw pas_un_document{cle + "'s stop is none of " + mots};
  }
  f.arret = *arret;
  f.a = chiffre(fit, "slope", cle + "'s slope");
  f.b = chiffre(fit, "intercept", cle + "'s intercept");
  if (f.converge && (!f.a || !f.b)) {
    throw pas_un_document{cle + " converged to null"};
  }
  simdjson::dom::element exacte;
  if (fit["least_squares"].get(exacte) != simdjson::SUCCESS ||
      exacte.type() != simdjson::dom::element_type::OBJECT) {
    throw pas_un_document{cle + " has no least_squares"};
  }
  f.exacte_a = chiffre(exacte, "slope", cle + "'s exact slope");
  f.exacte_b = chiffre(exacte, "intercept", cle + "'s exact intercept");
  return f;
}

// Whether the document's figure is the file's: null for a value that is
// not finite, the same double otherwise.
bool meme(const std::optional<double> &document, double fichier) {
  return fini(fichier) ? document && *document == fichier : !document;
}

// The one JSON value that `texte` holds, or why not.
simdjson::dom::element analyser(simdjson::dom::parser *parser,
                                const simdjson::padded_string &texte) {
  if (texte.size() == 0 ||
      std::string_view(texte.data(), texte.size())
              .find_first_not_of(" \t\n\r") == std::string_view::npos) {
    throw pas_un_document{"it is empty"};
  }
  simdjson::dom::element racine;
  const auto erreur = parser->parse(texte).get(racine);
  if (erreur == simdjson::SUCCESS) {
    return racine;
  }
  // Several values, each well formed, are refused as such.
  simdjson::dom::parser autre;
  simdjson::dom::document_stream valeurs;
  int bonnes = 0;
  if (autre.parse_many(texte, std::max<std::size_t>(texte.size(), 4096))
          .get(valeurs) == simdjson::SUCCESS) {
    for (auto valeur : valeurs) {
      simdjson::dom::element e;
      if (valeur.get(e) != simdjson::SUCCESS) {
        break;
      }
      bonnes++;
    }
  }
  if (bonnes >= 2) {
    throw pas_un_document{"it holds more than one JSON value"};
  }
  throw pas_un_document{simdjson::error_message(erreur)};
}

// How fit k is drawn, from what the document says of it; *l holds the
// files' line on entry, for the whole cloud and the pairs.
void tracer(const ajustement &f, std::size_t k, droite *l) {
  if (!f.determine) {
    // A descent may end somewhere, but its points determine no line.
    *l = droite{trace_droite::indeterminee, 0, 0};
  } else if (f.converge) {
    // The pairs' lines are the files' (the same figures); the groups'
    // come from the document alone.
    l->trace = trace_droite::descente;
    if (k >= 4) {
      l->a = *f.a;
      l->b = *f.b;
    }
  } else if (f.exacte_a && f.exacte_b) {
    l->trace = f.arret == arret_descente::limite ? trace_droite::exacte_limite
                                                 : trace_droite::exacte_diverge;
    l->a = *f.exacte_a;
    l->b = *f.exacte_b;
  } else {
    *l = droite{};
  }
}

lignes_du_document lire(const simdjson::padded_string &texte,
                        std::size_t points,
                        const std::array<double, 8> &coefficients) {
  simdjson::dom::parser parser;
  const simdjson::dom::element d = analyser(&parser, texte);
  simdjson::dom::element fits;
  if (d.type() != simdjson::dom::element_type::OBJECT ||
      d["fits"].get(fits) != simdjson::SUCCESS ||
      fits.type() != simdjson::dom::element_type::OBJECT) {
    throw pas_un_document{"it has no fits"};
  }
  std::array<ajustement, kNombreAjustements> lus;
  for (std::size_t k = 0; k < lus.size(); k++) {
    lus[k] = lire_l_ajustement(fits, kAjustements[k].cle);
  }
  // The run's: its number of points, then the lines of the files.
  simdjson::dom::element compte, utilises;
  double n = 0;
  if (d["count"].get(compte) != simdjson::SUCCESS ||
      compte.type() != simdjson::dom::element_type::OBJECT ||
      compte["used"].get(utilises) != simdjson::SUCCESS ||
      utilises.get_double().get(n) != simdjson::SUCCESS ||
      n != static_cast<double>(points)) {
    throw autre_run{"number of points"};
  }
  for (std::size_t k = 0; k < 4; k++) {
    if (!meme(lus[k].a, coefficients[2 * k]) ||
        !meme(lus[k].b, coefficients[2 * k + 1])) {
      throw autre_run{k == 0 ? std::string("whole-cloud line")
                             : std::string(kAjustements[k].nom) + " line"};
    }
  }
  droites lignes = droites_des_fichiers(coefficients);
  for (std::size_t k = 0; k < lignes.size(); k++) {
    tracer(lus[k], k, &lignes[k]);
  }
  lignes_du_document lu{lignes, std::nullopt};
  if (lus[0].determine && lus[0].exacte_a && lus[0].exacte_b) {
    lu.exacte =
        droite{trace_droite::descente, *lus[0].exacte_a, *lus[0].exacte_b};
  }
  return lu;
}

}  // namespace

droites droites_des_fichiers(const std::array<double, 8> &coefficients) {
  droites lignes{};
  for (std::size_t k = 0; k < 4; k++) {
    const double a = coefficients[2 * k], b = coefficients[2 * k + 1];
    if (fini(a) && fini(b)) {
      lignes[k] = {trace_droite::descente, a, b};
    }
  }
  return lignes;
}

std::string lire_le_texte(const std::string &chemin,
                          const std::string &affiche) {
  struct stat st;
  if (stat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    echouer("cannot read " + citer(affiche) + ": Is a directory");
  }
  // A FIFO is read as it comes, and waits for its writer.
  const descripteur fd(open(chemin.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    echouer("cannot read " + citer(affiche) + ": " + std::strerror(errno));
  }
  std::string texte;
  char bloc[65536];
  for (;;) {
    const ssize_t lus = read(fd.get(), bloc, sizeof bloc);
    if (lus == 0) {
      return texte;
    }
    if (lus < 0) {
      if (errno == EINTR) {
        continue;
      }
      echouer("cannot read " + citer(affiche) + ": " + std::strerror(errno));
    }
    texte.append(bloc, static_cast<std::size_t>(lus));
  }
}

lignes_du_document lire_le_document(const std::string &chemin,
                                    const std::string &affiche,
                                    const std::string &repertoire,
                                    std::size_t points,
                                    const std::array<double, 8> &coefficients) {
  const simdjson::padded_string texte(lire_le_texte(chemin, affiche));
  try {
    return lire(texte, points, coefficients);
  } catch (const pas_un_document &e) {
    echouer(citer(affiche) +
            ": not a run's JSON document: " + echapper(e.raison));
  } catch (const autre_run &e) {
    echouer(citer(affiche) + " is not the document of the run in " +
            citer(repertoire) + ": its " + e.quoi + " differs from the files'");
  }
}

}  // namespace regression
