#include "fichier_graines.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "citation.h"
#include "graines.h"
#include "messages.h"
#include "nombres.h"

namespace regression {

namespace {

struct fermeture {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// Longer than any way of writing a seed that a person would use: a longer
// line is refused without being held.
constexpr std::size_t kLongueurMax = 256;

}  // namespace

std::optional<std::vector<unsigned>> lire_fichier_graines(
    const std::string &chemin) {
  const std::string nom = citer(chemin);
  const std::unique_ptr<std::FILE, fermeture> flux(
      std::fopen(chemin.c_str(), "r"));
  if (!flux) {
    signaler("cannot read the seeds of %s: %s", nom.c_str(),
             std::strerror(errno));
    return std::nullopt;
  }
  // Each seed with its line, for the message that names a seed given twice.
  std::vector<std::pair<unsigned, unsigned long long>> lues;
  unsigned long long numero = 0;
  for (;;) {
    // The next line, up to kLongueurMax bytes of it; `trop` once longer.
    std::string ligne;
    bool trop = false;
    int c = 0;
    while ((c = std::getc(flux.get())) != EOF && c != '\n') {
      if (ligne.size() < kLongueurMax) {
        ligne += static_cast<char>(c);
      } else {
        trop = true;
      }
    }
    if (c == EOF && ligne.empty() && !trop) break;
    numero++;
    unsigned long long graine = 0;
    // A NUL byte, which lire_entier would not see past in a C string, is
    // refused with the rest.
    if (trop || ligne.find('\0') != std::string::npos ||
        !lire_entier(ligne, 0, UINT_MAX, &graine)) {
      signaler("%s:%llu: not a seed: expected a whole number from 0 to %u",
               nom.c_str(), numero, UINT_MAX);
      return std::nullopt;
    }
    if (lues.size() == static_cast<std::size_t>(INT_MAX)) {
      signaler("%s:%llu: more than %d seeds", nom.c_str(), numero, INT_MAX);
      return std::nullopt;
    }
    lues.emplace_back(static_cast<unsigned>(graine), numero);
    if (c == EOF) break;
  }
  if (std::ferror(flux.get()) != 0) {
    signaler("cannot read the seeds of %s: %s", nom.c_str(),
             std::strerror(errno));
    return std::nullopt;
  }
  if (lues.empty()) {
    signaler("%s holds no seed", nom.c_str());
    return std::nullopt;
  }
  std::ranges::sort(lues);
  std::vector<unsigned> graines;
  graines.reserve(lues.size());
  for (std::size_t i = 0; i < lues.size(); i++) {
    if (i > 0 && lues[i].first == lues[i - 1].first) {
      signaler("%s:%llu: the seed %u given twice, first on line %llu",
               nom.c_str(), lues[i].second, lues[i].first, lues[i - 1].second);
      return std::nullopt;
    }
    graines.push_back(lues[i].first);
  }
  const auto debut = static_cast<std::ptrdiff_t>(debut_de_l_ordre(graines));
  std::rotate(graines.begin(), graines.begin() + debut, graines.end());
  return graines;
}

}  // namespace regression
