// The seeds of --seeds: a file of one seed a line, outside input, read
// whole before any run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace regression {

// The seeds of the file `chemin`, each line a whole number from 0 to
// 4294967295 read as --seed reads its own (nombres.h), the last line's
// newline optional; in the study's order (graines.h): in increasing order,
// the seeds from 0 up last where they continue those up to 4294967295, so
// that the runs, their lines and their summary are the same whatever the
// order of the file, and those that `--summarize` makes of the lines.
// Nothing after saying on standard error, in one line naming the file and
// the line, why not: a file that cannot be read, a line that is not a
// seed, a seed given twice, no seed at all, more than 2147483647.
std::optional<std::vector<unsigned>> lire_fichier_graines(
    const std::string &chemin);

}  // namespace regression
