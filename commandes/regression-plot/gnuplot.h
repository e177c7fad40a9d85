// gnuplot as the plot's child: started without a shell on the words
// "gnuplot /dev/stdin", it reads its whole program from a pipe (numbers
// written by the plot, then one of the fixed programs), draws the picture
// to its standard output and says what went wrong on its standard error,
// another pipe. Nothing else of the plot's reaches it.
#pragma once

#include <string>

namespace regression {

// Where the words "gnuplot" lead through PATH, as a shell would find it
// (an absolute path), or "" where it is not installed.
std::string chercher_gnuplot();

// From now on, a signal that ends the plot while gnuplot runs kills it and
// waits for it first. Put in place before the handler that removes the
// hidden files (gardien_des_caches), which hands the signal on to it.
void arreter_gnuplot_aux_signaux();

struct issue_gnuplot {
  int statut = 0;            // as a shell says it: 128 + the signal's number
  std::string derniere;      // the last line that is not blank of its errors
  int erreur_au_depart = 0;  // errno where it could not even start
};

// Runs gnuplot at `chemin` on `programme`, drawing into `sortie`, and waits
// for it. gnuplot is killed and waited for however the plot leaves.
issue_gnuplot executer_gnuplot(const std::string &chemin,
                               const std::string &programme, int sortie);

}  // namespace regression
