#include "echantillon.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fichier_vec.h"

namespace regression {

int groupe_de(double composante) {
  if (composante == 0 || composante == 1 || composante == 2) {
    return static_cast<int>(composante);
  }
  return -1;
}

bool echantillonner(int fd, std::size_t pas, std::vector<double> *gardees,
                    std::uint64_t *n, double *bornes, std::string *erreur) {
  lecteur_vec lecteur;
  if (!lecteur.commencer(fd, erreur)) {
    return false;
  }
  *n = lecteur.nb_composantes();
  gardees->clear();
  gardees->reserve(dessines_pour(*n, pas));
  if (bornes != nullptr) {
    bornes[0] = std::numeric_limits<double>::quiet_NaN();
    bornes[1] = std::numeric_limits<double>::quiet_NaN();
  }
  // 512 KiB a block: few reads, and a cache's worth of memory.
  std::vector<double> bloc(65536);
  std::uint64_t rang = 0;  // of bloc[0] in the file
  while (lecteur.restantes() > 0) {
    const std::size_t m = static_cast<std::size_t>(
        std::min<std::uint64_t>(lecteur.restantes(), bloc.size()));
    if (!lecteur.lire(bloc.data(), m, erreur)) {
      return false;
    }
    // The first kept of this block: the next multiple of pas from rang.
    const std::uint64_t reste = rang % pas;
    for (std::size_t i = reste == 0 ? 0 : pas - reste; i < m; i += pas) {
      gardees->push_back(bloc[i]);
    }
    if (bornes != nullptr) {
      for (std::size_t i = 0; i < m; i++) {
        const double v = bloc[i];
        // NaN fails both comparisons, and the first number sets both.
        if (v < bornes[0] || std::isnan(bornes[0])) bornes[0] = v;
        if (v > bornes[1] || std::isnan(bornes[1])) bornes[1] = v;
      }
    }
    rang += m;
  }
  return lecteur.finir(erreur);
}

}  // namespace regression
