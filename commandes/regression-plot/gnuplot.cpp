#include "gnuplot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "fichier_vec.h"
#include "signaux.h"

namespace regression {

namespace {

// The gnuplot at work, for the signal handler: 0 when there is none.
volatile sig_atomic_t enfant_en_cours = 0;

// Kills gnuplot and reaps it, then ends the plot as the signal would have.
// Only async-signal-safe calls.
extern "C" void arreter_et_finir(int signal) {
  const pid_t pid = enfant_en_cours;
  if (pid > 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    enfant_en_cours = 0;
  }
  finir_par(signal);
}

// gnuplot, running: killed and reaped when this goes, unless it was
// reaped already.
class enfant {
 public:
  explicit enfant(pid_t pid) : pid_(pid) {}
  ~enfant() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      attendre();
    }
  }
  enfant(const enfant &) = delete;
  enfant &operator=(const enfant &) = delete;

  // Its status as a shell says it, once it has ended.
  int attendre() {
    // Waited for without being reaped, so that the handler never kills a
    // number that another process may have taken since; reaped with the
    // signals held.
    siginfo_t fin = {};
    while (waitid(P_PID, static_cast<id_t>(pid_), &fin, WEXITED | WNOWAIT) <
               0 &&
           errno == EINTR) {
    }
    int etat = 0;
    {
      const signaux_retenus tenus;
      while (waitpid(pid_, &etat, 0) < 0 && errno == EINTR) {
      }
      enfant_en_cours = 0;
      pid_ = 0;
    }
    return WIFSIGNALED(etat) ? 128 + WTERMSIG(etat) : WEXITSTATUS(etat);
  }

 private:
  pid_t pid_;
};

// What gnuplot starts with: its three descriptors, and its mask of
// signals; released when this goes.
class depart {
 public:
  depart() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributs_);
  }
  ~depart() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributs_);
  }
  depart(const depart &) = delete;
  depart &operator=(const depart &) = delete;

  void donner(int fd, int numero) {
    posix_spawn_file_actions_adddup2(&actions_, fd, numero);
  }
  void masquer(const sigset_t &masque) {
    posix_spawnattr_setsigmask(&attributs_, &masque);
    posix_spawnattr_setflags(&attributs_, POSIX_SPAWN_SETSIGMASK);
  }
  // Starts `chemin` with the words `mots`; errno's value where it cannot.
  int lancer(pid_t *pid, const std::string &chemin, char *const mots[]) {
    return posix_spawn(pid, chemin.c_str(), &actions_, &attributs_, mots,
                       environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributs_;
};

// A pipe whose ends are both above the standard three, whatever the plot
// was started with, so that handing them to gnuplot as 0 and 2 never
// overwrites one with the other.
bool tuyau(descripteur *lecture, descripteur *ecriture) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  for (int &fd : fds) {
    if (fd <= STDERR_FILENO) {
      const int haut = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      close(fd);
      fd = haut;
    }
  }
  *lecture = descripteur(fds[0]);
  *ecriture = descripteur(fds[1]);
  return fds[0] >= 0 && fds[1] >= 0;
}

// Writes what it can of `texte` from `*fait` to the pipe `fd`, which does
// not block. A gnuplot that stopped reading (EPIPE) is no signal for the
// plot: SIGPIPE is held on this thread during the write, and the one the
// write raised, aimed at this thread, is taken back before it is let go.
// One sent to the plot from outside meanwhile stays pending for the
// process and ends it as soon as it is let go. False once nothing more is
// to be written.
bool ecrire(int fd, const std::string &texte, std::size_t *fait) {
  sigset_t tube, avant;
  sigemptyset(&tube);
  sigaddset(&tube, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &tube, &avant);
  const ssize_t n = write(fd, texte.data() + *fait, texte.size() - *fait);
  const int erreur = errno;
  if (n < 0 && erreur == EPIPE) {
    const struct timespec aucun = {0, 0};
    sigtimedwait(&tube, nullptr, &aucun);
  }
  pthread_sigmask(SIG_SETMASK, &avant, nullptr);
  if (n > 0) {
    *fait += static_cast<std::size_t>(n);
    return *fait < texte.size();
  }
  return n < 0 && (erreur == EAGAIN || erreur == EINTR);
}

// The last line of `texte` that is not blank.
std::string derniere_ligne(const std::string &texte) {
  std::string derniere;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string::npos) {
      fin = texte.size();
    }
    const std::string ligne = texte.substr(debut, fin - debut);
    if (ligne.find_first_not_of(" \t\r\v\f") != std::string::npos) {
      derniere = ligne;
    }
    debut = fin + 1;
  }
  return derniere;
}

}  // namespace

