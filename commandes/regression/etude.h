// A study: K runs of one count, of the seeds S, S + 1, ..., S + K - 1
// (wrapping past 4294967295 to 0), each the run that `--json --no-files
// --seed=S+i COUNT` makes, printed as JSON Lines or summarised.
#pragma once

namespace regression {

struct ligne_commande;

// Makes the study that `lc` asks for (lc.runs runs, from the seed `graine`,
// of nb_points points each, a multiple of kNombreGroupes) and prints it on
// standard output: each run's document on a line of its own, in seed order,
// each line flushed once it is next, so that a reader sees the runs as they
// end; with lc.resume, one summary document once all have ended. Runs are
// made several at once, as many as the threads that lc.taches allows
// (every processor otherwise) while their points come to at most 2^23
// between them, the threads shared out evenly among them: runs of 30
// points one a thread, of 300 000 too, of 3 000 000 two at once, of more
// than 4 194 304 one at a time on all the threads. Where the draws come
// from rand() itself (rand_est_reproduit false), one after another after
// srand(seed). No run's figures are kept beyond the lines still waiting for
// their turn, or, for a summary, 58 doubles a run. A long study shows on a
// terminal how many of its runs are done. Afterwards standard error gets at
// most one warning of each kind: how many runs had a fit that diverged, one
// stopped at its limit of passes, one with no determined line, and, off the
// default settings, one stopped short of the least-squares line, each with
// the first such seed.
//
// Returns the exit status, the largest of the runs' (0 or 3). A write to
// standard output that fails ends the study there, with its cause in
// *erreur_ecriture. Throws std::bad_alloc when memory runs out.
int etudier(const ligne_commande &lc, unsigned graine, int nb_points,
            int *erreur_ecriture);

}  // namespace regression
