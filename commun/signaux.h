// The signals whose default action ends the process and that can be
// caught, as one list for every handler of the commands that cleans up
// before the process ends: the classic ones, then the real-time signals,
// whose numbers the C library gives at run time.
#pragma once

#include <signal.h>

#include <cstddef>
#include <span>

namespace regression {

// The most signals the list holds.
inline constexpr std::size_t kSignauxAuPlus = 64;

// The list; filled at its first call, which must come before any handler
// that reads it is installed.
std::span<const int> signaux_qui_finissent();

// The same as a set, for a mask.
sigset_t ensemble_des_signaux();

// Ends the process as `signal` would have, its handler put back to the
// default first; the signal, blocked while the handler that calls this
// runs, takes effect as soon as that handler returns. Async-signal-safe.
void finir_par(int signal);

// Holds every signal of the list off the calling thread for as long as it
// lives, and gives the thread its mask back when it goes, errno as it was.
// Every other thread of a command starts with the signals blocked
// (fils_sans_signaux), so that holding them here holds them for the
// process.
class signaux_retenus {
 public:
  signaux_retenus();
  ~signaux_retenus();
  signaux_retenus(const signaux_retenus &) = delete;
  signaux_retenus &operator=(const signaux_retenus &) = delete;

  // The mask the thread had before.
  const sigset_t &precedents() const { return precedents_; }

 private:
  sigset_t precedents_;
};

}  // namespace regression
