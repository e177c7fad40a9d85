#include "donnees_gnuplot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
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

// A line of numbers of a data block.
void rang(std::string *texte, std::initializer_list<double> valeurs) {
  bool premier = true;
  for (const double v : valeurs) {
    if (!premier) {
      texte->append(" ");
    }
    colonne(texte, v);
    premier = false;
  }
  texte->append("\n");
}

// A figure a logarithmic axis can place, with a decade above it to
// spare: above 0, and not past 1e300 (a diverging descent's last squares).
constexpr double kPlafond = 1e300;
bool sur_l_echelle(double v) { return v > 0 && v <= kPlafond; }

// The whole cloud's contour E(v) - E(v*) = c within the slopes [a0, a1]
// and the intercepts [b0, b1]: with d = v - v*, the ellipse
// A da^2 + 2 B da db + n db^2 = c, as its two branches over db,
// db = R sin t with R = sqrt(A c / det H), and
// da = (-B db +- sqrt(A c) cos t) / A. t runs over the intercepts shown
// only, so that the steps along a contour stay small however long the
// ellipse is beside the picture (its axes part as sqrt(kappa)).
void contour(std::string *texte, const quadratique_nuage &h, double c,
             double b0, double b1) {
  constexpr int kPas = 1000;
  const double det = h.n * h.A - h.B * h.B;
  if (!(det > 0) || !(h.A > 0)) {
    return;
  }
  const double R = std::sqrt(h.A * c / det);
  const double s = std::sqrt(h.A * c);
  const auto angle = [R](double db) {
    return std::asin(std::clamp(db / R, -1.0, 1.0));
  };
  const double t0 = angle(b0 - h.ordonnee), t1 = angle(b1 - h.ordonnee);
  if (!(t1 > t0)) {
    return;
  }
  for (const double signe : {1.0, -1.0}) {
    for (int i = 0; i <= kPas; i++) {
      const double t = t0 + (t1 - t0) * i / kPas;
      const double db = R * std::sin(t);
      const double da = (-h.B * db + signe * s * std::cos(t)) / h.A;
      rang(texte, {h.pente + da, h.ordonnee + db});
    }
    texte->append("\n");
  }
}

// (a) as gnuplot reads it.
void donnees_des_exces(std::string *out, const courbe_lue &courbe) {
  std::string &texte = *out;
  // (a) Each fit's excess from pass 1, where a logarithmic axis has room,
  // and what it leaves out: rows of no excess (at the line, to the last
  // bit), and rows past 1e300 or not finite (a descent that diverged).
  texte.append("$exces << EOD\n");
  for (std::size_t k = 0; k < courbe.size(); k++) {
    for (const rang_courbe &r : courbe[k]) {
      if (r.passe >= 1 && sur_l_echelle(r.exces)) {
        rang(&texte, {static_cast<double>(k + 1), static_cast<double>(r.passe),
                      r.exces});
      }
    }
  }
  texte.append("EOD\n$ecartes << EOD\n");
  for (std::size_t k = 0; k < courbe.size(); k++) {
    double nuls = 0, infinis = 0, premier_nul = -1;
    for (const rang_courbe &r : courbe[k]) {
      if (r.passe < 1) {
        continue;
      }
      if (!(r.exces <= kPlafond)) {
        infinis++;
      } else if (!(r.exces > 0)) {
        nuls++;
        premier_nul =
            premier_nul < 0 ? static_cast<double>(r.passe) : premier_nul;
      }
    }
    rang(&texte, {static_cast<double>(k + 1), nuls, infinis, premier_nul});
  }
  texte.append("EOD\n");
}

// (b) as gnuplot reads it.
void donnees_des_tenues(std::string *out, const courbe_lue &courbe) {
  std::string &texte = *out;
  // (b) Each pair's squared error on the group it leaves out, that
  // group's own least squared error, and the held-out error at the pair's
  // last pass.
  texte.append("$tenues << EOD\n");
  for (std::size_t k = 1; k < 4; k++) {
    for (const rang_courbe &r : courbe[k]) {
      if (r.passe >= 1 && sur_l_echelle(r.tenue)) {
        rang(&texte, {static_cast<double>(k + 1), static_cast<double>(r.passe),
                      r.tenue});
      }
    }
  }
  texte.append("EOD\n$references << EOD\n");
  for (std::size_t k = 1; k < 4; k++) {
    const rang_courbe &fin = courbe[k].back();
    rang(&texte, {static_cast<double>(k + 1),
                  sur_l_echelle(courbe[k].front().reference)
                      ? courbe[k].front().reference
                      : std::nan(""),
                  sur_l_echelle(fin.tenue) ? fin.tenue : std::nan(""),
                  static_cast<double>(fin.passe)});
  }
  texte.append("EOD\n");
}

