#include "resume_lignes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include "ajustements.h"
#include "chargement_simdjson.h"
#include "citation.h"
#include "descripteur.h"
#include "experience.h"
#include "graines.h"
#include "json.h"
#include "memoire.h"
#include "messages.h"
#include "statistiques.h"
#include "statut.h"
#include "version.h"

namespace regression {

namespace {

// What a summary keeps of each run, as a study keeps it: for each fit its
// slope, intercept and squared error, its least-squares slope and
// intercept, its passes and its gap's relative excess; for each comparison
// its slope, intercept and squared error. A null of the line is a NaN,
// which resumer leaves out as it leaves out the infinity that the line
// wrote as null.
constexpr std::size_t kFiguresAjustement = 7;
constexpr std::size_t kFiguresComparaison = 3;
constexpr std::size_t kFigures = kNombreAjustements * kFiguresAjustement +
                                 kNombreComparaisons * kFiguresComparaison;
static_assert(kFigures == 58);

// Runs kept a block at a time, so that the figures grow without a copy of
// those already read, the memory checked before each block.
constexpr std::size_t kRunsParBloc = 4096;

// Read a few megabytes at a time; a whole line always fits once the
// buffer's start is moved up to it.
constexpr std::size_t kTampon = 4 * kLigneMax;

}  // namespace

std::uint64_t memoire_du_resume_lu(std::uint64_t runs) {
  // The figures; the seed and the place of the line (the vectors that keep
  // them may hold twice what they use); the order; the figure summarised
  // and resumer's copy.
  constexpr std::uint64_t kParRun =
      kFigures * sizeof(double) +
      2 * (sizeof(unsigned) + sizeof(long long) + sizeof(std::uint8_t)) +
      sizeof(unsigned) + (1 + kDoublesDeTravailParValeur) * sizeof(double);
  return runs * kParRun;
}

namespace {

// Why a line is refused, said with its file and line by the caller.
struct refus {
  std::string raison;
};

[[noreturn]] void refuser(std::string raison) {
  throw refus{std::move(raison)};
}

using element = simdjson::dom::element;

element membre(const element &objet, const char *cle, const char *quoi) {
  element v;
  if (objet[cle].get(v) != simdjson::SUCCESS) {
    refuser(std::string("not a run's document: no ") + quoi);
  }
  return v;
}

element objet(const element &parent, const char *cle, const char *quoi) {
  const element v = membre(parent, cle, quoi);
  if (v.type() != simdjson::dom::element_type::OBJECT) {
    refuser(std::string("not a run's document: ") + quoi + " is no object");
  }
  return v;
}

// A figure: a number, or null, kept as a NaN.
double figure(const element &objet, const char *cle, const char *quoi) {
  const element v = membre(objet, cle, quoi);
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
  double x = 0;
  if (v.get_double().get(x) != simdjson::SUCCESS) {
    refuser(std::string("not a run's document: ") + quoi +
            " is neither a number nor null");
  }
  return x;
}

std::int64_t entier(const element &objet, const char *cle, const char *quoi,
                    std::int64_t minimum, std::int64_t maximum) {
  std::int64_t n = 0;
  if (membre(objet, cle, quoi).get_int64().get(n) != simdjson::SUCCESS ||
      n < minimum || n > maximum) {
    refuser(std::string("not a run's document: ") + quoi +
            " is not a whole number from " + std::to_string(minimum) + " to " +
            std::to_string(maximum));
  }
  return n;
}

std::string_view texte(const element &objet, const char *cle,
                       const char *quoi) {
  std::string_view t;
  if (membre(objet, cle, quoi).get_string().get(t) != simdjson::SUCCESS) {
    refuser(std::string("not a run's document: ") + quoi + " is no string");
  }
  return t;
}

bool booleen(const element &objet, const char *cle, const char *quoi) {
  bool b = false;
  if (membre(objet, cle, quoi).get_bool().get(b) != simdjson::SUCCESS) {
    refuser(std::string("not a run's document: ") + quoi + " is no boolean");
  }
  return b;
}

// "auto", or a number.
std::optional<double> auto_ou_nombre(const element &objet, const char *cle,
                                     const char *quoi) {
  const element v = membre(objet, cle, quoi);
  std::string_view t;
  if (v.get_string().get(t) == simdjson::SUCCESS && t == "auto") {
    return std::nullopt;
  }
  double x = 0;
  if (v.get_double().get(x) != simdjson::SUCCESS) {
    refuser(std::string("not a run's document: ") + quoi +
            " is neither \"auto\" nor a number");
  }
  return x;
}

// The settings that the descent member says, as the command line that
// made the run set them: the document writes exactly these.
reglages_descente lire_descente(const element &d) {
  reglages_descente r;
  const std::optional<double> taux =
      auto_ou_nombre(d, "learning_rate", "descent's learning_rate");
  r.automatique = !taux;
  if (taux) r.taux = *taux;
  const std::optional<double> tolerance =
      auto_ou_nombre(d, "tolerance", "descent's tolerance");
  r.tolerance_auto = !tolerance;
  if (tolerance) r.tolerance = *tolerance;
  r.max_passes = entier(d, "max_passes", "descent's max_passes", 1,
                        std::numeric_limits<std::int64_t>::max());
  element v;
  if (d["method"].get(v) == simdjson::SUCCESS) {
    // The accurate descent's settings, said only off the defaults, where
    // the gradient is always the exact one.
    const std::string_view methode = texte(d, "method", "descent's method");
    if (methode == "momentum") {
      r.methode = methode_descente::inertie;
    } else if (methode == "nesterov") {
      r.methode = methode_descente::nesterov;
    } else if (methode != "fixed") {
      refuser("not a run's document: descent's method is unknown");
    }
    r.inertie = auto_ou_nombre(d, "momentum", "descent's momentum");
    r.reduire = booleen(d, "standardize", "descent's standardize");
    r.gradient_exact = true;
    const std::string_view critere = texte(d, "stop", "descent's stop");
    if (critere == "gradient") {
      r.critere = critere_arret::gradient;
    } else if (critere != "step") {
      refuser("not a run's document: descent's stop is unknown");
    }
  }
  return r;
}

// Whether two runs descended alike: what the descent member says of each.
bool memes_reglages(const reglages_descente &a, const reglages_descente &b) {
  const auto meme = [](const std::optional<double> &x,
                       const std::optional<double> &y) {
    return x.has_value() == y.has_value() && (!x || *x == *y);
  };
  return a.automatique == b.automatique &&
         (a.automatique || a.taux == b.taux) &&
         a.tolerance_auto == b.tolerance_auto &&
         (a.tolerance_auto || a.tolerance == b.tolerance) &&
         a.max_passes == b.max_passes &&
         descente_precise_demandee(a) == descente_precise_demandee(b) &&
         (!descente_precise_demandee(a) ||
          (a.methode == b.methode && meme(a.inertie, b.inertie) &&
           a.reduire == b.reduire && a.critere == b.critere));
}

// What every run of one study shares: its count and its descent.
struct commun_etude {
  std::optional<std::string> mot_nombre;
  int nb_points = 0;
  reglages_descente descente;
};

// A run's line as the summary reads it.
struct run_lu {
  unsigned graine = 0;
  int status = kSuccess;
  std::array<double, kFigures> figures{};
  std::array<std::size_t, kNombreAjustements> arrets{};  // rows of kMotsDArret
  std::array<bool, kNombreComparaisons> en_dessous{};
  // What a study warns of, as kAvertissements lists it, one bit each.
  std::uint8_t avertissements = 0;
};

// What a study warns of afterwards, in the order it says them: how many
// runs had a fit that diverged (a slope or an intercept that is not finite,
// null in the line), one stopped at its limit of passes, one with no
// determined line, and, off the default settings, one stopped short of the
// least-squares line.
constexpr const char *kAvertissements[] = {
    "a fit diverged",
    "a fit stopped at its limit of passes",
    "a fit has no determined line",
    "a fit stopped short of the least-squares line",
};
constexpr std::size_t kNombreAvertissements = std::size(kAvertissements);

// Fit f of a run's line into its figures, stop and warnings.
void lire_ajustement(const element &fit, std::size_t f, run_lu *run) {
  double *x = &run->figures[f * kFiguresAjustement];
  x[0] = figure(fit, "slope", "fit's slope");
  x[1] = figure(fit, "intercept", "fit's intercept");
  x[2] = figure(fit, "squared_error", "fit's squared_error");
  const element exacte = objet(fit, "least_squares", "fit's least_squares");
  x[3] = figure(exacte, "slope", "least_squares' slope");
  x[4] = figure(exacte, "intercept", "least_squares' intercept");
  x[5] = static_cast<double>(entier(fit, "passes", "fit's passes", 0,
                                    std::numeric_limits<std::int64_t>::max()));
  const std::optional<arret_descente> arret =
      arret_du_mot(texte(fit, "stop", "fit's stop"));
  if (!arret) refuser("not a run's document: fit's stop is unknown");
  run->arrets[f] = rang_d_arret(*arret);
  const element ecart = membre(fit, "gap", "fit's gap");
  x[6] = ecart.is_null()
             ? std::numeric_limits<double>::quiet_NaN()
             : figure(ecart, "relative_excess", "gap's relative_excess");
  const bool diverge = !std::isfinite(x[0]) || !std::isfinite(x[1]);
  const bool determine = booleen(fit, "determined", "fit's determined");
  // An infinite relative excess is null in the line, and not said here.
  const bool loin =
      !diverge && std::isfinite(x[6]) && x[6] > kExcesRelatifSignale;
  const bool drapeaux[kNombreAvertissements] = {
      diverge, *arret == arret_descente::limite, !determine, loin};
  for (std::size_t a = 0; a < kNombreAvertissements; a++) {
    if (drapeaux[a]) run->avertissements |= 1U << a;
  }
}

// The run of line `d`; its count and descent into *commun.
void lire_run(const element &d, run_lu *run, commun_etude *commun) {
  if (d.type() != simdjson::dom::element_type::OBJECT) {
    refuser("not a run's document: not a JSON object");
  }
  run->avertissements = 0;
  element v;
  std::int64_t schema = 0;
  if (d["schema"].get(v) != simdjson::SUCCESS ||
      v.get_int64().get(schema) != simdjson::SUCCESS) {
    refuser("not a run's document: no schema " +
            std::to_string(kSchemaDocument));
  }
  if (schema != kSchemaDocument) {
    refuser("a document of schema " + std::to_string(schema) +
            ", not a run's of schema " + std::to_string(kSchemaDocument));
  }
  const std::string_view version = texte(d, "version", "version");
  if (version != kVersion) {
    refuser("a run of version " + citer(version) + ", not this program's " +
            kVersion);
  }
  run->graine = static_cast<unsigned>(entier(d, "seed", "seed", 0, UINT_MAX));
  const element compte = objet(d, "count", "count");
  const element mot = membre(compte, "word", "count's word");
  if (mot.is_null()) {
    commun->mot_nombre.reset();
  } else {
    commun->mot_nombre = std::string(texte(compte, "word", "count's word"));
  }
  commun->nb_points =
      static_cast<int>(entier(compte, "used", "count's used", 0, INT_MAX));
  if (booleen(compte, "default_cloud", "count's default_cloud") ==
      commun->mot_nombre.has_value()) {
    refuser("not a run's document: count's default_cloud and word disagree");
  }
  commun->descente = lire_descente(objet(d, "descent", "descent"));
  const element fits = objet(d, "fits", "fits");
  std::array<double, kNombreAjustements> erreurs{};
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    lire_ajustement(objet(fits, kAjustements[f].cle, "fit"), f, run);
    erreurs[f] = run->figures[f * kFiguresAjustement + 2];
  }
  element comparaisons = membre(d, "comparisons", "comparisons");
  simdjson::dom::array liste;
  if (comparaisons.get_array().get(liste) != simdjson::SUCCESS ||
      liste.size() != kNombreComparaisons) {
    refuser("not a run's document: comparisons is not a list of " +
            std::to_string(kNombreComparaisons));
  }
  std::size_t c = 0;
  for (const element comparaison : liste) {
    if (comparaison.type() != simdjson::dom::element_type::OBJECT ||
        texte(comparaison, "group", "comparison's group") !=
            kAjustements[kComparaisons[c].groupe].cle ||
        texte(comparaison, "pair", "comparison's pair") !=
            kAjustements[kComparaisons[c].paire].cle) {
      refuser("not a run's document: comparison " + std::to_string(c + 1) +
              " is not of its group and pair");
    }
    double *x = &run->figures[kNombreAjustements * kFiguresAjustement +
                              c * kFiguresComparaison];
    x[0] = figure(comparaison, "slope", "comparison's slope");
    x[1] = figure(comparaison, "intercept", "comparison's intercept");
    x[2] = figure(comparaison, "squared_error", "comparison's squared_error");
    const double groupe = erreurs[kComparaisons[c].groupe];
    const double paire = erreurs[kComparaisons[c].paire];
    run->en_dessous[c] =
        std::isfinite(groupe) && std::isfinite(paire) && groupe < paire;
    c++;
  }
  if (!membre(d, "files", "files").is_null()) {
    refuser("not a run's document: a run with files, not a study's");
  }
  run->status =
      static_cast<int>(entier(d, "status", "status", kSuccess, kDiverged));
}

// The runs read so far, in the order read: their figures a block at a
// time, their seeds, and where each was read (its place among all the
// lines read), for the message that names a seed given twice.
class runs_lus {
 public:
  explicit runs_lus(std::optional<std::uint64_t> disponible)
      : disponible_(disponible) {}

