#include "ecriture_directe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fichier_vec.h"
#include "parallele.h"
#include "remplacement.h"
#include "vector.h"

namespace regression {

namespace {

// A direct write goes from memory aligned on a page, at an offset and of a
// length that are multiples of it, which covers the logical block of the
// usual devices; a file system that asks for more refuses the write, and
// the file goes through the page cache from there on.
constexpr std::size_t kAlignement = 4096;

// One write a block: long requests for the device, and one block in flight
// a thread, a few megabytes beside a cloud of gigabytes.
constexpr std::size_t kBloc = std::size_t{4} << 20;

struct liberer_aligne {
  void operator()(unsigned char *p) const {
    ::operator delete[](p, std::align_val_t{kAlignement});
  }
};
using tampon_t = std::unique_ptr<unsigned char[], liberer_aligne>;

tampon_t nouveau_tampon(std::size_t taille) {
  return tampon_t(
      new (std::align_val_t{kAlignement}) unsigned char[taille]);  // NOLINT
}

// What a file holds, component by component: one coordinate of each point,
// or, where `groupes` is given, each point's group as a double.
struct composantes_t {
  const point_t *points;
  double point_t::*coordonnee;
  const std::uint8_t *groupes;
};

// Component i.
double composante(const composantes_t &c, std::size_t i) {
  return c.groupes != nullptr ? static_cast<double>(c.groupes[i])
                              : c.points[i].*c.coordonnee;
}

// The bytes of the file, made on demand from its components: the header,
// then each component, in array order.
struct image_t {
  vector_metadata_t entete;
  composantes_t composantes;
  std::size_t taille;  // the header and 8 bytes a component
};

// Bytes debut to fin (excluded) of the file, into `tampon`.
void copier(const image_t &image, std::size_t debut, std::size_t fin,
            unsigned char *tampon) {
  const auto &[entete, composantes, taille] = image;
  std::size_t o = debut;
  if (o < sizeof entete) {
    const auto octets =
        std::bit_cast<std::array<unsigned char, sizeof entete>>(entete);
    const std::size_t n = std::min(sizeof entete, fin) - o;
    std::memcpy(tampon, octets.data() + o, n);
    tampon += n;
    o += n;
  }
  while (o < fin) {
    const std::size_t rang = (o - sizeof entete) / sizeof(double);
    const std::size_t dans = (o - sizeof entete) % sizeof(double);
    if (dans == 0 && fin - o >= sizeof(double)) {
      // Whole components, as many as the block holds; the kind of the
      // components is asked once a block, not once a component.
      const std::size_t entiers = (fin - o) / sizeof(double);
      const auto remplir = [&](auto valeur_de) {
        for (std::size_t j = 0; j < entiers; j++) {
          const double valeur = valeur_de(rang + j);
          std::memcpy(tampon + j * sizeof(double), &valeur, sizeof(double));
        }
      };
      if (composantes.groupes != nullptr) {
        remplir([g = composantes.groupes](std::size_t i) {
          return static_cast<double>(g[i]);
        });
      } else {
        remplir([p = composantes.points, c = composantes.coordonnee](
                    std::size_t i) { return p[i].*c; });
      }
      tampon += entiers * sizeof(double);
      o += entiers * sizeof(double);
    } else {
      // A component cut by the start or the end of the block.
      const auto octets = std::bit_cast<std::array<unsigned char, 8>>(
          composante(composantes, rang));
      const std::size_t n = std::min(sizeof(double) - dans, fin - o);
      std::memcpy(tampon, octets.data() + dans, n);
      tampon += n;
      o += n;
    }
  }
}

// The file's later writes go through the page cache. False if the flag
// cannot be taken off.
bool sans_direct(int fd) {
  const int drapeaux = fcntl(fd, F_GETFL);
  return drapeaux >= 0 && fcntl(fd, F_SETFL, drapeaux & ~O_DIRECT) == 0;
}

// Writes `longueur` bytes at `position` of a regular file (pwrite), or in
// sequence to anything else (write). A direct write that the file system
// refuses (EINVAL), or that stops at a length that is not a whole number of
// pages (a file-size limit, a full device), turns the direct writes off for
// the file, and the rest goes through the page cache, which then says why
// it cannot go on if it cannot. Leaves errno telling why on failure.
bool ecrire_a(int fd, bool regulier, const unsigned char *octets,
              std::size_t longueur, off_t position) {
  // Another thread may have turned the direct writes off between this
  // write's start and its refusal: one more try, through the cache, tells a
  // refused direct write from a real EINVAL.
  bool par_le_cache = false;
  while (longueur > 0) {
    const ssize_t n = regulier ? pwrite(fd, octets, longueur, position)
                               : write(fd, octets, longueur);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EINVAL && !par_le_cache && sans_direct(fd)) {
        par_le_cache = true;
        continue;
      }
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    const auto ecrits = static_cast<std::size_t>(n);
    octets += ecrits;
    longueur -= ecrits;
    position += n;
    if (longueur > 0 && ecrits % kAlignement != 0 && !sans_direct(fd)) {
      return false;
    }
  }
  return true;
}

// Up to `voulus` blocks of kBloc bytes, as many as memory allows: each
// thread that writes fills one, and the bytes are the same on one thread as
// on several. Throws std::bad_alloc where not even one can be had.
std::vector<tampon_t> tampons_jusqu_a(std::size_t voulus) {
  std::vector<tampon_t> tampons;
  tampons.reserve(voulus);
  try {
    while (tampons.size() < voulus) {
      tampons.push_back(nouveau_tampon(kBloc));
    }
  } catch (const std::bad_alloc &) {
    if (tampons.empty()) {
      throw;
    }
  }
  return tampons;
}

// The whole image into the open stream's file, the blocks shared out
// among `taches` threads as each becomes free, until *arret is set.
bool ecrire_image(std::FILE *sortie, const image_t &image, int taches,
                  std::atomic<std::size_t> *ecrites,
                  const std::atomic<bool> *arret) {
  const int fd = fileno(sortie);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    return false;
  }
  // A device or a FIFO is written in sequence, and through the cache.
  const bool regulier = S_ISREG(st.st_mode);
  const int drapeaux = fcntl(fd, F_GETFL);
  const bool direct =
      regulier && drapeaux >= 0 && fcntl(fd, F_SETFL, drapeaux | O_DIRECT) == 0;
  // With direct writes, the bytes after the last whole page go last,
  // through the cache.
  const std::size_t alignee =
      direct ? image.taille / kAlignement * kAlignement : image.taille;
  const std::size_t nb_blocs = (alignee + kBloc - 1) / kBloc;
  // A block in flight a thread: as many threads as blocks can be had.
  const std::vector<tampon_t> tampons = tampons_jusqu_a(
      regulier ? std::clamp<std::size_t>(nb_blocs, 1,
                                         static_cast<std::size_t>(taches))
               : 1);
  const int utiles = static_cast<int>(tampons.size());

