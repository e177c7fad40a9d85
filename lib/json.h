// The run as one JSON object (RFC 8259), for programs that read its results:
// every figure at full precision, the exact least-squares line beside each
// fit, and what became of the files.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "experience.h"
#include "graines.h"
#include "statistiques.h"

namespace regression {

struct bilan_exportation;

// What the document says beside the run's figures.
struct contexte_json {
  unsigned graine;
  std::optional<std::string> mot_nombre;  // the count word, if one was given
  const bilan_exportation *fichiers;      // null with --no-files
  int status;                             // the exit status
  reglages_descente descente;             // how every fit descended
};

// The version of the run's document that its "schema" member gives: 4
// added the inference beside each least-squares line (3 had none).
inline constexpr int kSchemaDocument = 4;

// The document of that version of its schema, indented, ending with a
// newline: {"schema": 4, "version", "seed", "count": {"word", "used",
//  "default_cloud"}, "descent": {"learning_rate", "tolerance", "max_passes"},
//  "fits": {"whole", "0-1", "0-2", "1-2", "G0", "G1", "G2": {"points",
//  "slope", "intercept", "squared_error", "converged", "passes", "stop",
//  "learning_rate", "determined", "least_squares": {"slope", "intercept",
//  "squared_error", "slope_stderr", "intercept_stderr", "r_squared",
//  "slope_t", "slope_p", "slope_confidence", "intercept_t", "intercept_p",
//  "intercept_confidence"}, "gap"}},
//  "comparisons": [{"group", "pair", "slope", "intercept", "squared_error"}
//  x 3], "files", "status"}.
std::string document_json(const experience_t &run,
                          const contexte_json &contexte);

// The same document on one line, with no blank between its tokens, ending
// with a newline: one line of JSON Lines.
std::string ligne_json(const experience_t &run, const contexte_json &contexte);

// The layout of a study's summary, which its "schema" member names: a
// string, so that no reader of the runs' documents, numbered 1 to 4, takes
// a summary for one of them.
// "summary-3" added the quantiles and the mean's interval to every figure
// and the count of each stop to every fit.
inline constexpr char kSchemaResume[] = "summary-3";
// The layout of a summary of runs whose seeds are not one range: that of
// kSchemaResume, but for its "seeds" member, the list of the ranges.
inline constexpr char kSchemaResumePlages[] = "summary-ranges-1";

// Why a descent stopped, as the document's "stop" says it.
inline constexpr std::pair<arret_descente, const char *> kMotsDArret[] = {
    {arret_descente::pas, "step"},
    {arret_descente::non_fini, "not_finite"},
    {arret_descente::gradient, "gradient"},
    {arret_descente::limite, "max_passes"},
};
inline constexpr std::size_t kNombreArrets = std::size(kMotsDArret);
// The word of `arret`, its row in kMotsDArret, and the stop of a word
// (nothing for another word).
const char *mot_d_arret(arret_descente arret);
std::size_t rang_d_arret(arret_descente arret);
std::optional<arret_descente> arret_du_mot(std::string_view mot);

// One fit over the runs of a study: each figure of the run's document that
// the summary keeps.
struct resume_ajustement {
  const char *cle;  // as ajustement_t's
  resume_t pente, ordonnee, erreur;
  resume_t pente_exacte, ordonnee_exacte;  // of the least-squares line
  resume_t passes;                         // of the descent
  // The runs whose descent stopped for each reason, in kMotsDArret's order.
  std::array<std::size_t, kNombreArrets> arrets;
  resume_t exces_relatif;  // of its gap, where there is one
};

// One comparison over the runs, with the number of runs in which the
// group's squared error was below the pair's (both finite).
struct resume_comparaison {
  const char *groupe;
  const char *paire;
  resume_t pente, ordonnee, erreur;
  std::size_t groupe_en_dessous;
};

// What a study's summary says.
struct resume_etude {
  long long runs;
  // The ranges of the runs' seeds, in the study's order (graines.h): one
  // for a study of consecutive seeds.
  std::vector<plage_graines> plages;
  std::optional<std::string> mot_nombre;  // the count word, if one was given
  int nb_points;                          // the count used
  reglages_descente descente;
  std::array<resume_ajustement, kNombreAjustements> ajustements;
  std::array<resume_comparaison, kNombreComparaisons> comparaisons;
  int status;  // the study's exit status
};

// The summary as one indented document ending with a newline:
// {"schema": "summary-3", "version", "runs", "seeds": {"first", "last"},
//  "count", "descent" (as the runs' documents have them), "fits": {"whole",
//  ..., "G2": {"slope", "intercept", "squared_error", "least_squares":
//  {"slope", "intercept"}, "passes", "stops": {"step", "not_finite",
//  "gradient", "max_passes"}, "relative_excess"}}, "comparisons":
//  [{"group", "pair", "slope", "intercept", "squared_error",
//  "group_below_pair"} x 3], "status"}, each
// figure {"count", "mean", "sd", "min", "median", "max", "quantiles":
// {"0.025", "0.25", "0.75", "0.975"}, "mean_confidence": [low, high]} as
// resumer gives them, null where one is not defined. Where the seeds are
// several ranges, "schema" is "summary-ranges-1" and "seeds" the list of
// the ranges, [{"first", "last"}, ...], in the study's order.
std::string document_resume(const resume_etude &etude);

// A JSON string holding `texte`: quotes, backslashes and control characters
// escaped, C1 controls and DEL as \u escapes too, and each byte that is not
// part of well-formed UTF-8 replaced by U+FFFD, so that the document is
// valid UTF-8 whatever bytes a path holds. U+FFFD is always written as its
// escape, so that the string reads back and writes again to the same bytes.
std::string chaine_json(std::string_view texte);

// A JSON number in the shortest form that reads back to the same double, or
// null for an infinity or a NaN, which JSON cannot hold.
std::string nombre_json(double x);

}  // namespace regression