  // Room for one run more; false where the memory cannot hold it.
  bool place() {
    if (nombre_ % kRunsParBloc != 0) return true;
    const std::uint64_t besoin = memoire_du_resume_lu(nombre_ + kRunsParBloc);
    if (disponible_ && besoin > *disponible_) {
      besoin_ = besoin;
      return false;
    }
    blocs_.push_back(std::make_unique<double[]>(kRunsParBloc * kFigures));
    return true;
  }
  std::uint64_t besoin() const { return besoin_; }
  std::uint64_t disponible() const { return disponible_.value_or(0); }

  void garder(const run_lu &run, unsigned long long ligne) {
    std::ranges::copy(run.figures, ecrire(nombre_));
    graines_.push_back(run.graine);
    lignes_.push_back(ligne);
    avertissements_.push_back(run.avertissements);
    nombre_++;
  }

  std::size_t nombre() const { return nombre_; }
  unsigned graine(std::size_t i) const { return graines_[i]; }
  unsigned long long ligne(std::size_t i) const { return lignes_[i]; }
  std::uint8_t avertissements(std::size_t i) const {
    return avertissements_[i];
  }
  const double *valeurs(std::size_t i) const {
    return blocs_[i / kRunsParBloc].get() + (i % kRunsParBloc) * kFigures;
  }

