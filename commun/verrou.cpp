#include "verrou.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include "citation.h"
#include "messages.h"

namespace regression {

namespace {

// A lock that comes within this long is taken without a word: another run
// exporting a small set holds it for milliseconds.
constexpr double kAvantDeLeDire = 1.0;

// Between two tries while the wait has a limit or is not said yet: short
// at first, so that a lock let go soon is taken soon, then a few tries a
// second at most, so that a long wait costs nothing.
constexpr double kPremierePause = 0.001;
constexpr double kPlusLonguePause = 0.05;

double maintenant() {
  struct timespec t = {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void dormir(double secondes) {
  struct timespec t = {};
  t.tv_sec = static_cast<time_t>(secondes);
  t.tv_nsec =
      static_cast<long>((secondes - static_cast<double>(t.tv_sec)) * 1e9);
  nanosleep(&t, nullptr);  // a signal cuts it short: the loop tries again
}

// "held by process 1234", "held by processes 1234, 5678", or, where the
// system does not say, "held by another process".
std::string tenu_par(int fd) {
  const std::vector<long> pids = detenteurs_du_verrou(fd);
  if (pids.empty()) {
    return "held by another process";
  }
  std::string texte =
      pids.size() == 1 ? "held by process " : "held by processes ";
  for (std::size_t i = 0; i < pids.size(); i++) {
    texte += (i > 0 ? ", " : "") + std::to_string(pids[i]);
  }
  return texte;
}

void dire_l_attente(const char *quoi, const std::string &repertoire, int fd,
                    dire_attente dire) {
  if (dire != nullptr) {
    dire(quoi, tenu_par(fd));
    return;
  }
  signaler("%s the lock on %s, %s", quoi, citer(repertoire).c_str(),
           tenu_par(fd).c_str());
}

// The words of a line of /proc/locks, split at blanks.
std::vector<std::string_view> mots_de(std::string_view ligne) {
  std::vector<std::string_view> mots;
  for (;;) {
    const auto debut = ligne.find_first_not_of(" \t\n");
    if (debut == std::string_view::npos) {
      return mots;
    }
    ligne.remove_prefix(debut);
    const auto fin = std::min(ligne.find_first_of(" \t\n"), ligne.size());
    mots.push_back(ligne.substr(0, fin));
    ligne.remove_prefix(fin);
  }
}

}  // namespace

std::vector<long> detenteurs_du_verrou(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    return {};
  }
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> locks(
      std::fopen("/proc/locks", "re"), &std::fclose);
  if (!locks) {
    return {};
  }
  // A holder's line reads
  //   1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953236 0 EOF
  // (a waiter's "1: -> FLOCK ..."): the process that took the lock, then
  // the file as its device's major and minor numbers in hex and its inode
  // in decimal, which is how the kernel prints them.
  char cle[64];
  std::snprintf(cle, sizeof cle, "%02x:%02x:%llu", major(st.st_dev),
                minor(st.st_dev), static_cast<unsigned long long>(st.st_ino));
  std::vector<long> pids;
  char ligne[512];
  while (std::fgets(ligne, sizeof ligne, locks.get()) != nullptr) {
    const std::vector<std::string_view> mots = mots_de(ligne);
    if (mots.size() < 6 || mots[1] != "FLOCK" || mots[5] != cle) {
      continue;
    }
    long pid = 0;
    const auto [fin, erreur] =
        std::from_chars(mots[4].data(), mots[4].data() + mots[4].size(), pid);
    // A process outside this one's pid namespace shows as 0 or -1. A
    // process that took the lock and has ended since (flock(1), run by a
    // shell that keeps the descriptor) no longer tells anything.
    if (erreur == std::errc() && fin == mots[4].data() + mots[4].size() &&
        pid > 0 && pid != getpid() &&
        (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) &&
        std::find(pids.begin(), pids.end(), pid) == pids.end()) {
      pids.push_back(pid);
    }
  }
  return pids;
}

bool prendre_verrou(int fd, int operation, const std::string &repertoire,
                    std::optional<double> attente, dire_attente dire) {
  const double debut = maintenant();
  double pause = kPremierePause;
  bool dit = false;
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) {
      return true;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return true;
    }
    const double ecoule = maintenant() - debut;
    if (attente && ecoule >= *attente) {
      dire_l_attente("gave up waiting for", repertoire, fd, dire);
      return false;
    }
    if (!dit && ecoule >= kAvantDeLeDire) {
      dire_l_attente("waiting for", repertoire, fd, dire);
      dit = true;
      if (!attente) {
        // Said once; the kernel now hands the lock over the moment it is
        // let go.
        while (flock(fd, operation) != 0 && errno == EINTR) {
        }
        return true;
      }
    }
    // Never past the next moment that matters: the second at which the
    // wait is said, or the limit.
    double prochain = dit ? *attente : kAvantDeLeDire;
    if (attente) {
      prochain = std::min(prochain, *attente);
    }
    dormir(std::max(0.0, std::min(pause, prochain - ecoule)));
    pause = std::min(2 * pause, kPlusLonguePause);
  }
}

}  // namespace regression
