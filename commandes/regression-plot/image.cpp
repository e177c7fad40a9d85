#include "image.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "arret.h"
#include "citation.h"

namespace regression {

image::image(const std::string &chemin)
    : chemin_(chemin), en_place_(ecrit_en_place(chemin.c_str())) {
  if (en_place_) {
    // A FIFO is opened only once there is a picture for its reader.
    memoire_ = descripteur(memfd_create("regression-plot", MFD_CLOEXEC));
    if (memoire_.get() < 0) {
      echec();
    }
  } else if (!remplacant_.ouvrir(chemin.c_str())) {
    echec();
  }
}

int image::sortie() const {
  return en_place_ ? memoire_.get() : fileno(remplacant_.flux());
}

std::uint64_t image::taille() const {
  struct stat st;
  if (fstat(sortie(), &st) != 0) {
    echec();
  }
  return static_cast<std::uint64_t>(st.st_size);
}

void image::echec() const {
  echouer("cannot write " + citer(chemin_) + ": " + std::strerror(errno));
}

void image::installer() {
  if (!en_place_) {
    // A replaced picture keeps the permission bits it had, which the
    // hidden file was given; a new one has those of any new file.
    if (!remplacant_.fermer() || !remplacant_.remplacer()) {
      echec();
    }
    return;
  }
  if (!remplacant_.ouvrir(chemin_.c_str())) {
    echec();
  }
  char bloc[65536];
  for (off_t fait = 0;;) {
    const ssize_t lus = pread(memoire_.get(), bloc, sizeof bloc, fait);
    if (lus < 0 && errno == EINTR) {
      continue;
    }
    if (lus < 0) {
      echec();
    }
    if (lus == 0) {
      break;
    }
    if (std::fwrite(bloc, 1, static_cast<std::size_t>(lus),
                    remplacant_.flux()) != static_cast<std::size_t>(lus)) {
      echec();
    }
    fait += lus;
  }
  // The device's own refusal (a full disk) comes with the last bytes.
  if (std::fflush(remplacant_.flux()) != 0 || !remplacant_.fermer() ||
      !remplacant_.remplacer()) {
    echec();
  }
}

}  // namespace regression
