// The exit statuses of the program, and the one that a run's results give,
// so that a single run and each run of a study end the same way.
#pragma once

struct experience_t;
struct bilan_exportation;

constexpr int kSuccess = 0;
constexpr int kResourceFailure = 1;  // memory, a file or standard output
constexpr int kDiverged = 3;

// Whether the descent of some fit of the run ended at a line that is not
// finite.
bool a_diverge(const experience_t &run);

// The status of a run whose files came out as `fichiers` (null where none
// were written): a lost file outweighs a diverged fit.
int statut_du_run(const experience_t &run, const bilan_exportation *fichiers);