 private:
  double *ecrire(std::size_t i) {
    return blocs_[i / kRunsParBloc].get() + (i % kRunsParBloc) * kFigures;
  }

  std::optional<std::uint64_t> disponible_;
  std::uint64_t besoin_ = 0;
  std::size_t nombre_ = 0;
  std::vector<std::unique_ptr<double[]>> blocs_;
  std::vector<unsigned> graines_;
  std::vector<unsigned long long> lignes_;
  std::vector<std::uint8_t> avertissements_;
};

// A file read: its name as messages show it, and the place among all the
// lines read of its line 1.
struct fichier_lu {
  std::string nom;
  unsigned long long premiere = 0;
};

// What the reading has found so far.
class lecture {
 public:
  explicit lecture(std::optional<std::uint64_t> disponible)
      : runs_(disponible) {}

  // The lines of `fd`, shown as `nom`; false after saying why one was
  // refused.
  bool lire(int fd, const std::string &nom) {
    fichiers_.push_back({nom, lignes_ + 1});
    unsigned long long numero = 0;
    std::size_t debut = 0;
    std::size_t fin = 0;
    for (;;) {
      const char *nl = static_cast<const char *>(
          std::memchr(tampon_.get() + debut, '\n', fin - debut));
      if (nl != nullptr) {
        numero++;
        lignes_++;
        const auto longueur =
            static_cast<std::size_t>(nl - (tampon_.get() + debut));
        if (longueur > kLigneMax || !ligne(tampon_.get() + debut, longueur)) {
          if (longueur > kLigneMax) longue(nom, numero);
          return false;
        }
        debut += longueur + 1;
        continue;
      }
      if (fin - debut > kLigneMax) {
        longue(nom, numero + 1);
        return false;
      }
      // The part of a line left moves to the start, and more is read after
      // it.
      std::memmove(tampon_.get(), tampon_.get() + debut, fin - debut);
      fin -= debut;
      debut = 0;
      ssize_t n = 0;
      do {
        n = read(fd, tampon_.get() + fin, kTampon - fin);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        signaler("cannot read %s: %s", nom.c_str(), std::strerror(errno));
        return false;
      }
      if (n == 0) {
        if (fin > 0) {
          // A job killed while it wrote leaves a line without its end.
          signaler("%s:%llu: the last line is cut short: no newline ends it",
                   nom.c_str(), numero + 1);
          return false;
        }
        return true;
      }
      fin += static_cast<std::size_t>(n);
    }
  }

