#include "json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "inference.h"
#include "jeu_fichiers.h"
#include "utf8.h"
#include "version.h"

namespace regression {

namespace {

// Whether the text needs no escape at all: printable ASCII, no quote and no
// backslash, as every key and most values are.
bool sans_echappement(std::string_view texte) {
  return std::ranges::all_of(texte, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
  });
}

}  // namespace

const char *mot_d_arret(arret_descente arret) {
  for (const auto &[a, mot] : kMotsDArret) {
    if (a == arret) return mot;
  }
  return "max_passes";  // every stop has its row above
}

std::size_t rang_d_arret(arret_descente arret) {
  for (std::size_t i = 0; i < kNombreArrets; i++) {
    if (kMotsDArret[i].first == arret) return i;
  }
  return kNombreArrets - 1;  // every stop has its row, as above
}

std::optional<arret_descente> arret_du_mot(std::string_view mot) {
  for (const auto &[a, m] : kMotsDArret) {
    if (mot == m) return a;
  }
  return std::nullopt;
}

std::string chaine_json(std::string_view texte) {
  if (sans_echappement(texte)) {
    std::string s;
    s.reserve(texte.size() + 2);
    s += '"';
    s += texte;
    s += '"';
    return s;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto unicode = [](std::string *s, char32_t code) {
    *s += "\\u00";
    *s += kHex[(code >> 4) & 0xfu];
    *s += kHex[code & 0xfu];
  };
  std::string s = "\"";
  for (std::size_t i = 0; i < texte.size();) {
    const auto c = static_cast<unsigned char>(texte[i]);
    char32_t code = 0;
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
      i++;
    } else if (c == '\n') {
      s += "\\n";
      i++;
    } else if (c == '\t') {
      s += "\\t";
      i++;
    } else if (c < 0x20 || c == 0x7f) {
      unicode(&s, c);
      i++;
    } else if (c < 0x80) {
      s += static_cast<char>(c);
      i++;
    } else if (const std::size_t n = sequence_utf8(texte, i, &code); n > 0) {
      if (code == 0xfffd) {
        // The replacement character itself, written as the escape a byte
        // that is not UTF-8 becomes: a string read back from a document
        // and written again (a summary made from a study's lines) then
        // keeps its bytes.
        s += "\\ufffd";
      } else if (code <= 0x9f) {
        unicode(&s, code);
      } else {
        s.append(texte.substr(i, n));
      }
      i += n;
    } else {
      s += "\\ufffd";
      i++;
    }
  }
  s += '"';
  return s;
}

std::string nombre_json(double x) {
  if (!std::isfinite(x)) {
    return "null";
  }
  char texte[32];
  auto *const fin = std::to_chars(texte, texte + sizeof texte, x).ptr;
  return {texte, fin};
}

namespace {

// Writes one object or list member per line, indented by two spaces per
// level, or with `compact` the whole value on one line with no blank at
// all; the caller says where each object or list starts and ends.
class ecrivain_json {
 public:
  // A run's line takes some 5 to 7 KB: room for it at once, not by
  // doubling.
  explicit ecrivain_json(bool compact = false) : compact_(compact) {
    if (compact_) texte_.reserve(8192);
  }
  void ouvrir(char c) {
    valeur();
    texte_ += c;
    premiers_.push_back(true);
  }
  void fermer(char c) {
    const bool vide = premiers_.back();
    premiers_.pop_back();
    if (!vide) {
      ligne();
    }
    texte_ += c;
  }
  // The key of the next member of the object being written.
  void cle(std::string_view nom) {
    valeur();
    if (sans_echappement(nom)) {
      texte_ += '"';
      texte_ += nom;
      texte_ += '"';
    } else {
      texte_ += chaine_json(nom);
    }
    texte_ += compact_ ? ":" : ": ";
    apres_cle_ = true;
  }
  void brut(std::string_view valeur_json) {
    valeur();
    texte_ += valeur_json;
  }
  // A figure as nombre_json writes it, in place; a missing one is null too.
  void nombre(std::optional<double> x) {
    valeur();
    if (!x || !std::isfinite(*x)) {
      texte_ += "null";
      return;
    }
    char texte[32];
    texte_.append(texte, std::to_chars(texte, texte + sizeof texte, *x).ptr);
  }
  std::string fin() {
    texte_ += '\n';
    return std::move(texte_);
  }

 private:
  void valeur() {
    if (apres_cle_) {
      apres_cle_ = false;
      return;
    }
    if (!premiers_.empty()) {
      texte_ += premiers_.back() ? "" : ",";
      premiers_.back() = false;
      ligne();
    }
  }
  void ligne() {
    if (compact_) {
      return;
    }
    texte_ += '\n';
    texte_.append(2 * premiers_.size(), ' ');
  }

