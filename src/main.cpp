// regression: fits a line by gradient descent to a cloud of points, shuffles
// the cloud into three groups, and sets the fit of each pair of groups
// against the fit of the group left out. Prints a 19-line report and writes
// the cloud and four fits as ".vec" files into the parent directory of the
// working directory, or the directory that --output-dir names.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "citation.h"
#include "equation.h"
#include "group.h"
#include "options.h"
#include "progress.h"
#include "replacement.h"
#include "vector.h"

namespace {

// Exit statuses.
constexpr int kSuccess = 0;
constexpr int kResourceFailure = 1;  // memory, a file or standard output
constexpr int kDiverged = 3;

constexpr int kGroupCount = 3;

// Work that can run beside the rest runs on a thread of its own; where no
// thread can be started (a tight address-space limit), it runs when its
// result is asked for.
constexpr auto kLancement = std::launch::async | std::launch::deferred;

// The default cloud: three points at each abscissa from 0 to 9, scattered
// about y = x + 0.5.
constexpr point_t nuage_defaut[] = {
    {0, 0.6}, {0, 1.0}, {0, 0.6}, {1, 1.2},  {1, 1.1}, {1, 1.4},
    {2, 2.0}, {2, 2.6}, {2, 2.3}, {3, 3.1},  {3, 3.8}, {3, 3.7},
    {4, 4.5}, {4, 4.3}, {4, 4.7}, {5, 5.4},  {5, 5.9}, {5, 6.0},
    {6, 6.2}, {6, 6.0}, {6, 7.0}, {7, 7.8},  {7, 7.5}, {7, 7.0},
    {8, 8.4}, {8, 8.6}, {8, 8.0}, {9, 10.0}, {9, 9.3}, {9, 10.0},
};

// The cloud. Every point is written once, by the generator or from the
// default table, so its array is not zeroed first.
std::unique_ptr<point_t[]> construire_nuage(bool nombre_donne, int nb_points,
                                            std::atomic<std::size_t> *faits) {
  auto nuage_points = std::make_unique_for_overwrite<point_t[]>(
      static_cast<std::size_t>(nb_points));
  if (nombre_donne) {
    generate_points(nuage_points.get(), nb_points, faits);
  } else {
    std::copy(std::begin(nuage_defaut), std::end(nuage_defaut),
              nuage_points.get());
  }
  return nuage_points;
}

// A fitted line with its squared error over the points it was fitted on.
struct droite_erreur {
  vector_t droite;
  double erreur;
};

// The fit of a point array, the whole cloud or a single group, and its
// squared error over the same points.
droite_erreur ajuster(const point_t *points, int nb_points) {
  const vector_t droite = descente_gradient(points, nb_points);
  return {droite, erreur_quadratique(droite.x, droite.y, points, nb_points)};
}

// The fit of groups a and b one after the other, as over the two joined:
// the sums, and then the squared error, run over group a and go on over
// group b, operation for operation as over a joined copy, which is never
// made.
droite_erreur ajuster_paire(const group_t &groups, int a, int b) {
  const int n = groups.n_points_in_group;
  const point_t *groupe_a = groups.points[static_cast<std::size_t>(a)].data();
  const point_t *groupe_b = groups.points[static_cast<std::size_t>(b)].data();
  const sommes_t sommes = cumuler_sommes(
      cumuler_sommes({0.0, 0.0, 0.0, 0.0}, groupe_a, n), groupe_b, n);
  const vector_t droite = descente_sommes(sommes, 2 * n);
  return {droite,
          cumuler_erreur(droite.x, droite.y, groupe_b, n,
                         erreur_quadratique(droite.x, droite.y, groupe_a, n))};
}

droite_erreur ajuster_groupe(const group_t &groups, int g) {
  return ajuster(groups.points[static_cast<std::size_t>(g)].data(),
                 groups.n_points_in_group);
}

// One report line of a group fit: its coefficients, then its squared error
// over its own points. The error is kept in single precision and returned
// for the differences: the report prints the group errors, and subtracts
// them, as floats.
float imprimer_ligne_groupe(const char *libelle, const droite_erreur &fit) {
  std::printf("%s%f; %f       ", libelle, fit.droite.x, fit.droite.y);
  const auto erreur = static_cast<float>(fit.erreur);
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

// Standard output is buffered, so the report (or the help) may reach the
// system only at the end; a full disk or a closed pipe shows then, and the
// run must not end as a success after losing what it printed.
bool fermer_sortie(const char *quoi) {
  errno = 0;
  bool ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  int error = errno;
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    std::fprintf(stderr, "regression: cannot write %s: %s\n", quoi,
                 std::strerror(error != 0 ? error : EIO));
  }
  return ok;
}

int experience(bool nombre_donne, int nb_points,
               const std::string &repertoire) {
  // A long run says on a terminal how far it has got, up to the report.
  progression suivi;
  std::atomic<std::size_t> points_tires{0};
  std::atomic<std::size_t> places_tirees{0};
  const auto total = static_cast<std::size_t>(nb_points);

  // Cloud.
  suivi.suivre("drawing the cloud", &points_tires, total);
  const std::unique_ptr<point_t[]> nuage_points =
      construire_nuage(nombre_donne, nb_points, &points_tires);

  // The whole-cloud fit needs nothing of the shuffle, so it runs beside it.
  auto nuage = std::async(kLancement, ajuster, nuage_points.get(), nb_points);

  // Groups: the shuffle draws after the cloud's draws.
  group_t groups;
  suivi.suivre("shuffling the cloud into three groups", &places_tirees, total,
               part_des_tirages);
  create_group_random(&groups, nuage_points.get(), nb_points, kGroupCount,
                      &places_tirees);
  suivi.suivre("fitting the lines");

  // Fits of the pairs and of the single groups, each on its own thread:
  // every fit and error is a pure function of its points, so the figures do
  // not depend on which finishes first.
  const auto paire = [&groups](int a, int b) {
    return std::async(kLancement, ajuster_paire, std::cref(groups), a, b);
  };
  const auto seul = [&groups](int g) {
    return std::async(kLancement, ajuster_groupe, std::cref(groups), g);
  };
  auto fit_0_1 = paire(0, 1), fit_0_2 = paire(0, 2), fit_1_2 = paire(1, 2);
  auto fit_G0 = seul(0), fit_G1 = seul(1), fit_G2 = seul(2);
  const droite_erreur nuage_fit = nuage.get();
  const droite_erreur groupe_0_1 = fit_0_1.get();
  const droite_erreur groupe_0_2 = fit_0_2.get();
  const droite_erreur groupe_1_2 = fit_1_2.get();
  const droite_erreur G0 = fit_G0.get();
  const droite_erreur G1 = fit_G1.get();
  const droite_erreur G2 = fit_G2.get();
  const vector_t droite_nuage = nuage_fit.droite;
  const vector_t droite_0_1 = groupe_0_1.droite;
  const vector_t droite_0_2 = groupe_0_2.droite;
  const vector_t droite_1_2 = groupe_1_2.droite;
  const vector_t gradient_G0 = G0.droite;
  const vector_t gradient_G1 = G1.droite;
  const vector_t gradient_G2 = G2.droite;

  suivi.terminer();

  // Report. The whole cloud's error is printed as the full double.
  std::puts("----- Calcul des gradients -----");
  std::printf("Gradient nuage complet: %f; %f       ", droite_nuage.x,
              droite_nuage.y);
  std::printf("Erreur quadratique: %f\n", nuage_fit.erreur);

  const float erreur01 =
      imprimer_ligne_groupe("Gradient groupe 0-1:    ", groupe_0_1);
  const float erreur02 =
      imprimer_ligne_groupe("Gradient groupe 0-2:    ", groupe_0_2);
  const float erreur12 =
      imprimer_ligne_groupe("Gradient groupe 1-2:    ", groupe_1_2);
  std::putchar('\n');
  const float erreurG0 = imprimer_ligne_groupe("Gradient groupe G0: ", G0);
  const float erreurG1 = imprimer_ligne_groupe("Gradient groupe G1: ", G1);
  const float erreurG2 = imprimer_ligne_groupe("Gradient groupe G2: ", G2);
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
  // go through the same constructors as the cloud's coordinates. Each vector
  // is built, written and released in turn, so that the export holds one
  // coordinate of the cloud at a time beside it; the first, the largest,
  // is built before any file is written.
  const point_t nuage_AB = {droite_nuage.x, droite_nuage.y};
  const point_t nuage_0_1 = {droite_0_1.x, droite_0_1.y};
  const point_t nuage_0_2 = {droite_0_2.x, droite_0_2.y};
  const point_t nuage_1_2 = {droite_1_2.x, droite_1_2.y};
  const struct {
    const char *nom;
    double_vector_ptr (*construire)(const point_t *, int);
    const point_t *points;
    int nombre;
  } exports[] = {
      {"points_X.vec", create_vector_x, nuage_points.get(), nb_points},
      {"points_Y.vec", create_vector_y, nuage_points.get(), nb_points},
      {"droite_nuage_complet_A.vec", create_vector_x, &nuage_AB, 1},
      {"droite_nuage_complet_B.vec", create_vector_y, &nuage_AB, 1},
      {"droite_nuage_0_1_A.vec", create_vector_x, &nuage_0_1, 1},
      {"droite_nuage_0_1_B.vec", create_vector_y, &nuage_0_1, 1},
      {"droite_nuage_0_2_A.vec", create_vector_x, &nuage_0_2, 1},
      {"droite_nuage_0_2_B.vec", create_vector_y, &nuage_0_2, 1},
      {"droite_nuage_1_2_A.vec", create_vector_x, &nuage_1_2, 1},
      {"droite_nuage_1_2_B.vec", create_vector_y, &nuage_1_2, 1},
  };
  // One file that cannot be written costs nothing of the others. The ten
  // names change together once every file is written, and runs that export
  // into the same directory at once take turns, so that the ten files there
  // always come from one run.
  bool exporte = true;
  {
    tour_d_ecriture tour(repertoire);
    for (const auto &e : exports) {
      const double_vector_ptr vecteur = e.construire(e.points, e.nombre);
      exporte = export_vector(chemin_dans(repertoire, e.nom).c_str(),
                              vecteur.get(), &tour) &&
                exporte;
    }
    exporte = tour.valider() && exporte;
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
               nb_points,
               citer(erreur ? repertoire : complet.string()).c_str());
}

}  // namespace

int main(int argc, char **argv) {
  ligne_commande lc;
  if (const auto status = lire_ligne_commande(argc, argv, &lc)) {
    return *status == 0 && !fermer_sortie("to standard output")
               ? kResourceFailure
               : *status;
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
  if (!fermer_sortie("the report")) {
    return kResourceFailure;
  }
  return status;
}
