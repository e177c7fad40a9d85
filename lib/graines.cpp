#include "graines.h"

#include <climits>

namespace regression {

namespace {

// The place after the seeds from triees[0] up that follow each other by
// one.
std::size_t fin_de_la_premiere_plage(std::span<const unsigned> triees) {
  std::size_t i = 1;
  while (i < triees.size() && triees[i] == triees[i - 1] + 1) i++;
  return i;
}

}  // namespace

std::size_t debut_de_l_ordre(std::span<const unsigned> triees) {
  if (triees.empty() || triees.front() != 0 || triees.back() != UINT_MAX) {
    return 0;
  }
  const std::size_t fin = fin_de_la_premiere_plage(triees);
  // Every seed from 0 up follows the one before: the study is one range
  // that starts at 0, and wraps nowhere.
  return fin == triees.size() ? 0 : fin;
}

std::vector<plage_graines> plages_de(std::span<const unsigned> triees) {
  std::vector<plage_graines> plages;
  const std::size_t debut = debut_de_l_ordre(triees);
  const std::size_t n = triees.size();
  for (std::size_t k = 0; k < n; k++) {
    const unsigned graine = triees[(debut + k) % n];
    // Past 4294967295, 0 follows in unsigned arithmetic, as the runs' seeds
    // wrap.
    if (!plages.empty() && graine == plages.back().derniere + 1) {
      plages.back().derniere = graine;
    } else {
      plages.push_back({graine, graine});
    }
  }
  return plages;
}

std::uint64_t graines_manquantes(std::span<const plage_graines> plages) {
  std::uint64_t manquantes = 0;
  for (std::size_t k = 1; k < plages.size(); k++) {
    // In the study's order a range starts above the end of the one before,
    // which never wraps: only the last range can.
    manquantes += static_cast<std::uint64_t>(plages[k].premiere) -
                  plages[k - 1].derniere - 1;
  }
  return manquantes;
}

}  // namespace regression
