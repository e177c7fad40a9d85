#include "statut.h"

#include <algorithm>
#include <cmath>

#include "experience.h"
#include "exportation.h"

bool a_diverge(const experience_t &run) {
  return std::ranges::any_of(ajustements(run), [](const ajustement_t *fit) {
    return !std::isfinite(fit->droite.x) || !std::isfinite(fit->droite.y);
  });
}

int statut_du_run(const experience_t &run, const bilan_exportation *fichiers) {
  if (fichiers != nullptr && !fichiers->perdus.empty()) {
    return kResourceFailure;
  }
  return a_diverge(run) ? kDiverged : kSuccess;
}
