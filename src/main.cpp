// regression: fits a line by gradient descent to a cloud of points, shuffles
// the cloud into three groups, and sets the fit of each pair of groups
// against the fit of the group left out. Prints a 19-line report and writes
// the cloud and four fits as ".vec" files into the parent directory of the
// working directory, or the directory that --output-dir names.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "equation.h"
#include "group.h"
#include "options.h"
#include "replacement.h"
#include "vector.h"

namespace {

// Exit statuses.
constexpr int kSuccess = 0;
constexpr int kResourceFailure = 1;  // memory, a file or standard output
constexpr int kDiverged = 3;

constexpr int kGroupCount = 3;

// The default cloud: three points at each abscissa from 0 to 9, scattered
// about y = x + 0.5.
constexpr point_t nuage_defaut[] = {
    {0, 0.6}, {0, 1.0}, {0, 0.6}, {1, 1.2},  {1, 1.1}, {1, 1.4},
    {2, 2.0}, {2, 2.6}, {2, 2.3}, {3, 3.1},  {3, 3.8}, {3, 3.7},
    {4, 4.5}, {4, 4.3}, {4, 4.7}, {5, 5.4},  {5, 5.9}, {5, 6.0},
    {6, 6.2}, {6, 6.0}, {6, 7.0}, {7, 7.8},  {7, 7.5}, {7, 7.0},
    {8, 8.4}, {8, 8.6}, {8, 8.0}, {9, 10.0}, {9, 9.3}, {9, 10.0},
};

std::vector<point_t> construire_nuage(bool nombre_donne, int nb_points) {
  if (!nombre_donne) {
    return {std::begin(nuage_defaut), std::end(nuage_defaut)};
  }
  std::vector<point_t> nuage_points(static_cast<std::size_t>(nb_points));
  generate_points(nuage_points.data(), nb_points);
  return nuage_points;
}

int taille(const std::vector<point_t> &points) {
  return static_cast<int>(points.size());
}

// One report line of a group fit: its coefficients, then its squared error
// over its own points, computed between the two halves of the line. The
// error is kept in single precision and returned for the differences: the
// report prints the group errors, and subtracts them, as floats.
float imprimer_ligne_groupe(const char *libelle, vector_t droite,
                            const std::vector<point_t> &points) {
  std::printf("%s%f; %f       ", libelle, droite.x, droite.y);
  const float erreur = static_cast<float>(
      erreur_quadratique(droite.x, droite.y, points.data(), taille(points)));
  std::printf("Erreur quadratique: %f\n", static_cast<double>(erreur));
  return erreur;
}

struct ajustement {
  const char *nom;
  vector_t droite;
};

// A diverged descent leaves its figures in the report and the files, which
// show what it did; standard error says which fits they are.
bool signaler_divergences(const std::vector<ajustement> &ajustements) {
  bool diverge = false;
  for (const auto &a : ajustements) {
    if (!std::isfinite(a.droite.x) || !std::isfinite(a.droite.y)) {
      std::fprintf(stderr,
                   "regression: warning: the fit of %s diverged "
                   "(slope %f, intercept %f)\n",
                   a.nom, a.droite.x, a.droite.y);
      diverge = true;
    }
  }
  return diverge;
}

// Standard output is buffered, so the report may reach the system only at
// the end; a full disk or a closed pipe shows then, and the run must not end
// as a success after losing its report.
bool fermer_sortie() {
  errno = 0;
  bool ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  int error = errno;
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    std::fprintf(stderr, "regression: cannot write the report: %s\n",
                 std::strerror(error != 0 ? error : EIO));
  }
  return ok;
}

