/*
 * Writes the plot's messages to standard error and its answers to standard output, and ends the
 * plot by throwing arret, with 1 for a failure and 2 for a usage error.
 */
#include "messages.h"

#include <cstdio>

namespace regression {

namespace {

constexpr const char kEssayer[] =
    "Try 'regression-plot --help' for more information.";

}  // namespace

void dire(const std::string &texte) {
  const std::string ligne = "regression-plot: " + texte + "\n";
  std::fputs(ligne.c_str(), stderr);
}

void echouer(const std::string &texte) {
  dire(texte);
  throw arret{1};
}

void refuser_l_usage(const std::string &texte) {
  dire(texte + "\n" + kEssayer);
  throw arret{2};
}

void renvoyer_a_l_aide() {
  std::fputs(kEssayer, stderr);
  std::fputc('\n', stderr);
  throw arret{2};
}

void ecrire_sur_la_sortie(const std::string &texte) {
  // The flush brings out a write error that buffering would hide until later.
  if (std::fputs(texte.c_str(), stdout) < 0 || std::fputc('\n', stdout) < 0 ||
      std::fflush(stdout) != 0) {
    echouer("cannot write to standard output");
  }
}

}  // namespace regression
