// The run's JSON document (regression --json), read for the lines it adds
// to the picture: the groups' lines, and the exact least-squares line of a
// descent that did not converge. Only numbers and booleans are taken from
// it; none of its strings goes anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace regression {

// How a line is drawn.
enum class trace_droite : int {
  descente = 0,        // the descent's line
  exacte_diverge = 1,  // the exact line, for a descent that diverged
  exacte_limite = 2,   // the exact line, for one stopped at its pass limit
  aucune = 3,          // none: it diverged and no exact line stands for it
  indeterminee = 4,    // none: its points hold fewer than two abscissas
};

struct droite {
  trace_droite trace = trace_droite::aucune;
  double a = 0, b = 0;  // slope and intercept, where it is drawn
};

// The whole cloud, pairs 0-1, 0-2 and 1-2, then groups G0, G1 and G2.
using droites = std::array<droite, 7>;

// What the document adds to the files: the lines drawn, and the whole
// cloud's exact least-squares line where its points determine one.
struct lignes_du_document {
  droites lignes;
  std::optional<droite> exacte;
};

// The lines of the files alone, `coefficients` the slope and intercept of
// the whole cloud and of each pair: a line whose coefficients are not both
// finite is not drawn; the groups' lines are not known.
droites droites_des_fichiers(const std::array<double, 8> &coefficients);

// The whole file at `chemin` (named `affiche` in messages), or the end of
// the plot in one line where it cannot be read.
std::string lire_le_texte(const std::string &chemin,
                          const std::string &affiche);

// The lines drawn with the document at `chemin` (named `affiche`, DIR
// being `repertoire` in messages): those of the files, each replaced where
// the document says it did not converge, and the groups'; a fit whose
// line the document says is not determined is not drawn. A document that
// is not a run's, or that is not the run's whose files are in DIR (its
// number of points `points` and lines `coefficients`), ends the plot in
// one line.
lignes_du_document lire_le_document(const std::string &chemin,
                                    const std::string &affiche,
                                    const std::string &repertoire,
                                    std::size_t points,
                                    const std::array<double, 8> &coefficients);

}  // namespace regression