  bool compact_;
  std::string texte_;
  std::vector<bool> premiers_;
  bool apres_cle_ = false;
};

const char *mot_de_methode(methode_descente m) {
  switch (m) {
    case methode_descente::inertie:
      return "momentum";
    case methode_descente::nesterov:
      return "nesterov";
    case methode_descente::fixe:
      break;
  }
  return "fixed";
}

// The settings every fit descended under.
void ecrire_descente(ecrivain_json *j, const reglages_descente &r) {
  j->cle("descent");
  j->ouvrir('{');
  j->cle("learning_rate");
  j->brut(r.automatique ? chaine_json("auto") : nombre_json(r.taux));
  j->cle("tolerance");
  if (r.tolerance_auto) {
    j->brut(chaine_json("auto"));
  } else {
    j->nombre(r.tolerance);
  }
  j->cle("max_passes");
  // The limit in force: the one given, or the built-in one.
  j->brut(std::to_string(r.max_passes.value_or(kPassesPlafond)));
  // The settings of the accurate descent, said only where one of them is
  // off its default, so that the default descent's member is as before.
  if (descente_precise_demandee(r)) {
    j->cle("method");
    j->brut(chaine_json(mot_de_methode(r.methode)));
    j->cle("momentum");
    j->brut(r.inertie ? nombre_json(*r.inertie) : chaine_json("auto"));
    j->cle("standardize");
    j->brut(r.reduire ? "true" : "false");
    // Every setting off the defaults takes the accurate gradient.
    j->cle("gradient");
    j->brut(chaine_json("exact"));
    j->cle("stop");
    j->brut(chaine_json(r.critere == critere_arret::gradient ? "gradient"
                                                             : "step"));
  }
  j->fermer('}');
}

// How far the fit's line is from the exact one; null where no line is
// determined.
void ecrire_ecart(ecrivain_json *j, const std::optional<ecart_t> &e) {
  j->cle("gap");
  if (!e) {
    j->brut("null");
    return;
  }
  j->ouvrir('{');
  j->cle("excess_error");
  j->nombre(e->exces);
  j->cle("relative_excess");
  j->nombre(e->exces_relatif);
  j->cle("slope_error");
  j->nombre(e->erreur_pente);
  j->cle("intercept_error");
  j->nombre(e->erreur_ordonnee);
  j->fermer('}');
}

// The keys of what the t distribution says of one coefficient.
struct cles_inference {
  const char *t, *p, *confiance;
};
constexpr cles_inference kInferencePente = {"slope_t", "slope_p",
                                            "slope_confidence"};
constexpr cles_inference kInferenceOrdonnee = {"intercept_t", "intercept_p",
                                               "intercept_confidence"};

// What the t distribution says of one coefficient of the least-squares
// line, each member null where there is no inference.
void ecrire_inference(ecrivain_json *j, const cles_inference &cles,
                      const std::optional<inference_t> &inference) {
  j->cle(cles.t);
  j->nombre(inference ? std::optional(inference->t) : std::nullopt);
  j->cle(cles.p);
  j->nombre(inference ? std::optional(inference->p) : std::nullopt);
  j->cle(cles.confiance);
  if (!inference) {
    j->brut("null");
    return;
  }
  j->ouvrir('[');
  j->nombre(inference->confiance[0]);
  j->nombre(inference->confiance[1]);
  j->fermer(']');
}

// The line of `points` points; the inference on its coefficients takes the
// n - 2 degrees of freedom of the residual variance behind their standard
// errors.
void ecrire_exacte(ecrivain_json *j,
                   const std::optional<moindres_carres_t> &exacte, int points) {
  const auto membre = [&](const char *cle, std::optional<double> x) {
    j->cle(cle);
    j->nombre(exacte ? x : std::nullopt);
  };
  j->cle("least_squares");
  j->ouvrir('{');
  membre("slope", exacte ? std::optional(exacte->pente) : std::nullopt);
  membre("intercept", exacte ? std::optional(exacte->ordonnee) : std::nullopt);
  membre("squared_error",
         exacte ? std::optional(exacte->erreur) : std::nullopt);
  membre("slope_stderr", exacte ? exacte->ecart_pente : std::nullopt);
  membre("intercept_stderr", exacte ? exacte->ecart_ordonnee : std::nullopt);
  membre("r_squared", exacte ? exacte->r2 : std::nullopt);
  const double degres = static_cast<double>(points) - 2.0;
  ecrire_inference(j, kInferencePente,
                   exacte ? inferer(exacte->pente, exacte->ecart_pente, degres)
                          : std::nullopt);
  ecrire_inference(
      j, kInferenceOrdonnee,
      exacte ? inferer(exacte->ordonnee, exacte->ecart_ordonnee, degres)
             : std::nullopt);
  j->fermer('}');
}

// With `precise`, the fit's momentum beside its rate, as the descent
// member says of the accurate descent's settings.
void ecrire_ajustement(ecrivain_json *j, const ajustement_t &fit,
                       bool precise) {
  j->cle(fit.cle);
  j->ouvrir('{');
  j->cle("points");
  j->brut(std::to_string(fit.points));
  j->cle("slope");
  j->nombre(fit.droite.x);
  j->cle("intercept");
  j->nombre(fit.droite.y);
  j->cle("squared_error");
  j->nombre(fit.erreur);
  j->cle("converged");
  j->brut(a_converge(fit) ? "true" : "false");
  j->cle("passes");
  j->brut(std::to_string(fit.passes));
  j->cle("stop");
  j->brut(chaine_json(mot_d_arret(fit.arret)));
  j->cle("learning_rate");
  j->nombre(fit.taux);
  if (precise) {
    j->cle("momentum");
    j->nombre(fit.inertie);
  }
  j->cle("determined");
  j->brut(fit.exacte ? "true" : "false");
  ecrire_exacte(j, fit.exacte, fit.points);
  ecrire_ecart(j, fit.ecart);
  j->fermer('}');
}

void ecrire_noms(ecrivain_json *j, const char *cle,
                 const std::vector<std::string> &noms) {
  j->cle(cle);
  j->ouvrir('[');
  for (const auto &nom : noms) {
    j->brut(chaine_json(nom));
  }
  j->fermer(']');
}

// The count: the word as given, if one was, and the points used.
void ecrire_nombre(ecrivain_json *j, int nb_points,
                   const std::optional<std::string> &mot_nombre) {
  j->cle("count");
  j->ouvrir('{');
  j->cle("word");
  j->brut(mot_nombre ? chaine_json(*mot_nombre) : "null");
  j->cle("used");
  j->brut(std::to_string(nb_points));
  j->cle("default_cloud");
  j->brut(mot_nombre ? "false" : "true");
  j->fermer('}');
}

void ecrire_comparaisons(ecrivain_json *j, const experience_t &run) {
  j->cle("comparisons");
  j->ouvrir('[');
  for (const comparaison_t &c : run.comparaisons) {
    j->ouvrir('{');
    j->cle("group");
    j->brut(chaine_json(c.groupe));
    j->cle("pair");
    j->brut(chaine_json(c.paire));
    j->cle("slope");
    j->nombre(c.difference.x);
    j->cle("intercept");
    j->nombre(c.difference.y);
    j->cle("squared_error");
    j->nombre(static_cast<double>(c.difference_erreur));
    j->fermer('}');
  }
  j->fermer(']');
}

// What the export made of the files; null where there was none.
void ecrire_fichiers(ecrivain_json *j, const bilan_exportation *fichiers) {
  j->cle("files");
  if (fichiers == nullptr) {
    j->brut("null");
    return;
  }
  j->ouvrir('{');
  j->cle("directory");
  j->brut(chaine_json(fichiers->repertoire));
  ecrire_noms(j, "written", fichiers->ecrits);
  ecrire_noms(j, "lost", fichiers->perdus);
  j->fermer('}');
}

void ecrire_document(ecrivain_json *j, const experience_t &run,
                     const contexte_json &contexte) {
  j->ouvrir('{');
  j->cle("schema");
  j->brut(std::to_string(kSchemaDocument));
  j->cle("version");
  j->brut(chaine_json(kVersion));
  j->cle("seed");
  j->brut(std::to_string(contexte.graine));
  ecrire_nombre(j, run.nb_points, contexte.mot_nombre);
  ecrire_descente(j, contexte.descente);
  j->cle("fits");
  j->ouvrir('{');
  for (const ajustement_t &fit : run.ajustements) {
    ecrire_ajustement(j, fit, descente_precise_demandee(contexte.descente));
  }
  j->fermer('}');
  ecrire_comparaisons(j, run);
  ecrire_fichiers(j, contexte.fichiers);
  j->cle("status");
  j->brut(std::to_string(contexte.status));
  j->fermer('}');
}

// One figure over the runs: {"count", "mean", "sd", "min", "median",
// "max", "quantiles", "mean_confidence"}.
void ecrire_resume(ecrivain_json *j, const char *cle, const resume_t &r) {
  j->cle(cle);
  j->ouvrir('{');
  j->cle("count");
  j->brut(std::to_string(r.nombre));
  j->cle("mean");
  j->nombre(r.moyenne);
  j->cle("sd");
  j->nombre(r.ecart_type);
  j->cle("min");
  j->nombre(r.minimum);
  j->cle("median");
  j->nombre(r.mediane);
  j->cle("max");
  j->nombre(r.maximum);
  j->cle("quantiles");
  j->ouvrir('{');
  for (std::size_t q = 0; q < kQuantiles.size(); q++) {
    // Each probability in its shortest form: "0.025".
    j->cle(nombre_json(kQuantiles[q]));
    j->nombre(r.quantiles[q]);
  }
  j->fermer('}');
  j->cle("mean_confidence");
  if (r.confiance_moyenne) {
    j->ouvrir('[');
    j->nombre((*r.confiance_moyenne)[0]);
    j->nombre((*r.confiance_moyenne)[1]);
    j->fermer(']');
  } else {
    j->brut("null");
  }
  j->fermer('}');
}

void ecrire_resume_ajustement(ecrivain_json *j, const resume_ajustement &fit) {
  j->cle(fit.cle);
  j->ouvrir('{');
  ecrire_resume(j, "slope", fit.pente);
  ecrire_resume(j, "intercept", fit.ordonnee);
  ecrire_resume(j, "squared_error", fit.erreur);
  j->cle("least_squares");
  j->ouvrir('{');
  ecrire_resume(j, "slope", fit.pente_exacte);
  ecrire_resume(j, "intercept", fit.ordonnee_exacte);
  j->fermer('}');
  ecrire_resume(j, "passes", fit.passes);
  j->cle("stops");
  j->ouvrir('{');
  for (std::size_t a = 0; a < kNombreArrets; a++) {
    j->cle(kMotsDArret[a].second);
    j->brut(std::to_string(fit.arrets[a]));
  }
  j->fermer('}');
  ecrire_resume(j, "relative_excess", fit.exces_relatif);
  j->fermer('}');
}

void ecrire_resume_comparaison(ecrivain_json *j, const resume_comparaison &c) {
  j->ouvrir('{');
  j->cle("group");
  j->brut(chaine_json(c.groupe));
  j->cle("pair");
  j->brut(chaine_json(c.paire));
  ecrire_resume(j, "slope", c.pente);
  ecrire_resume(j, "intercept", c.ordonnee);
  ecrire_resume(j, "squared_error", c.erreur);
  j->cle("group_below_pair");
  j->brut(std::to_string(c.groupe_en_dessous));
  j->fermer('}');
}

}  // namespace