std::string chercher_gnuplot() {
  const char *path = std::getenv("PATH");
  std::string dossiers =
      path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  dossiers += ':';
  for (std::size_t debut = 0; debut < dossiers.size();) {
    const std::size_t fin = dossiers.find(':', debut);
    const std::string_view dossier(dossiers.data() + debut, fin - debut);
    debut = fin + 1;
    // An empty entry is the working directory.
    std::string candidat(dossier.empty() ? std::string_view(".") : dossier);
    candidat.append("/gnuplot");
    struct stat st;
    if (stat(candidat.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidat.c_str(), X_OK) == 0) {
      if (candidat[0] != '/') {
        char ici[PATH_MAX];
        if (getcwd(ici, sizeof ici) == nullptr) {
          continue;
        }
        candidat.insert(0, "/").insert(0, ici);
      }
      return candidat;
    }
  }
  return "";
}

void arreter_gnuplot_aux_signaux() {
  struct sigaction action = {};
  action.sa_handler = arreter_et_finir;
  action.sa_mask = ensemble_des_signaux();
  for (const int s : signaux_qui_finissent()) {
    struct sigaction avant = {};
    sigaction(s, nullptr, &avant);
    // A signal the plot was started to ignore stays ignored, for gnuplot
    // too.
    if (avant.sa_handler != SIG_IGN) {
      sigaction(s, &action, nullptr);
    }
  }
}

issue_gnuplot executer_gnuplot(const std::string &chemin,
                               const std::string &programme, int sortie) {
  issue_gnuplot issue;
  descripteur entree_lue, entree, erreurs, erreurs_ecrites;
  if (!tuyau(&entree_lue, &entree) || !tuyau(&erreurs, &erreurs_ecrites)) {
    issue.erreur_au_depart = errno;
    return issue;
  }
  depart d;
  d.donner(entree_lue.get(), STDIN_FILENO);
  d.donner(sortie, STDOUT_FILENO);
  d.donner(erreurs_ecrites.get(), STDERR_FILENO);
  char mot_gnuplot[] = "gnuplot";
  char mot_programme[] = "/dev/stdin";
  char *const mots[] = {mot_gnuplot, mot_programme, nullptr};
  pid_t pid = 0;
  int erreur = 0;
  std::optional<enfant> gnuplot;
  {
    // No signal between gnuplot's start and the handler's knowing it;
    // gnuplot itself starts with the plot's own mask.
    const signaux_retenus tenus;
    d.masquer(tenus.precedents());
    erreur = d.lancer(&pid, chemin, mots);
    if (erreur == 0) {
      gnuplot.emplace(pid);
      enfant_en_cours = pid;
    }
  }
  if (erreur != 0) {
    issue.erreur_au_depart = erreur;
    return issue;
  }
  // gnuplot's ends are its own now.
  entree_lue = descripteur();
  erreurs_ecrites = descripteur();

  // The program goes in while the messages come out, so that neither pipe
  // fills while the plot waits on the other.
  fcntl(entree.get(), F_SETFL, O_NONBLOCK);
  std::string dit;
  std::size_t fait = 0;
  if (programme.empty()) {
    entree = descripteur();
  }
  while (entree.get() >= 0 || erreurs.get() >= 0) {
    struct pollfd attentes[2] = {{entree.get(), POLLOUT, 0},
                                 {erreurs.get(), POLLIN, 0}};
    if (poll(attentes, 2, -1) < 0) {
      continue;  // EINTR
    }
    if (attentes[0].revents != 0 && !ecrire(entree.get(), programme, &fait)) {
      entree = descripteur();  // all written, or gnuplot reads no more
    }
    if (attentes[1].revents != 0) {
      char bloc[4096];
      const ssize_t lus = read(erreurs.get(), bloc, sizeof bloc);
      if (lus > 0) {
        dit.append(bloc, static_cast<std::size_t>(lus));
        // What gnuplot says last is all that is kept of it.
        if (dit.size() > 65536) {
          dit.erase(0, dit.size() - 32768);
        }
      } else if (lus == 0 || errno != EINTR) {
        erreurs = descripteur();
      }
    }
  }
  issue.statut = gnuplot->attendre();
  issue.derniere = derniere_ligne(dit);
  return issue;
}

}  // namespace regression
