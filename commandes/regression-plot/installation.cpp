#include "installation.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "lecture_document.h"

namespace regression {

namespace {

// The directory of the running binary, with every link resolved; "" where
// the system does not say.
std::string dossier_du_programme() {
  std::error_code erreur;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", erreur);
  return erreur ? std::string() : exe.parent_path().string();
}

// The same directory as `dossier`, once links are resolved.
bool meme_dossier(const std::string &a, const char *b) {
  char vrai_a[PATH_MAX], vrai_b[PATH_MAX];
  return realpath(a.c_str(), vrai_a) != nullptr &&
         realpath(b, vrai_b) != nullptr && std::string(vrai_a) == vrai_b;
}

}  // namespace

std::string programme_gnuplot(const char *nom) {
  const std::string ici = dossier_du_programme();
  // The binary the build made, where it made it, reads the sources'
  // programs; any other (installed, or copied) those of its share/.
  const std::string dossier = meme_dossier(ici, REGRESSION_PLOT_BUILD_DIR)
                                  ? std::string(REGRESSION_PLOT_SOURCE_DIR)
                                  : ici + "/../share/regression";
  const std::string chemin = dossier + "/" + nom;
  return lire_le_texte(chemin, chemin);
}

}  // namespace regression