  std::atomic<std::size_t> suivant{0};
  std::atomic<int> erreur{0};
  en_parallele(utiles, [&](int tache) {
    unsigned char *const tampon =
        tampons[static_cast<std::size_t>(tache)].get();
    for (std::size_t b = suivant++; b < nb_blocs && erreur == 0;
         b = suivant++) {
      if (arret != nullptr && *arret) {
        erreur = ECANCELED;
        return;
      }
      const std::size_t debut = b * kBloc;
      const std::size_t fin = std::min(alignee, debut + kBloc);
      copier(image, debut, fin, tampon);
      if (!ecrire_a(fd, regulier, tampon, fin - debut,
                    static_cast<off_t>(debut))) {
        erreur = errno != 0 ? errno : EIO;
        return;
      }
      *ecrites += (fin - debut) / sizeof(double);
    }
  });
  if (erreur != 0) {
    errno = erreur;
    return false;
  }
  if (alignee < image.taille) {
    std::array<unsigned char, kAlignement> reste;
    copier(image, alignee, image.taille, reste.data());
    if (!sans_direct(fd) ||
        !ecrire_a(fd, regulier, reste.data(), image.taille - alignee,
                  static_cast<off_t>(alignee))) {
      return false;
    }
  }
  return true;
}

// A file from kSeuilParPages bytes on and under kSeuilEcritureDirecte:
// through the page cache, on the calling thread, kPage bytes at a time
// filled from the components, so that no copy of the whole vector is made
// (at 100 000 points the two copies were 1.6 MB of fresh memory, some 400
// page faults, a tenth of the run).
constexpr std::size_t kSeuilParPages = std::size_t{64} << 10;
constexpr std::size_t kPage = std::size_t{64} << 10;

