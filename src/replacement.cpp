#include "replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// The hidden file being written, for the signal handler, which may only make
// async-signal-safe calls: it unlinks a name copied here in advance.
char temporaire_en_cours[PATH_MAX];
volatile sig_atomic_t temporaire_actif = 0;

constexpr int kSignaux[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction actions_precedentes[std::size(kSignaux)];

extern "C" void nettoyer_et_finir(int signal) {
  if (temporaire_actif != 0) {
    unlink(temporaire_en_cours);
  }
  // SA_RESETHAND has put the default action back; the signal, blocked while
  // its handler runs, ends the process as soon as the handler returns.
  raise(signal);
}

// Keeps the three signals out while the name of the hidden file changes
// together with the file itself, so that the handler never removes a file
// that is not ours or misses one that is.
class signaux_retenus {
 public:
  signaux_retenus() {
    sigset_t retenus;
    sigemptyset(&retenus);
    for (int s : kSignaux) sigaddset(&retenus, s);
    sigprocmask(SIG_BLOCK, &retenus, &precedents_);
  }
  ~signaux_retenus() {
    const int erreur = errno;
    sigprocmask(SIG_SETMASK, &precedents_, nullptr);
    errno = erreur;
  }
  signaux_retenus(const signaux_retenus &) = delete;
  signaux_retenus &operator=(const signaux_retenus &) = delete;

 private:
  sigset_t precedents_;
};

// The permission bits fopen gives a new file.
mode_t mode_nouveau_fichier() {
  const mode_t masque = umask(0);
  umask(masque);
  return 0666 & ~masque;
}

// Follows the symbolic links at `nom` to the name of the file they lead to,
// which need not exist yet.
bool resoudre_liens(const char *nom, std::string *cible) {
  std::string chemin = nom;
  for (int sauts = 0;; sauts++) {
    struct stat st;
    if (lstat(chemin.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *cible = chemin;
      return true;
    }
    if (sauts == 40) {
      errno = ELOOP;
      return false;
    }
    char lien[PATH_MAX];
    const ssize_t n = readlink(chemin.c_str(), lien, sizeof lien);
    if (n < 0) {
      return false;
    }
    if (static_cast<std::size_t>(n) == sizeof lien) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string vers(lien, static_cast<std::size_t>(n));
    const auto barre = chemin.rfind('/');
    if (vers[0] == '/' || barre == std::string::npos) {
      chemin = vers;
    } else {
      // A relative link is read from the directory that holds it.
      chemin.resize(barre + 1);
      chemin += vers;
    }
  }
}

void retirer_si_regulier(const std::string &chemin) {
  struct stat st;
  if (lstat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    unlink(chemin.c_str());
  }
}

}  // namespace

fichier_remplacant::~fichier_remplacant() {
  if (flux_ != nullptr || !temporaire_.empty()) {
    abandonner();
  }
}

bool fichier_remplacant::ouvrir(const char *filename) {
  if (!resoudre_liens(filename, &cible_)) {
    return false;
  }
  struct stat st;
  const bool existe = stat(cible_.c_str(), &st) == 0;
  if (existe && !S_ISREG(st.st_mode)) {
    // A device or a FIFO is not replaced but written to, and fopen refuses
    // a directory with the error a user expects.
    flux_ = std::fopen(cible_.c_str(), "wb");
    return flux_ != nullptr;
  }

  const auto barre = cible_.rfind('/');
  const std::size_t debut = barre == std::string::npos ? 0 : barre + 1;
  std::string temporaire =
      cible_.substr(0, debut) + "." + cible_.substr(debut) + ".XXXXXX";
  if (temporaire.size() >= sizeof temporaire_en_cours) {
    errno = ENAMETOOLONG;
    return false;
  }
  int fd;
  {
    signaux_retenus retenus;
    fd = mkstemp(temporaire.data());
    if (fd < 0) {
      const int erreur = errno;
      retirer_si_regulier(cible_);
      errno = erreur;
      return false;
    }
    std::memcpy(temporaire_en_cours, temporaire.c_str(), temporaire.size() + 1);
    temporaire_actif = 1;
    temporaire_ = temporaire;
  }
  // mkstemp makes the file private; it takes the bits of the file it
  // replaces, or those of a new file.
  if (fchmod(fd, existe ? st.st_mode & 07777 : mode_nouveau_fichier()) != 0 ||
      (flux_ = fdopen(fd, "wb")) == nullptr) {
    const int erreur = errno;
    close(fd);
    abandonner();
    errno = erreur;
    return false;
  }
  return true;
}

bool fichier_remplacant::valider() {
  std::FILE *flux = flux_;
  flux_ = nullptr;
  // The close is where a network file system or a delayed write reports
  // that the bytes did not reach the file.
  if (std::fclose(flux) != 0) {
    const int erreur = errno;
    abandonner();
    errno = erreur;
    return false;
  }
  if (temporaire_.empty()) {
    return true;  // written in place
  }
  signaux_retenus retenus;
  if (rename(temporaire_.c_str(), cible_.c_str()) != 0) {
    const int erreur = errno;
    abandonner();
    errno = erreur;
    return false;
  }
  temporaire_actif = 0;
  temporaire_.clear();
  return true;
}

void fichier_remplacant::abandonner() {
  const int erreur = errno;
  if (flux_ != nullptr) {
    std::fclose(flux_);
    flux_ = nullptr;
  }
  if (!temporaire_.empty()) {
    signaux_retenus retenus;
    unlink(temporaire_.c_str());
    temporaire_actif = 0;
    temporaire_.clear();
  }
  retirer_si_regulier(cible_);
  errno = erreur;
}

tour_d_ecriture::tour_d_ecriture(const std::string &repertoire) {
  // A directory that cannot be opened cannot take the files either, and
  // each export will say so; there is nothing to wait for.
  descripteur_ = open(repertoire.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descripteur_ >= 0) {
    while (flock(descripteur_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  struct sigaction action = {};
  action.sa_handler = nettoyer_et_finir;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(kSignaux); i++) {
    sigaction(kSignaux[i], nullptr, &actions_precedentes[i]);
    // A signal the run was started to ignore stays ignored.
    if (actions_precedentes[i].sa_handler != SIG_IGN) {
      sigaction(kSignaux[i], &action, nullptr);
    }
  }
}

tour_d_ecriture::~tour_d_ecriture() {
  for (std::size_t i = 0; i < std::size(kSignaux); i++) {
    sigaction(kSignaux[i], &actions_precedentes[i], nullptr);
  }
  if (descripteur_ >= 0) {
    close(descripteur_);  // and the lock with it
  }
}
