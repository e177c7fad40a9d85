// Where the plot finds its fixed gnuplot programs: installed, in
// share/regression beside the bin directory that holds the plot
// (../share/regression from it); in the build tree, in the sources.
#pragma once

#include <string>

namespace regression {

// The text of the gnuplot program `nom` ("nuage.gp", "etude.gp", "courbe.gp"),
// or the end of the plot in one line where it cannot be read.
std::string programme_gnuplot(const char *nom);

}  // namespace regression
