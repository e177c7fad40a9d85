// The count word: any bytes, up to their first NUL as a command-line word
// ends, handed to lire_nombre_points. Beside the sanitizers' checks, the
// reader must keep its promises, held against strtoll, which reads a word
// the way atoi does (blanks, a sign, digits up to the first other
// character) and says when the value leaves a long long:
// - a word is accepted exactly when that value lies in 0..kMaxCountWord,
//   and then read as that value;
// - it is called a whole number exactly when it is a plain decimal number
//   (an optional sign, then digits, nothing else).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "citation.h"
#include "ligne_commande.h"

using namespace regression;

namespace {

[[noreturn]] void manque(const char *promesse, const std::string &mot) {
  std::fprintf(stderr, "lire_nombre_points: %s, for \"%s\"\n", promesse,
               citer(mot).c_str());
  std::abort();
}

bool nombre_simple(const std::string &mot) {
  std::size_t i = mot[0] == '+' || mot[0] == '-' ? 1 : 0;
  if (i == mot.size()) return false;
  for (; i < mot.size(); i++) {
    if (mot[i] < '0' || mot[i] > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string octets(reinterpret_cast<const char *>(data), size);
  const std::string mot = octets.substr(0, octets.find('\0'));

  int nb_points = -1;
  bool entier = false;
  const bool lu = lire_nombre_points(octets.c_str(), &nb_points, &entier);

  errno = 0;
  const long long valeur = std::strtoll(mot.c_str(), nullptr, 10);
  const bool dans_l_intervalle =
      errno != ERANGE && valeur >= 0 && valeur <= kMaxCountWord;
  if (lu != dans_l_intervalle) {
    manque(lu ? "accepted a value out of range" : "refused a value in range",
           mot);
  }
  if (lu && nb_points != valeur) manque("read another value", mot);
  if (lu && entier != nombre_simple(mot)) {
    manque(entier ? "called a word a whole number that is not one"
                  : "missed a whole number",
           mot);
  }
  return 0;
}
