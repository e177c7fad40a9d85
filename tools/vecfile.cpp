#include "vecfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "vector.h"

descripteur::~descripteur() {
  if (fd_ >= 0) close(fd_);
}

descripteur::descripteur(descripteur &&autre) noexcept
    : fd_(std::exchange(autre.fd_, -1)) {}

descripteur &descripteur::operator=(descripteur &&autre) noexcept {
  if (this != &autre) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(autre.fd_, -1);
  }
  return *this;
}

std::string quantite(std::uint64_t n, const char *nom) {
  return std::to_string(n) + " " + nom + (n == 1 ? "" : "s");
}

namespace {

// What a name holds when it is not a regular file, as the message says it.
std::string pas_regulier(mode_t mode) {
  const char *genre = "something";
  if (S_ISDIR(mode)) {
    genre = "a directory";
  } else if (S_ISCHR(mode)) {
    genre = "a character device";
  } else if (S_ISBLK(mode)) {
    genre = "a block device";
  } else if (S_ISFIFO(mode)) {
    genre = "a FIFO";
  } else if (S_ISSOCK(mode)) {
    genre = "a socket";
  }
  return std::string(genre) + ", not a regular file";
}

// Reads n bytes, fewer only where the file ends. Returns the count, or -1
// with errno set.
ssize_t lire_tout(int fd, char *tampon, std::size_t n) {
  std::size_t lus = 0;
  while (lus < n) {
    const ssize_t r = read(fd, tampon + lus, n - lus);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    lus += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(lus);
}

// "2 components take 22", "1 component takes 14".
std::string prennent(std::uint32_t n, std::uint64_t octets) {
  return quantite(n, "component") + (n == 1 ? " takes " : " take ") +
         std::to_string(octets);
}

bool lire_composantes(int fd, const struct stat &st, bool garder,
                      contenu_vec *contenu, std::string *erreur) {
  vector_metadata_t entete;
  char octets_entete[sizeof entete];
  const ssize_t lu = lire_tout(fd, octets_entete, sizeof octets_entete);
  if (lu < 0) {
    *erreur = std::strerror(errno);
    return false;
  }
  if (static_cast<std::size_t>(lu) < sizeof entete) {
    *erreur = "shorter than its " + std::to_string(sizeof entete) +
              "-byte header (" +
              quantite(static_cast<std::uint64_t>(lu), "byte") + ")";
    return false;
  }
  std::memcpy(&entete, octets_entete, sizeof entete);
  if (entete.endianness > 1) {
    *erreur = "byte-order flag is " + std::to_string(entete.endianness) +
              ", not 0 or 1";
    return false;
  }
  if (entete.size_of_a_component != sizeof(double)) {
    *erreur = "component size is " +
              std::to_string(entete.size_of_a_component) + ", not 8";
    return false;
  }
  const bool inverse = entete.endianness != get_endianness();
  const std::uint32_t n = inverse
                              ? __builtin_bswap32(entete.number_of_component)
                              : entete.number_of_component;
  // At most 6 + 8 * (2^32 - 1) bytes: no 64-bit sum can wrap.
  const std::uint64_t attendu = sizeof entete + std::uint64_t{8} * n;

  // The size the file system gives is only a hint, since the file may change
  // under the reader and some regular files (in /proc) say 0. Where it
  // matches the header the whole vector is set aside at once; otherwise it
  // grows with what is actually read, so that a header announcing 2^32 - 1
  // components in a few bytes costs no more than those bytes.
  std::vector<double> composantes;
  if (garder && static_cast<std::uint64_t>(st.st_size) == attendu) {
    composantes.reserve(n);
  }
  // A multiple of 8, so that every full block holds whole components.
  char tampon[1 << 16];
  std::uint64_t lus = sizeof entete;
  while (lus < attendu) {
    const auto voulu = static_cast<std::size_t>(
        std::min<std::uint64_t>(sizeof tampon, attendu - lus));
    const ssize_t r = lire_tout(fd, tampon, voulu);
    if (r < 0) {
      *erreur = std::strerror(errno);
      return false;
    }
    lus += static_cast<std::uint64_t>(r);
    if (static_cast<std::size_t>(r) < voulu) {
      *erreur =
          "holds " + quantite(lus, "byte") + ", but " + prennent(n, attendu);
      return false;
    }
    if (garder) {
      const std::size_t debut = composantes.size();
      composantes.resize(debut + voulu / 8);
      for (std::size_t k = 0; k < voulu / 8; k++) {
        std::uint64_t bits;
        std::memcpy(&bits, tampon + 8 * k, 8);
        if (inverse) bits = __builtin_bswap64(bits);
        std::memcpy(&composantes[debut + k], &bits, 8);
      }
    }
  }
  // One byte more tells whether anything follows the components; how much
  // does, only the file's size can say without reading it all.
  const ssize_t apres = lire_tout(fd, tampon, 1);
  if (apres < 0) {
    *erreur = std::strerror(errno);
    return false;
  }
  if (apres > 0) {
    const auto taille = static_cast<std::uint64_t>(st.st_size);
    *erreur = "holds " +
              (taille > attendu ? quantite(taille, "byte")
                                : "more than " + quantite(attendu, "byte")) +
              ", but " + prennent(n, attendu);
    return false;
  }
  contenu->nb_composantes = n;
  contenu->composantes = std::move(composantes);
  return true;
}

}  // namespace

descripteur ouvrir_vec(const char *chemin, std::string *erreur) {
  struct stat st;
  if (stat(chemin, &st) != 0) {
    *erreur = std::strerror(errno);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    *erreur = pas_regulier(st.st_mode);
    return {};
  }
  // Should the name be replaced by a FIFO after the stat, O_NONBLOCK keeps
  // the open from waiting for a writer, and lire_vec refuses what it opened;
  // on a regular file it changes nothing.
  descripteur fd(open(chemin, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) *erreur = std::strerror(errno);
  return fd;
}

bool lire_vec(int fd, bool garder, contenu_vec *contenu, std::string *erreur) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *erreur = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *erreur = pas_regulier(st.st_mode);
    return false;
  }
  try {
    return lire_composantes(fd, st, garder, contenu, erreur);
  } catch (const std::bad_alloc &) {
    *erreur = std::strerror(ENOMEM);
    return false;
  }
}
