#include "noms_caches.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace regression {

namespace {

constexpr std::string_view kSuffixe = "XXXXXX";

// The limit on one name in the directory, or the usual one where the
// file system does not say.
std::size_t longueur_max(long limite) {
  return limite > 0 ? static_cast<std::size_t>(limite) : NAME_MAX;
}

bool lettre_ou_chiffre(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

}  // namespace

std::string modele_cache(std::string_view nom, std::size_t longueur_max) {
  // ".", the name, ".", six characters: 8 bytes more than the name.
  constexpr std::size_t kAjout = 2 + kSuffixe.size();
  std::size_t garde = nom.size();
  if (garde + kAjout > longueur_max) {
    garde = garde > kAjout ? garde - kAjout : 0;
  }
  std::string modele = ".";
  modele += nom.substr(0, garde);
  modele += '.';
  modele += kSuffixe;
  return modele;
}

std::string chemin_modele_cache(const std::string &chemin) {
  const auto barre = chemin.rfind('/');
  const std::size_t debut = barre == std::string::npos ? 0 : barre + 1;
  const std::string repertoire =
      debut == 0 ? std::string(".") : chemin.substr(0, debut);
  // A set of files goes into one directory: its file system is asked once
  // (pathconf, with no descriptor, works under a descriptor limit too), and
  // again only for another directory.
  thread_local std::string dernier_repertoire;
  thread_local std::size_t sa_limite = 0;
  if (sa_limite == 0 || repertoire != dernier_repertoire) {
    sa_limite = longueur_max(pathconf(repertoire.c_str(), _PC_NAME_MAX));
    dernier_repertoire = repertoire;
  }
  return chemin.substr(0, debut) +
         modele_cache(std::string_view(chemin).substr(debut), sa_limite);
}

bool est_nom_cache(std::string_view entree, std::string_view modele) {
  if (entree.size() != modele.size() || !modele.ends_with(kSuffixe)) {
    return false;
  }
  const std::size_t fixe = modele.size() - kSuffixe.size();
  return entree.substr(0, fixe) == modele.substr(0, fixe) &&
         std::all_of(entree.begin() + static_cast<std::ptrdiff_t>(fixe),
                     entree.end(), lettre_ou_chiffre);
}

void retirer_restes(const std::string &repertoire,
                    std::span<const char *const> noms) {
  DIR *flux = opendir(repertoire.c_str());
  if (flux == nullptr) {
    return;
  }
  const int fd = dirfd(flux);
  const std::size_t limite = longueur_max(fpathconf(fd, _PC_NAME_MAX));
  std::vector<std::string> modeles;
  modeles.reserve(noms.size());
  for (const char *nom : noms) {
    modeles.push_back(modele_cache(nom, limite));
  }
  while (const dirent *entree = readdir(flux)) {
    const std::string_view nom = entree->d_name;
    const bool cache = std::any_of(
        modeles.begin(), modeles.end(),
        [&](const std::string &m) { return est_nom_cache(nom, m); });
    struct stat st;
    if (cache && fstatat(fd, entree->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      unlinkat(fd, entree->d_name, 0);
    }
  }
  closedir(flux);
}

}  // namespace regression