  // Prints the summary of the runs read, or says why not. Returns the
  // status.
  int resumer(int *erreur_ecriture);

 private:
  static void longue(const std::string &nom, unsigned long long numero) {
    signaler("%s:%llu: not a run's document: a line longer than %s",
             nom.c_str(), numero, taille_lisible(kLigneMax).c_str());
  }

  // The place among all lines as a file's name and line.
  std::string ou(unsigned long long place) const {
    const auto f = std::ranges::upper_bound(
        fichiers_, place, {}, [](const fichier_lu &l) { return l.premiere; });
    const fichier_lu &fichier = *(f - 1);
    return fichier.nom + ":" + std::to_string(place - fichier.premiere + 1);
  }

  bool ligne(const char *debut, std::size_t longueur) {
    try {
      element d;
      // The buffer holds SIMDJSON_PADDING bytes past its end, and the bytes
      // after the line are readable: no copy is needed.
      const simdjson::error_code erreur =
          parser_.parse(debut, longueur, false).get(d);
      if (erreur != simdjson::SUCCESS) {
        refuser(std::string("not a run's document: ") +
                message_simdjson(erreur));
      }
      commun_etude commun;
      lire_run(d, &run_, &commun);
      if (!premier_) {
        premier_ = std::move(commun);
        premier_lieu_ = ou(lignes_);
      } else if (commun.mot_nombre != premier_->mot_nombre ||
                 commun.nb_points != premier_->nb_points) {
        refuser("a run of another count than the first, on " + premier_lieu_);
      } else if (!memes_reglages(commun.descente, premier_->descente)) {
        refuser("a run of other descent settings than the first, on " +
                premier_lieu_);
      }
    } catch (const refus &r) {
      signaler("%s: %s", ou(lignes_).c_str(), r.raison.c_str());
      return false;
    }
    if (!runs_.place()) {
      signaler(
          "%s: a summary of more than %zu runs needs %s of memory, more "
          "than the %s available",
          ou(lignes_).c_str(), runs_.nombre(),
          taille_lisible(runs_.besoin()).c_str(),
          taille_lisible(runs_.disponible()).c_str());
      return false;
    }
    runs_.garder(run_, lignes_);
    status_ = std::max(status_, run_.status);
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      arrets_[f][run_.arrets[f]]++;
    }
    for (std::size_t c = 0; c < kNombreComparaisons; c++) {
      en_dessous_[c] += run_.en_dessous[c] ? 1 : 0;
    }
    return true;
  }

