#include "reperes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "citation.h"
#include "messages.h"

namespace regression {

std::string chemin_dans(const std::string &repertoire, const char *nom) {
  if (!repertoire.empty() && repertoire.back() == '/') {
    return repertoire + nom;
  }
  return repertoire + "/" + nom;
}

std::optional<std::string> chemin_absolu(const std::string &repertoire) {
  // realpath rather than std::filesystem::canonical, the same resolution:
  // the latter links the C++ streams and locales into the program, whose
  // start-up then costs a tenth of a millisecond more.
  const std::unique_ptr<char, decltype(&std::free)> complet(
      realpath(repertoire.c_str(), nullptr), &std::free);
  if (complet) {
    return std::string(complet.get());
  }
  // realpath starts a relative name from the working directory's own name,
  // which a removed working directory no longer has, though its ".." still
  // leads to its parent: the system names the directory from a descriptor
  // instead, where it still stands under that name.
  const int erreur = errno;
  const int fd = open(repertoire.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    errno = erreur;
    return std::nullopt;
  }
  char nom[PATH_MAX];
  const std::string lien = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(lien.c_str(), nom, sizeof nom);
  std::string chemin;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof nom) {
    chemin.assign(nom, static_cast<std::size_t>(n));
  }
  // A directory removed since shows as "/a/b (deleted)", a name that leads
  // nowhere, or to another directory.
  struct stat la, ici;
  const bool nomme = chemin.starts_with('/') && fstat(fd, &la) == 0 &&
                     stat(chemin.c_str(), &ici) == 0 &&
                     la.st_dev == ici.st_dev && la.st_ino == ici.st_ino;
  close(fd);
  if (!nomme) {
    errno = erreur;
    return std::nullopt;
  }
  return chemin;
}

std::string chemin_complet(const std::string &repertoire) {
  return chemin_absolu(repertoire).value_or(repertoire);
}

bool verifier_repertoire(const std::string &repertoire,
                         exigence_repertoire exigence) {
  const auto refuser = [&repertoire](int erreur) {
    signaler("cannot write into %s: %s", citer(repertoire).c_str(),
             std::strerror(erreur));
    return false;
  };
  struct stat st;
  if (stat(repertoire.c_str(), &st) != 0) {
    return refuser(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return refuser(ENOTDIR);
  }
  // Asked with the effective ids, which are those that will create the
  // files; EROFS says that the file system is read-only. Reading is asked
  // too: the directory is opened to hold the lock that keeps runs into it
  // apart.
  if (exigence == exigence_repertoire::accessible &&
      faccessat(AT_FDCWD, repertoire.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) !=
          0) {
    return refuser(errno);
  }
  return true;
}

}  // namespace regression