int experience(bool nombre_donne, int nb_points,
               const std::string &repertoire) {
  // Cloud.
  const std::vector<point_t> nuage_points =
      construire_nuage(nombre_donne, nb_points);

  // Groups: the shuffle draws after the cloud's draws.
  group_t groups;
  create_group_random(&groups, nuage_points.data(), nb_points, kGroupCount);
  const std::vector<point_t> groupe_0_1 = regroup(&groups, 0, 1);
  const std::vector<point_t> groupe_0_2 = regroup(&groups, 0, 2);
  const std::vector<point_t> groupe_1_2 = regroup(&groups, 1, 2);
  const std::vector<point_t> G0 = peek_group(&groups, 0);
  const std::vector<point_t> G1 = peek_group(&groups, 1);
  const std::vector<point_t> G2 = peek_group(&groups, 2);

  // Fits.
  const vector_t droite_nuage =
      descente_gradient(nuage_points.data(), nb_points);
  const vector_t droite_0_1 =
      descente_gradient(groupe_0_1.data(), taille(groupe_0_1));
  const vector_t droite_0_2 =
      descente_gradient(groupe_0_2.data(), taille(groupe_0_2));
  const vector_t droite_1_2 =
      descente_gradient(groupe_1_2.data(), taille(groupe_1_2));
  const vector_t gradient_G0 = descente_gradient(G0.data(), taille(G0));
  const vector_t gradient_G1 = descente_gradient(G1.data(), taille(G1));
  const vector_t gradient_G2 = descente_gradient(G2.data(), taille(G2));

  // Report. Each error is computed between the two halves of its line, and
  // the whole cloud's is printed as the full double.
  std::puts("----- Calcul des gradients -----");
  std::printf("Gradient nuage complet: %f; %f       ", droite_nuage.x,
              droite_nuage.y);
  std::printf("Erreur quadratique: %f\n",
              erreur_quadratique(droite_nuage.x, droite_nuage.y,
                                 nuage_points.data(), nb_points));

  const float erreur01 =
      imprimer_ligne_groupe("Gradient groupe 0-1:    ", droite_0_1, groupe_0_1);
  const float erreur02 =
      imprimer_ligne_groupe("Gradient groupe 0-2:    ", droite_0_2, groupe_0_2);
  const float erreur12 =
      imprimer_ligne_groupe("Gradient groupe 1-2:    ", droite_1_2, groupe_1_2);
  std::putchar('\n');
  const float erreurG0 =
      imprimer_ligne_groupe("Gradient groupe G0: ", gradient_G0, G0);
  const float erreurG1 =
      imprimer_ligne_groupe("Gradient groupe G1: ", gradient_G1, G1);
  const float erreurG2 =
      imprimer_ligne_groupe("Gradient groupe G2: ", gradient_G2, G2);
  std::putchar('\n');

  // Each group left out against the pair fitted without it.
  std::puts(
      "----- Calcul des différence gradients en fonction des groupes -----");
  std::printf("Différence gradient G2 ET groupe 0-1: %f; %f \n",
              gradient_G2.x - droite_0_1.x, gradient_G2.y - droite_0_1.y);
  std::printf("Différence gradient G1 ET groupe 0-2: %f; %f \n",
              gradient_G1.x - droite_0_2.x, gradient_G1.y - droite_0_2.y);
  std::printf("Différence gradient G0 ET groupe 1-2: %f; %f \n",
              gradient_G0.x - droite_1_2.x, gradient_G0.y - droite_1_2.y);
  std::putchar('\n');

  // Differences of errors, subtracted and made absolute in single precision.
  std::puts("----- Calcul des différence des erreurs quadratique -----");
  std::printf("Différence erreurs quadratique G2 ET groupe 0-1: %f \n",
              static_cast<double>(std::fabs(erreurG2 - erreur01)));
  std::printf("Différence erreurs quadratique G1 ET groupe 0-2: %f \n",
              static_cast<double>(std::fabs(erreurG1 - erreur02)));
  std::printf("Différence erreurs quadratique G0 ET groupe 1-2: %f \n",
              static_cast<double>(std::fabs(erreurG0 - erreur12)));

  const bool diverge = signaler_divergences({
      {"the whole cloud", droite_nuage},
      {"pair 0-1", droite_0_1},
      {"pair 0-2", droite_0_2},
      {"pair 1-2", droite_1_2},
      {"group G0", gradient_G0},
      {"group G1", gradient_G1},
      {"group G2", gradient_G2},
  });

  // Export. A fit becomes a one-point array so that its slope and intercept
  // go through the same constructors as the cloud's coordinates. Every
  // vector is built before the first file is written, so running out of
  // memory here leaves no file half-done.
  const point_t nuage_AB = {droite_nuage.x, droite_nuage.y};
  const point_t nuage_0_1 = {droite_0_1.x, droite_0_1.y};
  const point_t nuage_0_2 = {droite_0_2.x, droite_0_2.y};
  const point_t nuage_1_2 = {droite_1_2.x, droite_1_2.y};
  const struct {
    const char *nom;
    double_vector_ptr vecteur;
  } exports[] = {
      {"points_X.vec", create_vector_x(nuage_points.data(), nb_points)},
      {"points_Y.vec", create_vector_y(nuage_points.data(), nb_points)},
      {"droite_nuage_complet_A.vec", create_vector_x(&nuage_AB, 1)},
      {"droite_nuage_complet_B.vec", create_vector_y(&nuage_AB, 1)},
      {"droite_nuage_0_1_A.vec", create_vector_x(&nuage_0_1, 1)},
      {"droite_nuage_0_1_B.vec", create_vector_y(&nuage_0_1, 1)},
      {"droite_nuage_0_2_A.vec", create_vector_x(&nuage_0_2, 1)},
      {"droite_nuage_0_2_B.vec", create_vector_y(&nuage_0_2, 1)},
      {"droite_nuage_1_2_A.vec", create_vector_x(&nuage_1_2, 1)},
      {"droite_nuage_1_2_B.vec", create_vector_y(&nuage_1_2, 1)},
  };
  // One file that cannot be written costs nothing of the others. Runs that
  // export into the same directory at once take turns, so that the ten
  // files there always come from one run.
  bool exporte = true;
  {
    const tour_d_ecriture tour(repertoire);
    for (const auto &e : exports) {
      exporte = export_vector(chemin_dans(repertoire, e.nom).c_str(),
                              e.vecteur.get()) &&
                exporte;
    }
  }

  // Teardown: every block is owned by a vector or a handle and is released
  // as the run leaves this scope; the group arrays go with groups.
  destroy_group(&groups);

  if (!exporte) {
    return kResourceFailure;
  }
  return diverge ? kDiverged : kSuccess;
}