  std::unique_ptr<char[]> tampon_ =
      std::make_unique<char[]>(kTampon + simdjson::SIMDJSON_PADDING);
  simdjson::dom::parser parser_{kLigneMax};
  std::vector<fichier_lu> fichiers_;
  unsigned long long lignes_ = 0;  // read so far, of all files
  runs_lus runs_;
  run_lu run_;
  std::optional<commun_etude> premier_;
  std::string premier_lieu_;
  int status_ = kSuccess;
  std::array<std::array<std::size_t, kNombreArrets>, kNombreAjustements>
      arrets_{};
  std::array<std::size_t, kNombreComparaisons> en_dessous_{};
};

int lecture::resumer(int *erreur_ecriture) {
  const std::size_t n = runs_.nombre();
  if (n == 0) {
    dire("no run's line to summarise");
    return kResourceFailure;
  }
  // The runs in seed order, then in the study's, which a summary's sums
  // follow.
  std::vector<unsigned> ordre(n);
  std::iota(ordre.begin(), ordre.end(), 0U);
  std::ranges::sort(ordre, [this](unsigned a, unsigned b) {
    return runs_.graine(a) < runs_.graine(b) ||
           (runs_.graine(a) == runs_.graine(b) &&
            runs_.ligne(a) < runs_.ligne(b));
  });
  std::vector<unsigned> triees(n);
  for (std::size_t k = 0; k < n; k++) {
    triees[k] = runs_.graine(ordre[k]);
    if (k > 0 && triees[k] == triees[k - 1]) {
      signaler("%s: the seed %u given twice, first on %s",
               ou(runs_.ligne(ordre[k])).c_str(), triees[k],
               ou(runs_.ligne(ordre[k - 1])).c_str());
      return kResourceFailure;
    }
  }
  resume_etude r{};
  r.plages = plages_de(triees);
  const auto debut = static_cast<std::ptrdiff_t>(debut_de_l_ordre(triees));
  std::rotate(ordre.begin(), ordre.begin() + debut, ordre.end());
  triees = {};
  r.runs = static_cast<long long>(n);
  r.mot_nombre = premier_->mot_nombre;
  r.nb_points = premier_->nb_points;
  r.descente = premier_->descente;
  std::vector<double> valeurs(n);
  const auto resume_de = [&](std::size_t figure) {
    for (std::size_t k = 0; k < n; k++) {
      valeurs[k] = runs_.valeurs(ordre[k])[figure];
    }
    return regression::resumer(valeurs);
  };
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    const std::size_t x = f * kFiguresAjustement;
    r.ajustements[f] = {
        kAjustements[f].cle, resume_de(x),     resume_de(x + 1),
        resume_de(x + 2),    resume_de(x + 3), resume_de(x + 4),
        resume_de(x + 5),    arrets_[f],       resume_de(x + 6)};
  }
  for (std::size_t c = 0; c < kNombreComparaisons; c++) {
    const std::size_t x =
        kNombreAjustements * kFiguresAjustement + c * kFiguresComparaison;
    r.comparaisons[c] = {kAjustements[kComparaisons[c].groupe].cle,
                         kAjustements[kComparaisons[c].paire].cle,
                         resume_de(x),
                         resume_de(x + 1),
                         resume_de(x + 2),
                         en_dessous_[c]};
  }
  r.status = status_;
  // The study's warnings, each with the first such seed in its order; the
  // last, off the default settings only.
  const std::size_t avertis = reglages_changes(r.descente)
                                  ? kNombreAvertissements
                                  : kNombreAvertissements - 1;
  for (std::size_t a = 0; a < avertis; a++) {
    std::size_t nombre = 0;
    unsigned premiere = 0;
    for (std::size_t k = 0; k < n; k++) {
      if ((runs_.avertissements(ordre[k]) & (1U << a)) != 0 && nombre++ == 0) {
        premiere = runs_.graine(ordre[k]);
      }
    }
    if (nombre > 0) {
      signaler("warning: %s in %zu of the %zu runs, the first of seed %u",
               kAvertissements[a], nombre, n, premiere);
    }
  }
  if (r.plages.size() > 1) {
    signaler(
        "warning: the seeds of the %zu runs are %zu ranges, with %llu "
        "seeds missing between them",
        n, r.plages.size(),
        static_cast<unsigned long long>(graines_manquantes(r.plages)));
  }
  errno = 0;
  if (std::fputs(document_resume(r).c_str(), stdout) == EOF) {
    *erreur_ecriture = errno;
  }
  return status_;
}

}  // namespace

int resumer_les_lignes(const std::vector<std::string> &fichiers,
                       int *erreur_ecriture) {
  std::string raison;
  if (!charger_simdjson(&raison)) {
    signaler("--summarize cannot load its JSON reader: %s", raison.c_str());
    return kResourceFailure;
  }
  // What the machine can give, once, before the lines ask for any of it.
  lecture l(memoire_disponible(relever_memoire()));
  const std::vector<std::string> entree = {"-"};
  for (const std::string &fichier : fichiers.empty() ? entree : fichiers) {
    if (fichier == "-") {
      if (!l.lire(STDIN_FILENO, "standard input")) return kResourceFailure;
      continue;
    }
    const descripteur fd(open(fichier.c_str(), O_RDONLY | O_CLOEXEC));
    const std::string nom = citer(fichier);
    if (fd.get() < 0) {
      signaler("cannot read %s: %s", nom.c_str(), std::strerror(errno));
      return kResourceFailure;
    }
    if (!l.lire(fd.get(), nom)) return kResourceFailure;
  }
  return l.resumer(erreur_ecriture);
}

}  // namespace regression
