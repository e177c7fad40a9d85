#include "exportation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "ecriture_directe.h"
#include "noms_caches.h"
#include "parallele.h"
#include "reperes.h"

namespace {

// The set, in the order it is written: the coordinates first, then each
// fit's slope and intercept.
constexpr const char *kNoms[] = {
    "points_X.vec",
    "points_Y.vec",
    "droite_nuage_complet_A.vec",
    "droite_nuage_complet_B.vec",
    "droite_nuage_0_1_A.vec",
    "droite_nuage_0_1_B.vec",
    "droite_nuage_0_2_A.vec",
    "droite_nuage_0_2_B.vec",
    "droite_nuage_1_2_A.vec",
    "droite_nuage_1_2_B.vec",
};

// The writing ahead needs no more: the device, not the processors, sets its
// pace.
constexpr int kTachesEnAvance = 2;

}  // namespace

exportation::exportation(std::string repertoire, int taches, bool en_avance,
                         std::optional<double> attente)
    : repertoire_(std::move(repertoire)),
      taches_(taches),
      en_avance_(en_avance),
      coordonnees_{{{}, kNoms[0], &point_t::x}, {{}, kNoms[1], &point_t::y}} {
  tour_.emplace(repertoire_, attente);
  // With the lock held, the hidden files of the set's names that stand in
  // the directory belong to no live run: runs killed outright left them.
  retirer_restes(repertoire_, kNoms);
}

exportation::~exportation() {
  arret_ = true;
  if (fil_.joinable()) {
    fil_.join();
  }
  // The hidden files go with coordonnees_, then the tour lets the directory
  // go.
}