// With --verbose, what it takes to run this run again, and where its files
// land, named in full.
void decrire_execution(unsigned graine, bool nombre_donne, int nb_points,
                       const std::string &repertoire) {
  std::error_code erreur;
  const std::filesystem::path complet =
      std::filesystem::canonical(repertoire, erreur);
  std::fprintf(stderr, "regression: seed %u, %s %d points, files in %s\n",
               graine, nombre_donne ? "generated" : "the default cloud of",
               nb_points, erreur ? repertoire.c_str() : complet.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  ligne_commande lc;
  if (const auto status = lire_ligne_commande(argc, argv, &lc)) {
    return *status == 0 && !fermer_sortie() ? kResourceFailure : *status;
  }

  // Seed: the clock second, unless one is given, decides every draw.
  const unsigned graine =
      lc.graine ? *lc.graine : static_cast<unsigned>(std::time(nullptr));
  std::srand(graine);

  // Point count, lowered to a multiple of the group count.
  int nb_points = lc.nb_points;
  while (nb_points % kGroupCount != 0) {
    nb_points--;
  }
  if (lc.verbeux) {
    decrire_execution(graine, lc.nombre_donne, nb_points, lc.repertoire);
  }

  int status;
  try {
    status = experience(lc.nombre_donne, nb_points, lc.repertoire);
  } catch (const std::bad_alloc &) {
    // What has been printed of the report is still flushed at exit.
    errno = ENOMEM;
    std::perror("Can't allocate memory");
    return kResourceFailure;
  }
  if (!fermer_sortie()) {
    return kResourceFailure;
  }
  return status;
}
