// How the plot stops. Every line it writes on standard error goes through
// the commands' reporter (messages.h); a failure is said once, then unwinds
// the plot (arret) so that what it made goes with the objects that own it.
#pragma once

#include <string>

#include "messages.h"

namespace regression {

// The plot ends with `statut`: 0 after --help or --version, 1 after a
// failure, 2 after a usage error, each said already.
struct arret {
  int statut;
};

// Says `texte`, then ends the plot with status 1.
[[noreturn]] void echouer(const std::string &texte);

// Says the usage error `texte` and where help is, then ends the plot with
// status 2, having touched nothing.
[[noreturn]] void refuser_l_usage(const std::string &texte);

// Only the line that points to the help, after a usage error that another
// reporter has said (signaler_option_longue); the plot ends with status 2.
[[noreturn]] void renvoyer_a_l_aide();

// Writes `texte` and a newline to standard output (help, version, the
// picture's path), which may be a full disk or past the file-size limit:
// a write that fails is a failure of the plot.
void ecrire_sur_la_sortie(const std::string &texte);

}  // namespace regression
