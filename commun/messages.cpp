/*
 * Each message is built whole in a string and reaches standard error through a single call to
 * progression::dire, which erases any progress line and writes under one lock; signaler formats
 * its text and then goes through dire.
 */
#include "messages.h"

#include <getopt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "citation.h"
#include "progression.h"

namespace regression {

namespace {

const char *nom_programme = "regression";

}  // namespace

// Keeps the pointer, not a copy: the string must outlive every later message.
void nommer_programme(const char *nom) { nom_programme = nom; }

const char *programme() { return nom_programme; }

void dire(std::string_view texte) {
  std::string ligne(nom_programme);
  ligne += ": ";
  ligne += texte;
  ligne += '\n';
  progression::dire(ligne);
}

// A C variadic function, so that the compiler checks the format against
// its arguments as it does printf's.
void signaler(const char *format, ...) {  // NOLINT(cert-dcl50-cpp)
  std::va_list arguments;
  va_start(arguments, format);
  // Measuring the length consumes a va_list, so it is done on a copy and `arguments` is still
  // unread for the second pass.
  std::va_list copie;
  va_copy(copie, arguments);
  const int n = std::vsnprintf(nullptr, 0, format, copie);
  va_end(copie);
  std::string texte(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    // The extra byte is the string's own terminator, where vsnprintf puts its NUL.
    std::vsnprintf(texte.data(), texte.size() + 1, format, arguments);
  }
  va_end(arguments);
  dire(texte);
}

void suggerer_aide() {
  std::string ligne = "Try '";
  ligne += nom_programme;
  ligne += " --help' for more information.\n";
  progression::dire(ligne);
}

void signaler_option_longue(const char *mot, const option *longues) {
  // Skips the two dashes and stops at "=": "--col=3" gives "col", which would match both "color"
  // and "columns" below.
  const std::string nom(mot + 2, std::strcspn(mot + 2, "="));
  std::string possibles;
  int nb_possibles = 0;
  for (const option *o = longues; o->name != nullptr; o++) {
    if (std::strncmp(o->name, nom.c_str(), nom.size()) == 0) {
      possibles += std::string(" '--") + o->name + "'";
      nb_possibles++;
    }
  }
  if (nb_possibles > 1) {
    signaler("option %s is ambiguous; possibilities:%s", citer(mot).c_str(),
             possibles.c_str());
  } else {
    signaler("unrecognized option %s", citer(mot).c_str());
  }
}

}  // namespace regression