void exportation::nuage_pret(std::shared_ptr<const point_t[]> points, int N) {
  if (!en_avance_ || !en_blocs(N)) {
    return;
  }
  // A FIFO or a device at a name is written in place, in sequence, on the
  // run's own thread at the end: a reader of the FIFOs in turn, or one that
  // stops reading (SIGPIPE), meets the run as it would on one thread.
  for (const auto &c : coordonnees_) {
    struct stat st;
    if (stat(chemin_dans(repertoire_, c.nom.c_str()).c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      return;
    }
  }
  // The hidden files are made here, on the run's own thread, where the
  // signal handlers that remove them on an interruption run.
  for (auto &c : coordonnees_) {
    c.ouvert =
        c.fichier.ouvrir(chemin_dans(repertoire_, c.nom.c_str()).c_str());
    c.erreur = errno;
  }
  const int taches = std::min(taches_, kTachesEnAvance);
  const fils_sans_signaux masque;
  try {
    nuage_ = std::move(points);
    ecrit_en_avance_ = true;
    fil_ = std::jthread([this, N, taches] {
      try {
        for (auto &c : coordonnees_) {
          if (!c.ouvert) {
            continue;
          }
          errno = 0;
          c.ecrit = ecrire_coordonnee(c.fichier.flux(), nuage_.get(), N,
                                      c.coordonnee, taches, &ecrites_, &arret_);
          c.erreur = errno;
        }
      } catch (const std::bad_alloc &) {
        sans_memoire_ = true;
      } catch (...) {
        echec_ = std::current_exception();
      }
    });
  } catch (const std::system_error &) {
    ecrit_en_avance_ = false;
    // No thread to be had: the coordinates are written at the end, with
    // the other files, on the run's own thread.
    for (auto &c : coordonnees_) {
      c.fichier.abandonner();
    }
  }
}

bool exportation::rendre_memoire() {
  if (!fil_.joinable()) {
    return false;
  }
  fil_.join();
  return true;
}

fichiers_json exportation::terminer(const experience_t &run,
                                    progression &suivi) {
  const auto coefficients = [](const ajustement_t &fit) {
    return point_t{fit.droite.x, fit.droite.y};
  };
  const point_t nuage_AB = coefficients(run.nuage);
  const point_t nuage_0_1 = coefficients(run.groupe_0_1);
  const point_t nuage_0_2 = coefficients(run.groupe_0_2);
  const point_t nuage_1_2 = coefficients(run.groupe_1_2);
  constexpr auto x = &point_t::x;
  constexpr auto y = &point_t::y;
  // A fit becomes a one-point array, so that its slope and intercept go
  // through the same writer as the cloud's coordinates.
  const struct {
    const char *nom;
    double point_t::*coordonnee;
    const point_t *points;
    int nombre;
  } exports[] = {
      {kNoms[0], x, run.nuage_points.get(), run.nb_points},
      {kNoms[1], y, run.nuage_points.get(), run.nb_points},
      {kNoms[2], x, &nuage_AB, 1},
      {kNoms[3], y, &nuage_AB, 1},
      {kNoms[4], x, &nuage_0_1, 1},
      {kNoms[5], y, &nuage_0_1, 1},
      {kNoms[6], x, &nuage_0_2, 1},
      {kNoms[7], y, &nuage_0_2, 1},
      {kNoms[8], x, &nuage_1_2, 1},
      {kNoms[9], y, &nuage_1_2, 1},
  };
  static_assert(std::size(exports) == std::size(kNoms));
  // A large cloud takes seconds to write: the export is a step of its own.
  const arret_sur_exception garde(suivi);
  const std::size_t total = 2 * static_cast<std::size_t>(run.nb_points) + 8;
  suivi.suivre("writing the files", &ecrites_, total);
  std::size_t suivant = 0;
  if (ecrit_en_avance_) {
    if (fil_.joinable()) {
      fil_.join();
    }
    if (echec_) {
      std::rethrow_exception(echec_);
    }
    if (sans_memoire_) {
      // Memory left no block for the writing beside the shuffle and the
      // fits: the coordinates are written now, with the other files, as
      // where no thread could be had; the bytes are the same.
      for (auto &c : coordonnees_) {
        c.fichier.abandonner();
      }
      ecrites_ = 0;
    } else {
      for (auto &c : coordonnees_) {
        achever(chemin_dans(repertoire_, c.nom.c_str()).c_str(),
                std::move(c.fichier), c.ouvert, c.ecrit, c.erreur, &*tour_);
      }
      ecrites_ = 2 * static_cast<std::size_t>(run.nb_points);
      suivant = std::size(coordonnees_);
    }
  }
  // Every regular file first, under its hidden name. A FIFO or a device at
  // a name takes its bytes at once and for good: it is written last, in
  // the set's order, and only once every other file is whole, so that a
  // set that cannot be written sends nothing there either.
  std::vector<std::size_t> en_place;
  for (std::size_t k = suivant; k < std::size(exports); k++) {
    const auto &e = exports[k];
    const std::string chemin = chemin_dans(repertoire_, e.nom);
    if (ecrit_en_place(chemin.c_str())) {
      en_place.push_back(k);
      continue;
    }
    exporter_coordonnee(chemin.c_str(), e.points, e.nombre, e.coordonnee,
                        &*tour_, taches_, &ecrites_);
  }
  for (const std::size_t k : en_place) {
    const auto &e = exports[k];
    if (tour_->complet()) {
      exporter_coordonnee(chemin_dans(repertoire_, e.nom).c_str(), e.points,
                          e.nombre, e.coordonnee, &*tour_, taches_, &ecrites_);
    }
  }
  const std::vector<std::string> perdus = tour_->valider();
  tour_.reset();
  suivi.terminer();
  // All or nothing: the set was written, or the files named lost kept it
  // from being, and no name changed.
  fichiers_json bilan{chemin_complet(repertoire_), {}, {}};
  for (const auto &e : exports) {
    const bool perdu =
        std::find(perdus.begin(), perdus.end(),
                  chemin_dans(repertoire_, e.nom)) != perdus.end();
    if (perdu) {
      bilan.perdus.emplace_back(e.nom);
    } else if (perdus.empty()) {
      bilan.ecrits.emplace_back(e.nom);
    }
  }
  return bilan;
}
