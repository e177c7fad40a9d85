// The seeds of a study as ranges: the order its runs take, and the ranges
// a summary names. A range runs from its first seed to its last by one,
// and may wrap from 4294967295 to 0, as `--seed=S --runs=K` does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace regression {

struct plage_graines {
  unsigned premiere;
  unsigned derniere;
};

// Where the study's order starts in `triees`, seeds in increasing order,
// each once: 0, or, where the seeds from 0 up and those up to 4294967295
// are one range that wraps (and are not every seed of the study), the
// place of the first seed past the seeds from 0 up, which then come last.
// The study's order is triees[debut..], then triees[..debut): that of
// `--seed=S --runs=K` where the seeds are one range, and otherwise the
// ranges in increasing order of their first seed.
std::size_t debut_de_l_ordre(std::span<const unsigned> triees);

// The ranges of `triees` (as above, not empty) in the study's order.
std::vector<plage_graines> plages_de(std::span<const unsigned> triees);

// The seeds between one range and the next of `plages`, in their order:
// those a study of all the seeds from the first to the last would have
// made more.
std::uint64_t graines_manquantes(std::span<const plage_graines> plages);

}  // namespace regression
