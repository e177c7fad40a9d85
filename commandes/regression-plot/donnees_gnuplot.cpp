#include "donnees_gnuplot.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "echantillon.h"
#include "statistiques.h"

namespace regression {

namespace {

// The shortest text that reads back to `v`, as a column of a data block:
// gnuplot reads every column as a double.
void colonne(std::string *texte, double v) {
  char chiffres[32];
  const auto fin = std::to_chars(chiffres, chiffres + sizeof chiffres, v);
  texte->append(chiffres, fin.ptr);
}

// `v` as a constant of gnuplot's language, where a number with neither a
// point nor an exponent would be an integer (and 7 / 2 would be 3): the
// same shortest text, made a real one.
void reel(std::string *texte, double v) {
  if (!std::isfinite(v)) {
    texte->append("NaN");
    return;
  }
  char chiffres[32];
  const auto fin = std::to_chars(chiffres, chiffres + sizeof chiffres, v);
  const std::string_view mot(chiffres,
                             static_cast<std::size_t>(fin.ptr - chiffres));
  texte->append(mot);
  if (mot.find_first_of(".e") == std::string_view::npos) {
    texte->append(".0");
  }
}

void entier(std::string *texte, const char *nom, std::size_t v) {
  texte->append(nom).append(" = ").append(std::to_string(v)).append("\n");
}

void reglage(std::string *texte, const char *nom, double v) {
  texte->append(nom).append(" = ");
  reel(texte, v);
  texte->append("\n");
}

// The picture's kind and size, the default size where none is given.
void mise_en_page(std::string *texte, const page &p, unsigned largeur,
                  unsigned hauteur) {
  entier(texte, "format", static_cast<std::size_t>(p.format));
  entier(texte, "largeur", p.largeur > 0 ? p.largeur : largeur);
  entier(texte, "hauteur", p.hauteur > 0 ? p.hauteur : hauteur);
}

}  // namespace

std::string programme_du_run(const jeu_lu &jeu, const droites &lignes,
                             bool document, const page &p,
                             const std::optional<droite> &exacte,
                             const std::string &programme) {
  std::string texte;
  // A point takes three columns of at most 24 characters and their spaces.
  texte.reserve(programme.size() + 1024 + jeu.x.size() * 76);
  mise_en_page(&texte, p, 1000, 700);
  entier(&texte, "n", jeu.points);
  entier(&texte, "pas", jeu.pas);
  entier(&texte, "dessines", jeu.x.size());
  reglage(&texte, "xmin", jeu.xmin);
  reglage(&texte, "xmax", jeu.xmax);
  entier(&texte, "groupes", jeu.avec_groupes ? 1 : 0);
  std::size_t hors = 0;
  for (const double g : jeu.groupes) {
    hors += groupe_de(g) < 0 ? 1 : 0;
  }
  entier(&texte, "hors", hors);
  entier(&texte, "document", document ? 1 : 0);
  entier(&texte, "residus", exacte ? 1 : 0);
  if (exacte) {
    reglage(&texte, "ea", exacte->a);
    reglage(&texte, "eb", exacte->b);
  }
  texte.append("$droites << EOD\n");
  for (const droite &l : lignes) {
    texte.append(std::to_string(static_cast<int>(l.trace))).append(" ");
    colonne(&texte, l.trace == trace_droite::aucune ? 0 : l.a);
    texte.append(" ");
    colonne(&texte, l.trace == trace_droite::aucune ? 0 : l.b);
    texte.append("\n");
  }
  texte.append("EOD\n$nuage << EOD\n");
  for (std::size_t i = 0; i < jeu.x.size(); i++) {
    colonne(&texte, jeu.x[i]);
    texte.append(" ");
    // A point's distance from the exact line, rounded once at each
    // product and sum, as every figure of the run is.
    colonne(&texte,
            exacte ? jeu.y[i] - (exacte->a * jeu.x[i] + exacte->b) : jeu.y[i]);
    if (jeu.avec_groupes) {
      texte.append(" ").append(std::to_string(groupe_de(jeu.groupes[i])));
    }
    texte.append("\n");
  }
  texte.append("EOD\n");
  texte.append(programme);
  return texte;
}

std::string programme_de_l_etude(const std::vector<run_d_etude> &runs,
                                 const page &p, const std::string &programme) {
  std::string texte;
  texte.reserve(programme.size() + 64 + runs.size() * 14 * 25);
  mise_en_page(&texte, p, 1000, 1000);
  texte.append("$etude << EOD\n");
  for (const run_d_etude &run : runs) {
    for (std::size_t i = 0; i < run.size(); i++) {
      if (i > 0) {
        texte.append(" ");
      }
      colonne(&texte, run[i]);
    }
    texte.append("\n");
  }
  texte.append("EOD\n");
  // Each panel's summary, from the library's own, as the study's summary
  // gives it: the finite values' count, mean, standard deviation (with
  // n - 1, 1 and the figure, or 0 0 below two values), least and largest.
  texte.append("$resumes << EOD\n");
  std::vector<double> valeurs;
  valeurs.reserve(runs.size());
  for (std::size_t j = 0; j < 6; j++) {
    valeurs.clear();
    for (const run_d_etude &run : runs) {
      if (run[2 + 2 * j] != 0) {
        valeurs.push_back(run[3 + 2 * j]);
      }
    }
    const resume_t r = resumer(valeurs);
    texte.append(std::to_string(r.nombre)).append(" ");
    colonne(&texte, r.moyenne.value_or(0));
    texte.append(r.ecart_type ? " 1 " : " 0 ");
    colonne(&texte, r.ecart_type.value_or(0));
    texte.append(" ");
    colonne(&texte, r.minimum.value_or(0));
    texte.append(" ");
    colonne(&texte, r.maximum.value_or(0));
    texte.append("\n");
  }
  texte.append("EOD\n");
  texte.append(programme);
  return texte;
}

}  // namespace regression
