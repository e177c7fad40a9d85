#include "lecture_jeu.h"

#include <sys/stat.h>

#include <cstdint>

#include "arret.h"
#include "citation.h"
#include "echantillon.h"
#include "fichier_vec.h"
#include "jeu_fichiers.h"

namespace regression {

namespace {

// A file of the set, as messages name it: DIR/NAME.
std::string nomme(const std::string &affiche, const char *nom) {
  return citer(affiche + "/" + nom);
}

// All ten files are there, or the plot says which is not and where
// regression writes them.
void verifier_le_jeu(const std::string &affiche) {
  std::vector<const char *> absents;
  for (const char *nom : kNomsFichiers) {
    struct stat st;
    if (stat(nom, &st) != 0) {
      absents.push_back(nom);
    }
  }
  if (absents.empty()) {
    return;
  }
  const std::string autres =
      absents.size() == 1 ? ""
                          : " nor " + std::to_string(absents.size() - 1) +
                                " more of the ten files";
  echouer(citer(affiche) + " holds no " + absents[0] + autres +
          "; regression writes them into the parent directory of its "
          "working directory, or into the directory given with "
          "--output-dir");
}

// One coordinate of the sample, or the groups, from the file `nom`.
std::uint64_t echantillonner_le_fichier(const std::string &affiche,
                                        const char *nom, std::size_t pas,
                                        std::vector<double> *gardees,
                                        double *bornes) {
  std::string erreur;
  const descripteur fd = ouvrir_vec(nom, &erreur);
  std::uint64_t n = 0;
  if (fd.get() < 0 ||
      !echantillonner(fd.get(), pas, gardees, &n, bornes, &erreur)) {
    echouer(nomme(affiche, nom) + ": " + erreur);
  }
  return n;
}

// The number of components of the file `nom`, checked whole, and, where
// it holds one, that one in *valeur.
std::uint64_t lire_le_fichier(const std::string &affiche, const char *nom,
                              double *valeur) {
  std::string erreur;
  const descripteur fd = ouvrir_vec(nom, &erreur);
  contenu_vec contenu;
  if (fd.get() < 0 || !lire_vec(fd.get(), true, &contenu, &erreur)) {
    echouer(nomme(affiche, nom) + ": " + erreur);
  }
  if (contenu.composantes.size() == 1) {
    *valeur = contenu.composantes[0];
  }
  return contenu.nb_composantes;
}

}  // namespace

jeu_lu lire_le_jeu(const std::string &affiche) {
  verifier_le_jeu(affiche);
  jeu_lu jeu;
  // The step follows from the number of points, which the header of
  // points_X.vec gives before any component is read.
  {
    std::string erreur;
    const descripteur fd = ouvrir_vec(kNomsFichiers[0], &erreur);
    lecteur_vec lecteur;
    if (fd.get() >= 0 && lecteur.commencer(fd.get(), &erreur)) {
      jeu.pas = pas_pour(lecteur.nb_composantes());
    }
  }
  double bornes[2] = {0, 0};
  const std::uint64_t n = echantillonner_le_fichier(affiche, kNomsFichiers[0],
                                                    jeu.pas, &jeu.x, bornes);
  const std::uint64_t n_y = echantillonner_le_fichier(affiche, kNomsFichiers[1],
                                                      jeu.pas, &jeu.y, nullptr);
  if (n_y != n) {
    echouer(nomme(affiche, kNomsFichiers[1]) + ": holds " +
            quantite(n_y, "component") + ", but " + kNomsFichiers[0] +
            " holds " + std::to_string(n));
  }
  jeu.points = static_cast<std::size_t>(n);
  jeu.xmin = bornes[0];
  jeu.xmax = bornes[1];

  // A slope or an intercept is one number; another count is another file.
  for (std::size_t i = 2; i < kNombreFichiers; i++) {
    const std::uint64_t compte =
        lire_le_fichier(affiche, kNomsFichiers[i], &jeu.coefficients[i - 2]);
    if (compte != 1) {
      echouer(nomme(affiche, kNomsFichiers[i]) + ": holds " +
              std::to_string(compte) + " components, not 1");
    }
  }

  // Where the run wrote which group each point is in, one component a
  // point in the cloud's order; no file, no groups.
  struct stat st;
  if (lstat(kFichierGroupes, &st) == 0) {
    const std::uint64_t compte = echantillonner_le_fichier(
        affiche, kFichierGroupes, jeu.pas, &jeu.groupes, nullptr);
    if (compte != n) {
      echouer(nomme(affiche, kFichierGroupes) + ": holds " +
              std::to_string(compte) + " components, where the cloud has " +
              std::to_string(n) + " points");
    }
    jeu.avec_groupes = true;
  }
  return jeu;
}

}  // namespace regression
