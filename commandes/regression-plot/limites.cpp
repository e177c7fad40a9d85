#include "limites.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "arret.h"

namespace regression {

namespace {

// Measured, with room to spare: beside the standard three, the plot holds
// five descriptors at once at most, while gnuplot draws: the picture (its
// hidden file, or an unnamed one for a name written in place), and both
// ends of two pipes, gnuplot's input and its messages, until gnuplot has
// its own. The lock and the files of the run, read one or two at a time,
// are all closed by then.
constexpr int kBesoinDescripteurs = 5;

// The plot's own allocations past its start (the sample of a large cloud,
// its numbers as text, a document's parse), and the stack of the child
// that becomes gnuplot.
constexpr long kBesoinMemoire = 8192;  // kB

// How many descriptors the plot may still open, up to `besoin`: each probe
// is the lowest free, as the plot's own descriptors will be.
int descripteurs_libres(int besoin) {
  int ouverts[kBesoinDescripteurs];
  int libres = 0;
  while (libres < besoin) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      break;
    }
    ouverts[libres++] = fd;
  }
  for (int i = 0; i < libres; i++) {
    close(ouverts[i]);
  }
  return libres;
}

// The address space the plot has mapped, in kB, from /proc; -1 where it
// does not say.
long memoire_occupee() {
  std::FILE *status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) {
    return -1;
  }
  long occupee = -1;
  char ligne[256];
  while (std::fgets(ligne, sizeof ligne, status) != nullptr) {
    if (std::strncmp(ligne, "VmSize:", 7) == 0) {
      occupee = std::strtol(ligne + 7, nullptr, 10);
    }
  }
  std::fclose(status);
  return occupee;
}

}  // namespace

std::optional<std::uint64_t> limite_de_taille_des_fichiers() {
  struct rlimit limite = {};
  if (getrlimit(RLIMIT_FSIZE, &limite) != 0 ||
      limite.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(limite.rlim_cur);
}

void verifier_les_limites() {
  const int libres = descripteurs_libres(kBesoinDescripteurs);
  if (libres < kBesoinDescripteurs) {
    echouer("too few file descriptors: " +
            (libres == 0 ? std::string("none") : std::to_string(libres)) +
            " free, the plot needs " + std::to_string(kBesoinDescripteurs) +
            " (ulimit -n)");
  }
  // The picture passes through a file, whatever its name holds.
  const auto taille = limite_de_taille_des_fichiers();
  if (taille && *taille < 4096) {
    echouer("too small a file-size limit: " + std::to_string(*taille) +
            " bytes, where the picture alone takes several thousand "
            "(ulimit -f)");
  }
  struct rlimit memoire = {};
  if (getrlimit(RLIMIT_AS, &memoire) == 0 &&
      memoire.rlim_cur != RLIM_INFINITY) {
    const long limite = static_cast<long>(memoire.rlim_cur / 1024);
    const long occupee = memoire_occupee();
    if (occupee >= 0 && limite - occupee < kBesoinMemoire) {
      echouer("too little memory: " + std::to_string(limite - occupee) +
              " kB of address space free under 'ulimit -v " +
              std::to_string(limite) + "', the plot needs " +
              std::to_string(kBesoinMemoire) + " kB");
    }
  }
}

}  // namespace regression
