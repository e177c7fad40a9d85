#include "remplacement.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <utility>

#include "citation.h"
#include "jeu_fichiers.h"
#include "messages.h"
#include "noms_caches.h"
#include "progression.h"
#include "signaux.h"
#include "verrou.h"

namespace regression {

namespace {

// The hidden files in existence, for the signal handler, which may only make
// async-signal-safe calls: it unlinks the names kept here. An entry is
// filled and emptied only with the signals held, so that the handler never
// removes a file that is not ours or misses one that is. A run's set is ten
// files, and the groups' written or removed with them; the table has room
// for every name a set may hold.
struct temporaire {
  char chemin[PATH_MAX];
  volatile sig_atomic_t actif;
};
temporaire temporaires[16];
static_assert(std::size(temporaires) >= kNomsPossibles.size());

// For each signal of signaux_qui_finissent(), in its order, the action the
// handlers replaced.
struct sigaction actions_precedentes[kSignauxAuPlus];

// For each signal, by its number, the action it had before the program first
// put its handler there: the default, or the handler of a library loaded
// before the program's code ran (a sanitizer's runtime, which reports a
// fault and its place). The handler hands the signal on to it once it has
// cleaned up. Written only with the signals held.
struct sigaction avant_nous[NSIG];

extern "C" void nettoyer_et_finir(int signal, siginfo_t *info, void *contexte);

bool est_le_notre(const struct sigaction &action) {
  return (action.sa_flags & SA_SIGINFO) != 0 &&
         action.sa_sigaction == nettoyer_et_finir;
}

// Puts `action` in place for `signal`, the action it replaces into *avant
// and, unless that is this handler already, into avant_nous.
void installer(int signal, const struct sigaction &action,
               struct sigaction *avant) {
  sigaction(signal, &action, avant);
  if (!est_le_notre(*avant)) {
    avant_nous[signal] = *avant;
  }
}

extern "C" void nettoyer_et_finir(int signal, siginfo_t *info, void *contexte) {
  // A write past the file-size limit raises SIGXFSZ in the writing process
  // itself; once the signal returns, the write fails with EFBIG and the file
  // is lost like any that cannot be written. The same signal sent by
  // another process ends the run.
  if (signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER &&
      info->si_pid == getpid()) {
    return;
  }
  for (auto &t : temporaires) {
    if (t.actif != 0) {
      unlink(t.chemin);
    }
  }
  // The process ends with its line drawn no more, so that the shell's
  // prompt starts on a clean line.
  progression::effacer_sur_signal();
  // A handler that was there before gets the signal as the kernel gave it
  // (what raised it, where a fault happened), under its own mask too; what
  // it does is the signal's end. One that returns lets the run go on
  // without the hidden files removed here, whose files are then lost.
  const struct sigaction &avant = avant_nous[signal];
  if (avant.sa_handler == SIG_IGN) {
    return;
  }
  if (avant.sa_handler != SIG_DFL) {
    sigprocmask(SIG_BLOCK, &avant.sa_mask, nullptr);
    if ((avant.sa_flags & SA_SIGINFO) != 0) {
      avant.sa_sigaction(signal, info, contexte);
    } else {
      avant.sa_handler(signal);
    }
    return;
  }
  finir_par(signal);
}

// Six letters or digits for the name of a hidden file, new at each call: a
// sequence (splitmix64) seeded once from the system's random source, or
// from the clock and the process where that source is not available.
void suffixe_aleatoire(char *six) {
  static std::uint64_t etat = [] {
    std::uint64_t graine = 0;
    if (getrandom(&graine, sizeof graine, GRND_NONBLOCK) !=
        static_cast<ssize_t>(sizeof graine)) {
      struct timespec t = {};
      clock_gettime(CLOCK_REALTIME, &t);
      graine = (static_cast<std::uint64_t>(t.tv_sec) << 32) ^
               static_cast<std::uint64_t>(t.tv_nsec) ^
               static_cast<std::uint64_t>(getpid());
    }
    return graine;
  }();
  static constexpr char kSignes[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  etat += 0x9e3779b97f4a7c15;
  std::uint64_t z = etat;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  z ^= z >> 31;
  for (int i = 0; i < 6; i++) {
    six[i] = kSignes[z % (sizeof kSignes - 1)];
    z /= sizeof kSignes - 1;
  }
}

// Follows the symbolic links at `nom` to the name of the file they lead to,
// which need not exist yet. *existe says whether it does, and *st is then
// what stat would say of it: the last name is not a link.
bool resoudre_liens(const char *nom, std::string *cible, struct stat *st,
                    bool *existe) {
  std::string chemin = nom;
  for (int sauts = 0;; sauts++) {
    *existe = lstat(chemin.c_str(), st) == 0;
    if (!*existe || !S_ISLNK(st->st_mode)) {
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

// Makes the hidden file named after `modele` (its last six characters
// "XXXXXX", replaced by a free name's) in a free entry of the table, with
// the permission bits `mode` less the umask. Returns the entry and the open
// descriptor, or -1 with errno set.
int creer_temporaire(const std::string &modele, mode_t mode, int *fd) {
  if (modele.size() >= sizeof temporaires[0].chemin) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const signaux_retenus retenus;
  for (std::size_t i = 0; i < std::size(temporaires); i++) {
    temporaire &t = temporaires[i];
    if (t.actif != 0) {
      continue;
    }
    std::memcpy(t.chemin, modele.c_str(), modele.size() + 1);
    for (int essai = 0; essai < 100; essai++) {
      suffixe_aleatoire(t.chemin + modele.size() - 6);
      *fd = open(t.chemin, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (*fd >= 0) {
        t.actif = 1;
        return static_cast<int>(i);
      }
      if (errno != EEXIST) {
        return -1;
      }
    }
    return -1;  // EEXIST, a hundred times
  }
  errno = EMFILE;
  return -1;
}

// The handler that removes the hidden files, for every signal that ends
// the process and that it was not started to ignore.
void poser_les_gestionnaires() {
  struct sigaction action = {};
  action.sa_sigaction = nettoyer_et_finir;
  // One handler at a time: a second signal waits until the first has
  // cleaned up and ended the process.
  action.sa_mask = ensemble_des_signaux();
  action.sa_flags = SA_SIGINFO;
  // Each handler is put in place and the one before read back in one call,
  // with the signals held so that one the run was started to ignore, and
  // which stays ignored, cannot meet the handler in between.
  const signaux_retenus retenus;
  const std::span<const int> signaux = signaux_qui_finissent();
  for (std::size_t i = 0; i < signaux.size(); i++) {
    installer(signaux[i], action, &actions_precedentes[i]);
    if (actions_precedentes[i].sa_handler == SIG_IGN) {
      sigaction(signaux[i], &actions_precedentes[i], nullptr);
    }
  }
}

// The handlers that poser_les_gestionnaires found, back in place.
void retablir_les_gestionnaires() {
  const std::span<const int> signaux = signaux_qui_finissent();
  for (std::size_t i = 0; i < signaux.size(); i++) {
    if (actions_precedentes[i].sa_handler != SIG_IGN) {
      sigaction(signaux[i], &actions_precedentes[i], nullptr);
    }
  }
}

}  // namespace

gardien_des_caches::gardien_des_caches() { poser_les_gestionnaires(); }

gardien_des_caches::~gardien_des_caches() { retablir_les_gestionnaires(); }

void limite_de_taille_en_erreur() {
  struct sigaction avant;
  sigaction(SIGXFSZ, nullptr, &avant);
  if (avant.sa_handler == SIG_IGN) {
    return;  // writes past the limit already fail with EFBIG
  }
  struct sigaction action = {};
  action.sa_sigaction = nettoyer_et_finir;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  const signaux_retenus retenus;
  installer(SIGXFSZ, action, &avant);
}

void signaler_perte(const std::string &affiche, int erreur) {
  // The export's progress line may stand where the message goes: the
  // message passes it.
  dire("cannot write " + citer(affiche) + ": " +
       std::strerror(erreur != 0 ? erreur : EIO));
}

void signaler_retrait_impossible(const std::string &affiche, int erreur) {
  dire("cannot remove " + citer(affiche) + ": " +
       std::strerror(erreur != 0 ? erreur : EIO));
}

fichier_remplacant::fichier_remplacant(fichier_remplacant &&autre) noexcept
    : flux_(std::exchange(autre.flux_, nullptr)),
      cible_(std::move(autre.cible_)),
      place_(std::exchange(autre.place_, -1)),
      remplace_(autre.remplace_),
      pose_(std::exchange(autre.pose_, false)),
      echange_(autre.echange_),
      retrait_(autre.retrait_) {}

fichier_remplacant::~fichier_remplacant() { abandonner(); }

bool fichier_remplacant::ouvrir(const char *filename) {
  struct stat st;
  bool existe = false;
  if (!resoudre_liens(filename, &cible_, &st, &existe)) {
    return false;
  }
  if (existe && !S_ISREG(st.st_mode)) {
    // A device or a FIFO is not replaced but written to, and fopen refuses
    // a directory with the error a user expects.
    flux_ = std::fopen(cible_.c_str(), "wb");
    return flux_ != nullptr;
  }

  // A new file is made with the bits fopen would give it (the umask
  // applies); one that replaces a file is made private, then given that
  // file's bits.
  int fd = -1;
  place_ =
      creer_temporaire(chemin_modele_cache(cible_), existe ? 0600 : 0666, &fd);
  if (place_ < 0) {
    return false;
  }
  remplace_ = existe;
  if ((existe && fchmod(fd, st.st_mode & 07777) != 0) ||
      (flux_ = fdopen(fd, "wb")) == nullptr) {
    const int erreur = errno;
    close(fd);
    abandonner();
    errno = erreur;
    return false;
  }
  return true;
}

bool fichier_remplacant::preparer_retrait(const char *filename) {
  // The name itself goes, a link included: a link leads out of the
  // directory, and what it leads to is not the run's to remove.
  cible_ = filename;
  retrait_ = true;
  int fd = -1;
  place_ = creer_temporaire(chemin_modele_cache(cible_), 0600, &fd);
  if (place_ < 0) {
    return false;
  }
  close(fd);
  return true;
}

bool fichier_remplacant::fermer() {
  // The close is where a network file system or a delayed write reports
  // that the bytes did not reach the file.
  std::FILE *flux = std::exchange(flux_, nullptr);
  if (flux != nullptr && std::fclose(flux) != 0) {
    abandonner();
    return false;
  }
  return true;
}

bool fichier_remplacant::poser() {
  if (place_ < 0) {
    return true;  // written in place
  }
  const signaux_retenus retenus;
  const char *cache = temporaires[static_cast<std::size_t>(place_)].chemin;
  if (retrait_) {
    // What stands at the name takes the hidden name, over its empty file,
    // and can come back from there until the set is confirmed.
    if (rename(cible_.c_str(), cache) != 0) {
      const bool deja_parti = errno == ENOENT;
      abandonner();
      return deja_parti;
    }
    echange_ = true;
    pose_ = true;
    return true;
  }
  // Over an earlier file the two names are exchanged: the name holds the
  // new file and the hidden name the earlier one, which can go back until
  // the set is confirmed. A plain rename over an existing file would also
  // make some file systems (ext4) write the new content out first, which
  // costs milliseconds for a small file and seconds for a large one; an
  // exchange does not. Either way the name holds the earlier file or the
  // new one at every instant.
  if (remplace_) {
    if (renameat2(AT_FDCWD, cache, AT_FDCWD, cible_.c_str(), RENAME_EXCHANGE) ==
        0) {
      struct stat st;
      if (lstat(cache, &st) == 0 && S_ISDIR(st.st_mode)) {
        // A directory came to the name meanwhile: put it back.
        renameat2(AT_FDCWD, cache, AT_FDCWD, cible_.c_str(), RENAME_EXCHANGE);
        abandonner();
        errno = EISDIR;
        return false;
      }
      echange_ = true;
      pose_ = true;
      return true;
    }
    // Only a file system that cannot exchange names, or an earlier file
    // gone meanwhile, leaves the plain rename below; any other refusal
    // would refuse it too, or, worse, let it through without a way back.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) {
      abandonner();
      return false;
    }
  }
  // Where there was no file, or the file system cannot exchange names, a
  // plain rename puts the new one in place.
  if (rename(cache, cible_.c_str()) != 0) {
    abandonner();
    return false;
  }
  pose_ = true;
  return true;
}

void fichier_remplacant::confirmer() {
  if (!pose_) {
    return;
  }
  const signaux_retenus retenus;
  temporaire &t = temporaires[static_cast<std::size_t>(place_)];
  if (echange_) {
    unlink(t.chemin);  // the earlier file
  }
  t.actif = 0;
  place_ = -1;
  pose_ = false;
}

bool fichier_remplacant::remplacer() {
  if (!poser()) {
    return false;
  }
  confirmer();
  return true;
}

void fichier_remplacant::abandonner() {
  const int erreur = errno;
  if (flux_ != nullptr) {
    std::fclose(std::exchange(flux_, nullptr));
  }
  if (place_ >= 0) {
    const signaux_retenus retenus;
    temporaire &t = temporaires[static_cast<std::size_t>(place_)];
    if (pose_) {
      // The new file goes back under the hidden name, and the earlier one,
      // if it was kept there, back to the name; a file removed with the
      // set comes back to its name.
      if (retrait_) {
        rename(t.chemin, cible_.c_str());
      } else if (echange_) {
        renameat2(AT_FDCWD, t.chemin, AT_FDCWD, cible_.c_str(),
                  RENAME_EXCHANGE);
      } else {
        rename(cible_.c_str(), t.chemin);
      }
      pose_ = false;
    }
    unlink(t.chemin);
    t.actif = 0;
    place_ = -1;
  }
  errno = erreur;
}

bool ecrit_en_place(const char *filename) {
  struct stat st;
  return stat(filename, &st) == 0 &&
         (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

tour_d_ecriture::tour_d_ecriture(const std::string &repertoire,
                                 std::optional<double> attente) {
  // Room for a run's set, so that handing a file over never fails.
  membres_.reserve(std::size(temporaires));
  // The directory was found readable, writable and searchable before the
  // run; one that can no longer be opened cannot take the files either, and
  // each export will say so.
  descripteur_ = open(repertoire.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descripteur_ >= 0 &&
      !prendre_verrou(descripteur_, LOCK_EX, repertoire, attente)) {
    close(descripteur_);
    throw attente_depassee();
  }
  poser_les_gestionnaires();
}

tour_d_ecriture::~tour_d_ecriture() {
  // Files not renamed lose their hidden file; the names keep what they held.
  membres_.clear();
  retablir_les_gestionnaires();
  if (descripteur_ >= 0) {
    close(descripteur_);  // and the lock with it
  }
}

void tour_d_ecriture::joindre(fichier_remplacant fichier,
                              const std::string &affiche, bool ecrit) {
  membres_.push_back({std::move(fichier), affiche, ecrit});
}

void tour_d_ecriture::retirer(const std::string &filename) {
  struct stat st;
  if (lstat(filename.c_str(), &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    return;
  }
  fichier_remplacant fichier;
  const bool pret = fichier.preparer_retrait(filename.c_str());
  if (!pret) {
    signaler_retrait_impossible(filename, errno);
    fichier.abandonner();
  }
  membres_.push_back({std::move(fichier), filename, pret, true});
}

bool tour_d_ecriture::complet() const {
  return std::all_of(membres_.begin(), membres_.end(),
                     [](const membre &m) { return m.ecrit; });
}

std::vector<std::string> tour_d_ecriture::valider() {
  std::vector<std::string> perdus;
  // Nothing allocates between the renames.
  perdus.reserve(membres_.size());
  std::size_t refuse = membres_.size();  // the file whose name refused it
  int erreur = 0;
  if (complet()) {
    // The names change together: no signal lands between two renames, and
    // where one name refuses its file, those already changed go back.
    const signaux_retenus retenus;
    for (std::size_t i = 0; i < membres_.size(); i++) {
      if (!membres_[i].fichier.poser()) {
        refuse = i;
        erreur = errno;
        break;
      }
    }
    if (refuse == membres_.size()) {
      for (auto &m : membres_) {
        m.fichier.confirmer();
      }
    } else {
      for (std::size_t i = refuse; i-- > 0;) {
        membres_[i].fichier.abandonner();
      }
    }
  }
  for (std::size_t i = 0; i < membres_.size(); i++) {
    membre &m = membres_[i];
    m.fichier.abandonner();  // what was not confirmed leaves no hidden file
    if (i == refuse) {
      if (m.retrait) {
        signaler_retrait_impossible(m.affiche, erreur);
      } else {
        signaler_perte(m.affiche, erreur);
      }
      perdus.push_back(m.affiche);
    } else if (!m.ecrit) {
      perdus.push_back(m.affiche);
    }
  }
  return perdus;
}

namespace {

// A file that could not be written: says so, removes its hidden file and,
// with a tour, counts it lost in the set, which then changes no name. Reads
// the reason from errno.
bool perdre(const char *filename, fichier_remplacant sortie,
            tour_d_ecriture *tour) {
  signaler_perte(filename, errno);
  sortie.abandonner();
  if (tour != nullptr) {
    tour->joindre(std::move(sortie), filename, false);
  }
  return false;
}

}  // namespace

bool remplacer_par(const char *filename, tour_d_ecriture *tour,
                   const std::function<bool(std::FILE *)> &ecrire) {
  fichier_remplacant sortie;
  const bool ouvert = sortie.ouvrir(filename);
  int erreur = errno;
  bool ecrit = false;
  if (ouvert) {
    errno = 0;
    try {
      ecrit = ecrire(sortie.flux());
      erreur = errno;
    } catch (const std::bad_alloc &) {
      // Memory for this file's blocks: the file is lost, and the run, which
      // has its results, goes on to say so.
      erreur = ENOMEM;
    }
  }
  return achever(filename, std::move(sortie), ouvert, ecrit, erreur, tour);
}

bool achever(const char *filename, fichier_remplacant sortie, bool ouvert,
             bool ecrit, int erreur, tour_d_ecriture *tour) {
  if (!ouvert || !ecrit) {
    errno = erreur != 0 ? erreur : EIO;
    return perdre(filename, std::move(sortie), tour);
  }
  if (!sortie.fermer() || (tour == nullptr && !sortie.remplacer())) {
    return perdre(filename, std::move(sortie), tour);
  }
  if (tour != nullptr) {
    tour->joindre(std::move(sortie), filename, true);
  }
  return true;
}

}  // namespace regression
