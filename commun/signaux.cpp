/*
 * One array, filled on first use, supplies both the list for handlers and the mask that a
 * signaux_retenus blocks from construction to destruction.
 */
#include "signaux.h"

#include <cerrno>
#include <iterator>

namespace regression {

namespace {

int signaux[kSignauxAuPlus];
std::size_t nb_signaux = 0;

}  // namespace

std::span<const int> signaux_qui_finissent() {
  if (nb_signaux == 0) {
    for (const int s :
         {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
          SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
          SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
          SIGPROF, SIGIO,   SIGPWR,    SIGSYS}) {
      signaux[nb_signaux++] = s;
    }
    // The 22 signals above leave 42 slots; SIGRTMIN is no compile-time constant, so the size check
    // keeps the loop inside the array.
    for (int s = SIGRTMIN; s <= SIGRTMAX && nb_signaux < std::size(signaux);
         s++) {
      signaux[nb_signaux++] = s;
    }
  }
  return {signaux, nb_signaux};
}

sigset_t ensemble_des_signaux() {
  sigset_t ensemble;
  sigemptyset(&ensemble);
  for (const int s : signaux_qui_finissent()) {
    sigaddset(&ensemble, s);
  }
  return ensemble;
}

void finir_par(int signal) {
  struct sigaction defaut = {};
  defaut.sa_handler = SIG_DFL;
  sigemptyset(&defaut.sa_mask);
  // With a handler still installed, raise would only run it again.
  sigaction(signal, &defaut, nullptr);
  raise(signal);
}

signaux_retenus::signaux_retenus() {
  const sigset_t retenus = ensemble_des_signaux();
  pthread_sigmask(SIG_BLOCK, &retenus, &precedents_);
}

signaux_retenus::~signaux_retenus() {
  // Unblocking can deliver a pending signal here, whose handler may change errno.
  const int erreur = errno;
  pthread_sigmask(SIG_SETMASK, &precedents_, nullptr);
  errno = erreur;
}

}  // namespace regression
