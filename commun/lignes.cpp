#include "lignes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace regression {

sortie_lignes::sortie_lignes() {
  struct stat s = {};
  reguliere_ = fstat(STDOUT_FILENO, &s) == 0 && S_ISREG(s.st_mode);
}

int sortie_lignes::ecrire(std::string_view lignes) {
  // Where the lines start: the file's offset, or its end where every write
  // goes to the end (O_APPEND), since others may have written there too.
  off_t debut = -1;
  if (reguliere_) {
    const int drapeaux = fcntl(STDOUT_FILENO, F_GETFL);
    struct stat s = {};
    if (drapeaux >= 0 && (drapeaux & O_APPEND) != 0) {
      debut = fstat(STDOUT_FILENO, &s) == 0 ? s.st_size : -1;
    } else {
      debut = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    }
  }
  std::size_t ecrits = 0;
  while (ecrits < lignes.size()) {
    const ssize_t n =
        write(STDOUT_FILENO, lignes.data() + ecrits, lignes.size() - ecrits);
    if (n > 0) {
      ecrits += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    const int erreur = n < 0 && errno != 0 ? errno : EIO;
    // A line cut short would break every reader of the file: what was
    // written of the last line goes, so that the file ends with a newline.
    const std::size_t fin = lignes.substr(0, ecrits).rfind('\n');
    const std::size_t entieres = fin == std::string_view::npos ? 0 : fin + 1;
    if (debut >= 0 && entieres < ecrits &&
        ftruncate(STDOUT_FILENO, debut + static_cast<off_t>(entieres)) == 0) {
      coupee_ = true;
      if ((fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND) == 0) {
        lseek(STDOUT_FILENO, debut + static_cast<off_t>(entieres), SEEK_SET);
      }
    }
    return erreur;
  }
  return 0;
}

}  // namespace regression
