/*
 * Builds directory names as text, so symbolic links stay in them, and keeps such a name only if
 * stat finds it to be the process's current directory; getcwd answers otherwise. Call
 * repertoire_courant before entrer_dans, whose chdir changes what "." means for the whole process.
 */
#include "repertoire.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "arret.h"
#include "citation.h"

namespace regression {

namespace {

// Whether `chemin` names the working directory.
bool est_ici(const std::string &chemin) {
  struct stat a, b;
  // Equal device and inode numbers mean one directory, whatever links the two names pass through.
  return !chemin.empty() && chemin[0] == '/' && stat(chemin.c_str(), &a) == 0 &&
         stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string getcwd_ou_rien() {
  char ici[PATH_MAX];
  return getcwd(ici, sizeof ici) != nullptr ? std::string(ici) : "";
}

// `chemin` with "." and ".." taken away and no "/" at its end, but "/".
std::string normal(const std::string &chemin) {
  // Works on the text alone: "/a/b/../c/" becomes "/a/c/", then the loop drops the last slash.
  std::string n = std::filesystem::path(chemin).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') {
    n.pop_back();
  }
  return n;
}

}  // namespace

std::string repertoire_courant() {
  const char *pwd = std::getenv("PWD");
  if (pwd != nullptr && est_ici(pwd)) {
    return pwd;
  }
  return getcwd_ou_rien();
}

std::string depuis(const std::string &ici, const std::string &nom) {
  if (nom.empty() || nom[0] == '/') {
    return nom;
  }
  return (ici.size() > 1 && ici.back() == '/') || ici == "/" ? ici + nom
                                                             : ici + "/" + nom;
}

std::string entrer_dans(const std::string &ici, const std::string &repertoire) {
  struct stat st;
  if (stat(repertoire.c_str(), &st) != 0) {
    echouer("cannot read the run in " + citer(repertoire) +
            ": No such file or directory");
  }
  if (!S_ISDIR(st.st_mode)) {
    echouer("cannot read the run in " + citer(repertoire) +
            ": Not a directory");
  }
  if (chdir(repertoire.c_str()) != 0) {
    echouer("cannot read the run in " + citer(repertoire) + ": " +
            std::strerror(errno));
  }
  // Checked only after chdir, since est_ici compares with ".": where `repertoire` is "lien/.." and
  // lien a symbolic link, the text may name another directory than the one entered.
  const std::string logique = normal(depuis(ici, repertoire));
  return est_ici(logique) ? logique : getcwd_ou_rien();
}

}  // namespace regression