// The estimates of the whole cloud's path at passes 0, 1, 2, 5, 10, ...,
// and the contours of E through them within the intercepts [b0, b1].
void donnees_des_niveaux(std::string *out,
                         const std::vector<rang_courbe> &chemin,
                         const std::optional<quadratique_nuage> &quadratique,
                         double b0, double b1) {
  std::string &texte = *out;
  texte.append("$niveaux << EOD\n");
  std::vector<double> niveaux;
  std::size_t j = 0;
  for (const long long passe : passes_des_contours(chemin.back().passe)) {
    while (j < chemin.size() && chemin[j].passe < passe) {
      j++;
    }
    if (j == chemin.size()) {
      break;
    }
    const rang_courbe &r = chemin[j];
    if (sur_l_echelle(r.exces) && std::isfinite(r.pente) &&
        std::isfinite(r.ordonnee) &&
        (niveaux.empty() || r.exces != niveaux.back())) {
      rang(&texte,
           {static_cast<double>(r.passe), r.pente, r.ordonnee, r.exces});
      niveaux.push_back(r.exces);
    }
  }
  texte.append("EOD\n$contours << EOD\n");
  if (quadratique) {
    for (const double c : niveaux) {
      contour(&texte, *quadratique, c, b0, b1);
    }
  }
  texte.append("EOD\n");
}

// (c) as gnuplot reads it.
void donnees_du_chemin(std::string *out, const courbe_lue &courbe,
                       const std::optional<quadratique_nuage> &quadratique) {
  std::string &texte = *out;
  // (c) The whole cloud's path, the window about it and its exact line,
  // the estimates the contours go through and the contours.
  constexpr double kInfini = std::numeric_limits<double>::infinity();
  double a0 = kInfini, a1 = -kInfini, b0 = kInfini, b1 = -kInfini;
  const auto etendre = [&](double a, double b) {
    a0 = std::min(a0, a);
    a1 = std::max(a1, a);
    b0 = std::min(b0, b);
    b1 = std::max(b1, b);
  };
  // The window spans the whole path of a descent that ended finite; of
  // one that diverged, only the estimates no farther from the line than
  // its start (in what they cost), the rest leaving the picture.
  const std::vector<rang_courbe> &chemin = courbe[0];
  const rang_courbe &fin = chemin.back();
  const bool diverge =
      !std::isfinite(fin.pente) || !std::isfinite(fin.ordonnee);
  long long sortie = -1;
  texte.append("$chemin << EOD\n");
  for (const rang_courbe &r : chemin) {
    if (std::isfinite(r.pente) && std::isfinite(r.ordonnee)) {
      rang(&texte, {r.pente, r.ordonnee, static_cast<double>(r.passe)});
      if (!diverge || r.exces <= chemin.front().exces) {
        etendre(r.pente, r.ordonnee);
      } else if (sortie < 0) {
        sortie = r.passe;
      }
    }
  }
  texte.append("EOD\n");
  entier(&texte, "diverge", diverge ? 1 : 0);
  reglage(&texte, "sortie", static_cast<double>(sortie));
  if (quadratique) {
    etendre(quadratique->pente, quadratique->ordonnee);
  }
  if (!(a1 >= a0)) {
    a0 = b0 = 0;
    a1 = b1 = 1;
  }
  // A twentieth beyond each side, and half a unit about a single value.
  const double ma = a1 > a0 ? (a1 - a0) / 20 : 0.5;
  const double mb = b1 > b0 ? (b1 - b0) / 20 : 0.5;
  a0 -= ma;
  a1 += ma;
  b0 -= mb;
  b1 += mb;
  reglage(&texte, "amin", a0);
  reglage(&texte, "amax", a1);
  reglage(&texte, "bmin", b0);
  reglage(&texte, "bmax", b1);
  donnees_des_niveaux(out, chemin, quadratique, b0, b1);
}

}  // namespace

std::vector<long long> passes_des_contours(long long derniere) {
  std::vector<long long> passes{0};
  for (long long decade = 1; decade <= derniere; decade *= 10) {
    for (const long long m : {1LL, 2LL, 5LL}) {
      if (m * decade <= derniere) {
        passes.push_back(m * decade);
      }
    }
    if (decade > derniere / 10) {
      break;
    }
  }
  return passes;
}

std::string programme_de_la_courbe(
    const courbe_lue &courbe,
    const std::optional<quadratique_nuage> &quadratique, const page &p,
    const std::string &programme) {
  std::string texte;
  texte.reserve(programme.size() + 4096000);
  mise_en_page(&texte, p, 1200, 1000);
  entier(&texte, "exacte", quadratique ? 1 : 0);
  reglage(&texte, "ea", quadratique ? quadratique->pente : 0);
  reglage(&texte, "eb", quadratique ? quadratique->ordonnee : 0);

  donnees_des_exces(&texte, courbe);
  donnees_des_tenues(&texte, courbe);
  donnees_du_chemin(&texte, courbe, quadratique);
  texte.append(programme);
  return texte;
}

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
