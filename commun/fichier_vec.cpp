#include "fichier_vec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "remplacement.h"

namespace regression {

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
ssize_t lire_tout(int fd, void *tampon, std::size_t n) {
  std::size_t lus = 0;
  while (lus < n) {
    const ssize_t r = read(fd, static_cast<char *>(tampon) + lus, n - lus);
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

bool lire_composantes(lecteur_vec *lecteur, bool garder, contenu_vec *contenu,
                      std::string *erreur) {
  // The size the file system gives is only a hint, since the file may change
  // under the reader and some regular files (in /proc) say 0. Where it
  // matches the header the whole vector is set aside at once; otherwise it
  // grows with what is actually read, so that a header announcing 2^32 - 1
  // components in a few bytes costs no more than those bytes.
  std::vector<double> composantes;
  if (garder && lecteur->taille_attendue()) {
    composantes.reserve(lecteur->nb_composantes());
  }
  std::array<double, 8192> bloc;
  while (lecteur->restantes() > 0) {
    const auto voulu = static_cast<std::size_t>(
        std::min<std::uint64_t>(bloc.size(), lecteur->restantes()));
    if (!lecteur->lire(bloc.data(), voulu, erreur)) return false;
    if (garder)
      composantes.insert(composantes.end(), bloc.data(), bloc.data() + voulu);
  }
  if (!lecteur->finir(erreur)) return false;
  contenu->nb_composantes = lecteur->nb_composantes();
  contenu->composantes = std::move(composantes);
  return true;
}

}  // namespace

bool lecteur_vec::commencer(int fd, std::string *erreur) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *erreur = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *erreur = pas_regulier(st.st_mode);
    return false;
  }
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
  fd_ = fd;
  inverse_ = entete.endianness != get_endianness();
  n_ = inverse_ ? __builtin_bswap32(entete.number_of_component)
                : entete.number_of_component;
  // At most 6 + 8 * (2^32 - 1) bytes: no 64-bit sum can wrap.
  attendu_ = sizeof entete + std::uint64_t{8} * n_;
  lus_ = sizeof entete;
  taille_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool lecteur_vec::lire(double *bloc, std::size_t n, std::string *erreur) {
  const std::size_t voulu = 8 * n;
  const ssize_t r = lire_tout(fd_, bloc, voulu);
  if (r < 0) {
    *erreur = std::strerror(errno);
    return false;
  }
  lus_ += static_cast<std::uint64_t>(r);
  if (static_cast<std::size_t>(r) < voulu) {
    *erreur =
        "holds " + quantite(lus_, "byte") + ", but " + prennent(n_, attendu_);
    return false;
  }
  if (inverse_) {
    for (std::size_t k = 0; k < n; k++) {
      std::uint64_t bits;
      std::memcpy(&bits, &bloc[k], 8);
      bits = __builtin_bswap64(bits);
      std::memcpy(&bloc[k], &bits, 8);
    }
  }
  return true;
}

bool lecteur_vec::finir(std::string *erreur) {
  // One byte more tells whether anything follows the components; how much
  // does, only the file's size can say without reading it all.
  char octet;
  const ssize_t apres = lire_tout(std::exchange(fd_, -1), &octet, 1);
  if (apres < 0) {
    *erreur = std::strerror(errno);
    return false;
  }
  if (apres > 0) {
    *erreur = "holds " +
              (taille_ > attendu_ ? quantite(taille_, "byte")
                                  : "more than " + quantite(attendu_, "byte")) +
              ", but " + prennent(n_, attendu_);
    return false;
  }
  return true;
}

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
  try {
    lecteur_vec lecteur;
    return lecteur.commencer(fd, erreur) &&
           lire_composantes(&lecteur, garder, contenu, erreur);
  } catch (const std::bad_alloc &) {
    *erreur = std::strerror(ENOMEM);
    return false;
  }
}

bool export_vector(const char *filename, const double_vector_t *vec,
                   tour_d_ecriture *tour) {
  return remplacer_par(filename, tour, [vec](std::FILE *sortie) {
    const resultat ecrit = ecrire_vecteur(sortie, vec);
    errno = ecrit.erreur();
    return static_cast<bool>(ecrit);
  });
}

}  // namespace regression
