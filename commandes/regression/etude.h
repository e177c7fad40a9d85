// A study: K runs of one count, of the seeds S, S + 1, ..., S + K - 1
// (wrapping past 4294967295 to 0), each the run that `--json --no-files
// --seed=S+i COUNT` makes, printed as JSON Lines or summarised.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace regression {

// The memory a run of nb_points points holds at its peak, at most.
std::uint64_t memoire_du_run(int nb_points);

// How a study shares its threads: `a_la_fois` runs made at once, each on
// `taches_par_run` threads (their product at most the study's `taches`),
// handed out in lots of `par_lot` runs.
struct repartition {
  int a_la_fois;
  int taches_par_run;
  long long par_lot;
};

// The sharing of `runs` runs of nb_points points on `taches` threads: as
// many at once as the threads allow while their points come to at most
// 2^23, and, where `memoire` is known (what the runs may take between
// them), no more than it holds, one at the least. Where the draws come from
// rand() itself (`generateur` false), one at a time on one thread.
repartition repartir(bool generateur, int taches, int nb_points, long long runs,
                     std::optional<std::uint64_t> memoire);

struct ligne_commande;

// Makes the study that `lc` asks for (lc.runs runs, from the seed `graine`,
// or, where `graines` holds any, one run of each of its seeds, in its
// order; of nb_points points each, a multiple of kNombreGroupes) and
// prints it on
// standard output: each run's document on a line of its own, in seed order,
// each line flushed once it is next, so that a reader sees the runs as they
// end; with lc.resume, one summary document once all have ended. Runs are
// made several at once, as many as the threads that lc.taches allows
// (every processor otherwise) while their points come to at most 2^23
// between them, the threads shared out evenly among them: runs of 30
// points one a thread, of 300 000 too, of 3 000 000 two at once, of more
// than 4 194 304 one at a time on all the threads; no more at once than
// the memory the machine can give holds (memoire_disponible), at
// memoire_du_run each. A run that memory runs out for is made again, the
// same run, with fewer made at once, down to one at a time on one thread;
// the lines and the summary are the same. Where the draws come
// from rand() itself (rand_est_reproduit false), one after another after
// srand(seed). No run's figures are kept beyond the lines still waiting for
// their turn, or, for a summary, 58 doubles a run: a summary whose figures
// and runs at once need more than the machine can give is refused before
// any run, in one message that says how much it needs and how much can be
// had. A long study shows on a
// terminal how many of its runs are done. Afterwards standard error gets at
// most one warning of each kind: how many runs had a fit that diverged, one
// stopped at its limit of passes, one with no determined line, and, off the
// default settings, one stopped short of the least-squares line, each with
// the first such seed.
//
// Returns the exit status, the largest of the runs' (0 or 3), or 1 for a
// summary refused. A write to standard output that fails ends the study
// there, with its cause in *erreur_ecriture. Throws std::bad_alloc when
// memory runs out for a run alone on one thread, or for the study itself.
int etudier(const ligne_commande &lc, unsigned graine,
            std::span<const unsigned> graines, int nb_points,
            int *erreur_ecriture);

}  // namespace regression
