// Paths as the plot was given them: a relative name is named from where
// the plot was started, as a shell names it (its logical working
// directory, links kept), and DIR becomes the working directory, where the
// run's files are read.
#pragma once

#include <string>

namespace regression {

// The working directory as the shell that started the plot names it:
// $PWD where that is this directory, the system's name for it otherwise.
std::string repertoire_courant();

// `nom` from `depuis`: as it is when absolute, `depuis`/`nom` otherwise.
std::string depuis(const std::string &ici, const std::string &nom);

// Makes `repertoire` (DIR as typed) the working directory and returns its
// name, as `ici`/DIR with "." and ".." taken away, as cd does; a DIR that
// cannot be entered ends the plot in one line.
std::string entrer_dans(const std::string &ici, const std::string &repertoire);

}  // namespace regression