std::string document_json(const experience_t &run,
                          const contexte_json &contexte) {
  ecrivain_json j;
  ecrire_document(&j, run, contexte);
  return j.fin();
}

std::string ligne_json(const experience_t &run, const contexte_json &contexte) {
  ecrivain_json j(true);
  ecrire_document(&j, run, contexte);
  return j.fin();
}

std::string document_resume(const resume_etude &etude) {
  ecrivain_json j;
  j.ouvrir('{');
  const bool plages = etude.plages.size() > 1;
  j.cle("schema");
  j.brut(chaine_json(plages ? kSchemaResumePlages : kSchemaResume));
  j.cle("version");
  j.brut(chaine_json(kVersion));
  j.cle("runs");
  j.brut(std::to_string(etude.runs));
  j.cle("seeds");
  if (plages) j.ouvrir('[');
  for (const plage_graines &p : etude.plages) {
    j.ouvrir('{');
    j.cle("first");
    j.brut(std::to_string(p.premiere));
    j.cle("last");
    j.brut(std::to_string(p.derniere));
    j.fermer('}');
  }
  if (plages) j.fermer(']');
  ecrire_nombre(&j, etude.nb_points, etude.mot_nombre);
  ecrire_descente(&j, etude.descente);
  j.cle("fits");
  j.ouvrir('{');
  for (const resume_ajustement &fit : etude.ajustements) {
    ecrire_resume_ajustement(&j, fit);
  }
  j.fermer('}');
  j.cle("comparisons");
  j.ouvrir('[');
  for (const resume_comparaison &c : etude.comparaisons) {
    ecrire_resume_comparaison(&j, c);
  }
  j.fermer(']');
  j.cle("status");
  j.brut(std::to_string(etude.status));
  j.fermer('}');
  return j.fin();
}

}  // namespace regression
