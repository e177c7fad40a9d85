// The numbers of the options: any bytes, as one word, handed to the
// readers of commun/nombres. Beside the sanitizers' checks, each must keep
// its promises against a plain reading of its own: a word is a number
// exactly where the grammar's regular expression matches it whole; a
// number reads as strtod reads it; a whole number taken is the number's
// value, which strtod rounds to the same double; digits alone are taken
// exactly where strtoull takes them; a waiting time is a number of at least
// 0, finite or no limit.
#include "nombres.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

using namespace regression;

namespace {

[[noreturn]] void manque(const char *promesse) {
  std::fprintf(stderr, "nombres: %s\n", promesse);
  std::abort();
}

const std::regex &grammaire() {
  static const std::regex g(
      "[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?",
      std::regex::ECMAScript | std::regex::optimize);
  return g;
}

// The promises on a word that is a number, and so holds no NUL: what each
// reader made of it, against strtod and strtoull.
void verifier_nombre(const std::string &mot, double reel, bool pris,
                     unsigned long long entier, bool secondes,
                     std::optional<double> attente) {
  const double lu = std::strtod(mot.c_str(), nullptr);
  if (!(lu == reel)) manque("lire_reel read another value than strtod");
  if (pris && static_cast<double>(entier) != lu) {
    manque("lire_entier took a value that the number does not round from");
  }
  if (mot.find_first_not_of("0123456789") == std::string::npos) {
    errno = 0;
    const unsigned long long plain = std::strtoull(mot.c_str(), nullptr, 10);
    const bool prend = errno == 0;
    if (pris != prend || (pris && plain != entier)) {
      manque("lire_entier read digits otherwise than strtoull");
    }
  }
  if (secondes != (lu >= 0.0)) {
    manque("lire_secondes refused a time of at least 0, or took another");
  }
  if (!secondes) return;
  if (std::isinf(lu) != !attente.has_value()) {
    manque("lire_secondes made a limit of infinity, or none of a finite");
  }
  if (attente && (*attente != lu || std::signbit(*attente))) {
    manque("lire_secondes changed the time");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  // A word of the command line is no longer than the kernel takes, and the
  // regular expression recurses on its length: a few hundred bytes show
  // every form.
  if (size > 512) return 0;
  const std::string mot(reinterpret_cast<const char *>(data), size);
  const bool nombre = est_nombre(mot);
  if (nombre != std::regex_match(mot, grammaire())) {
    manque("est_nombre disagrees with the grammar");
  }
  const std::optional<double> reel = lire_reel(mot);
  if (reel.has_value() != nombre) manque("lire_reel took another word");
  unsigned long long entier = 0;
  const bool pris = lire_entier(mot, 0, ULLONG_MAX, &entier);
  std::optional<double> attente;
  const bool secondes = lire_secondes(mot, &attente);
  if (!nombre) {
    if (pris || secondes) manque("took a word that is no number");
    return 0;
  }
  verifier_nombre(mot, *reel, pris, entier, secondes, attente);
  return 0;
}
