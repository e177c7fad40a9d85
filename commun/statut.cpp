/*
 * Turns a run's results into its exit status; with no file lost, the fit alone decides.
 */
#include "statut.h"

#include "experience.h"
#include "jeu_fichiers.h"

namespace regression {

int statut_du_run(const experience_t &run, const bilan_exportation *fichiers) {
  if (fichiers != nullptr && !fichiers->perdus.empty()) {
    return kResourceFailure;
  }
  return a_diverge(run) ? kDiverged : kSuccess;
}

}  // namespace regression
