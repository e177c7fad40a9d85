// The hidden names under which a file is written before it takes its own
// name, and the removal of those that runs killed outright left behind.
// The pattern lives here alone, so that the names made and the names
// recognised cannot drift apart.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace regression {

// The model of the hidden name of the file named `nom` (no directory), six
// "X" at its end standing for six letters or digits that make it new:
// ".NAME.XXXXXX". Where that is longer than `longueur_max` (the file
// system's limit on one name), the hidden name is as long as `nom` itself:
// a dot, the start of `nom`, a dot and the six characters, so that any name
// the system takes has a hidden name it takes too.
std::string modele_cache(std::string_view nom, std::size_t longueur_max);

// The model of the hidden name beside the file at `chemin` (a path, which
// need not exist yet), within the limit of the directory that holds it: the
// directory's part of `chemin`, then modele_cache of the last part.
std::string chemin_modele_cache(const std::string &chemin);

// Whether `entree` is a name that `modele` (from modele_cache) gives: the
// same bytes, but six letters or digits where the model ends in "XXXXXX".
bool est_nom_cache(std::string_view entree, std::string_view modele);

// Removes from the directory `repertoire` every regular file whose name is
// a hidden name of one of `noms` (within that directory's limit): those
// that runs killed outright, or whose directory was moved while they ran,
// left behind. Anything else, a look-alike or a directory of such a name
// included, stays. Only for a run that holds the directory's lock, so that
// no live run's hidden file is among them. Says nothing: a directory that
// cannot be read keeps what it holds, and the next run tries again.
void retirer_restes(const std::string &repertoire,
                    std::span<const char *const> noms);

}  // namespace regression
