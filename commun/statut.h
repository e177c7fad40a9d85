// The exit statuses of the three commands, and the one that a run's results
// give, so that a single run and each run of a study end the same way.
#pragma once

namespace regression {

struct experience_t;
struct bilan_exportation;

constexpr int kSuccess = 0;
constexpr int kResourceFailure = 1;  // memory, a file, standard output
constexpr int kUsageError = 2;       // the command line, nothing done
constexpr int kDiverged = 3;         // a run whose descent diverged

// The status of a run whose files came out as `fichiers` (null where none
// were written): a lost file outweighs a diverged fit.
int statut_du_run(const experience_t &run, const bilan_exportation *fichiers);

}  // namespace regression
