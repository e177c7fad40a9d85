// A study (regression --runs): one run's JSON document a line, read for
// the figures its histograms draw. Only numbers are taken from it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace regression {

// What the picture draws of one run: its seed, its number of points, then,
// for G2 against pair 0-1, G1 against 0-2 and G0 against 1-2 in turn, the
// difference of slopes and that of squared errors, each as 1 and the
// figure, or 0 and 0 where the run gives none (null: not finite).
using run_d_etude = std::array<double, 14>;

// The runs of the study at `chemin`, named `affiche` in messages. A line
// that is not a run's document, or a study of no run, ends the plot in one
// line naming the run at fault. So does a line of another study than the
// first line's: another number of points, other settings of the descent,
// another version of the program or of its documents; that message names
// the file's line.
std::vector<run_d_etude> lire_l_etude(const std::string &chemin,
                                      const std::string &affiche);

}  // namespace regression
