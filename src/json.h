// The run as one JSON object (RFC 8259), for programs that read its results:
// every figure at full precision, the exact least-squares line beside each
// fit, and what became of the files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "experience.h"

struct bilan_exportation;

// What the document says beside the run's figures.
struct contexte_json {
  unsigned graine;
  std::optional<std::string> mot_nombre;  // the count word, if one was given
  const bilan_exportation *fichiers;      // null with --no-files
  int status;                             // the exit status
  reglages_descente descente;             // how every fit descended
};

// The document of version 2 of its schema, indented, ending with a newline:
// {"schema": 2, "version", "seed", "count": {"word", "used",
//  "default_cloud"}, "descent": {"learning_rate", "tolerance", "max_passes"},
//  "fits": {"whole", "0-1", "0-2", "1-2", "G0", "G1", "G2": {"points",
//  "slope", "intercept", "squared_error", "converged", "passes", "stop",
//  "learning_rate", "determined", "least_squares": {"slope", "intercept",
//  "squared_error", "slope_stderr", "intercept_stderr", "r_squared"}}},
//  "comparisons": [{"group", "pair", "slope", "intercept", "squared_error"}
//  x 3], "files", "status"}.
std::string document_json(const experience_t &run,
                          const contexte_json &contexte);

// A JSON string holding `texte`: quotes, backslashes and control characters
// escaped, C1 controls and DEL as \u escapes too, and each byte that is not
// part of well-formed UTF-8 replaced by U+FFFD, so that the document is
// valid UTF-8 whatever bytes a path holds.
std::string chaine_json(std::string_view texte);

// A JSON number in the shortest form that reads back to the same double, or
// null for an infinity or a NaN, which JSON cannot hold.
std::string nombre_json(double x);
