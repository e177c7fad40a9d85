/*
 * Speaks first and throws `arret` last, since the exception carries nothing but the status.
 */
#include "arret.h"

#include <cstdio>

#include "statut.h"

namespace regression {

void echouer(const std::string &texte) {
  dire(texte);
  throw arret{kResourceFailure};
}

void refuser_l_usage(const std::string &texte) {
  dire(texte);
  suggerer_aide();
  throw arret{kUsageError};
}

void renvoyer_a_l_aide() {
  suggerer_aide();
  throw arret{kUsageError};
}

void ecrire_sur_la_sortie(const std::string &texte) {
  // stdio may hold the text in its buffer, so a full disk can show only at the flush.
  if (std::fputs(texte.c_str(), stdout) < 0 || std::fputc('\n', stdout) < 0 ||
      std::fflush(stdout) != 0) {
    echouer("cannot write to standard output");
  }
}

}  // namespace regression
