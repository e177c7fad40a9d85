// The run's set of files, read from the working directory: the ten a run
// writes, and the groups' where it wrote them, checked before anything is
// drawn from them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace regression {

struct jeu_lu {
  std::size_t points = 0;  // the cloud's
  // The slope and intercept of the whole cloud, then of pairs 0-1, 0-2 and
  // 1-2: the eight one-component files, in the set's order.
  std::array<double, 8> coefficients{};
  // The sample drawn (see echantillon.h): its step and, point by point,
  // its coordinates and, where the run wrote them, its groups.
  std::size_t pas = 1;
  std::vector<double> x, y, groupes;
  bool avec_groupes = false;
  // The smallest and largest abscissas of the whole cloud.
  double xmin = 0, xmax = 0;
};

// Reads the set in the working directory, which messages name `affiche`
// (DIR as typed). A missing file, a malformed one, a coefficient file that
// does not hold one component or a groups' file that does not hold one a
// point ends the plot in one line.
jeu_lu lire_le_jeu(const std::string &affiche);

}  // namespace regression