bool ecrire_par_pages(std::FILE *sortie, const image_t &image,
                      std::atomic<std::size_t> *ecrites) {
  const int fd = fileno(sortie);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    return false;
  }
  const bool regulier = S_ISREG(st.st_mode);
  const std::size_t longueur = std::min(kPage, image.taille);
  const auto tampon = std::make_unique_for_overwrite<unsigned char[]>(longueur);
  for (std::size_t debut = 0; debut < image.taille; debut += longueur) {
    const std::size_t fin = std::min(image.taille, debut + longueur);
    copier(image, debut, fin, tampon.get());
    if (!ecrire_a(fd, regulier, tampon.get(), fin - debut,
                  static_cast<off_t>(debut))) {
      return false;
    }
    *ecrites += (fin - debut) / sizeof(double);
  }
  return true;
}

image_t image_de(const composantes_t &composantes, int N) {
  const auto compte = static_cast<std::uint32_t>(N);
  return {{get_endianness(), sizeof(double), compte},
          composantes,
          sizeof(vector_metadata_t) + sizeof(double) * compte};
}

// The N components as a vector, for a file small enough to go through
// export_vector.
double_vector_ptr vecteur_de(const composantes_t &composantes, int N) {
  if (composantes.groupes == nullptr) {
    return composantes.coordonnee == &point_t::x
               ? create_vector_x(composantes.points, N)
               : create_vector_y(composantes.points, N);
  }
  double_vector_ptr vecteur = init_vector(static_cast<std::uint32_t>(N));
  for (std::uint32_t i = 0; i < vecteur->N; i++) {
    vecteur->components[i] = composante(composantes, i);
  }
  return vecteur;
}

// The file of N components at `filename`, through export_vector where it
// is small, in blocks otherwise; see exporter_coordonnee.
bool exporter(const char *filename, const composantes_t &composantes, int N,
              tour_d_ecriture *tour, int taches,
              std::atomic<std::size_t> *ecrites) {
  const auto compte = static_cast<std::uint32_t>(N);
  const std::size_t avant = *ecrites;
  bool ecrit = false;
  try {
    const image_t image = image_de(composantes, N);
    if (image.taille < kSeuilParPages) {
      const double_vector_ptr vecteur = vecteur_de(composantes, N);
      ecrit = export_vector(filename, vecteur.get(), tour);
    } else if (image.taille < kSeuilEcritureDirecte) {
      ecrit = remplacer_par(filename, tour, [&](std::FILE *sortie) {
        return ecrire_par_pages(sortie, image, ecrites);
      });
    } else {
      ecrit = remplacer_par(filename, tour, [&](std::FILE *sortie) {
        return ecrire_image(sortie, image, std::max(taches, 1), ecrites,
                            nullptr);
      });
    }
  } catch (const std::bad_alloc &) {
    // No memory for the copy of the coordinate, or for the file's own
    // bookkeeping: the file is lost, its hidden file already gone.
    ecrit = achever(filename, {}, false, false, ENOMEM, tour);
  }
  // The progress counts the file whole, written or lost.
  *ecrites = avant + compte;
  return ecrit;
}

}  // namespace

bool en_blocs(int N) { return image_de({}, N).taille >= kSeuilEcritureDirecte; }

bool ecrire_coordonnee(std::FILE *sortie, const point_t *points, int N,
                       double point_t::*coordonnee, int taches,
                       std::atomic<std::size_t> *ecrites,
                       const std::atomic<bool> *arret) {
  return ecrire_image(sortie, image_de({points, coordonnee, nullptr}, N),
                      std::max(taches, 1), ecrites, arret);
}

bool exporter_coordonnee(const char *filename, const point_t *points, int N,
                         double point_t::*coordonnee, tour_d_ecriture *tour,
                         int taches, std::atomic<std::size_t> *ecrites) {
  return exporter(filename, {points, coordonnee, nullptr}, N, tour, taches,
                  ecrites);
}

bool exporter_groupes(const char *filename, const std::uint8_t *groupes, int N,
                      tour_d_ecriture *tour, int taches,
                      std::atomic<std::size_t> *ecrites) {
  return exporter(filename, {nullptr, nullptr, groupes}, N, tour, taches,
                  ecrites);
}

}  // namespace regression
