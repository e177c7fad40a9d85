#include "exportation.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ecriture_directe.h"
#include "noms_caches.h"
#include "parallele.h"
#include "reperes.h"

namespace regression {

namespace {

// The writing ahead needs no more: the device, not the processors, sets its
// pace.
constexpr int kTachesEnAvance = 2;

// What a file of the set is written from: its points, and which coordinate.
// A fit becomes a one-point array, its slope in x and its intercept in y,
// so that it goes through the same writer as the cloud's coordinates.
struct source_fichier {
  const point_t *points;
  int nombre;
};

}  // namespace

exportation::exportation(std::string repertoire, int taches, bool en_avance,
                         std::optional<double> attente)
    : repertoire_(std::move(repertoire)),
      taches_(taches),
      en_avance_(en_avance) {
  std::size_t k = 0;
  for (const fichier_du_jeu &f : kJeuFichiers) {
    if (f.en_avance) {
      coordonnees_[k++].ligne = &f;
    }
  }
  tour_.emplace(repertoire_, attente);
  // With the lock held, the hidden files of the set's names that stand in
  // the directory belong to no live run: runs killed outright left them.
  retirer_restes(repertoire_, kNomsPossibles);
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
    if (stat(chemin_dans(repertoire_, c.ligne->nom).c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      return;
    }
  }
  // The hidden files are made here, on the run's own thread, where the
  // signal handlers that remove them on an interruption run.
  for (auto &c : coordonnees_) {
    c.ouvert = c.fichier.ouvrir(chemin_dans(repertoire_, c.ligne->nom).c_str());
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
                                      c.ligne->coordonnee, taches, &ecrites_,
                                      &arret_);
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

bilan_exportation exportation::terminer(const experience_t &run,
                                        progression &suivi) {
  // A large cloud takes seconds to write: the export is a step of its own.
  const arret_sur_exception garde(suivi);
  avec_groupes_ = run.groupe_des_points.has_value();
  suivi.suivre("writing the files", &ecrites_,
               composantes_du_jeu(run.nb_points, avec_groupes_));
  // An earlier run's groups describe an earlier cloud: without groups of
  // its own, the set takes them away, first of all its changes.
  if (!avec_groupes_) {
    tour_->retirer(chemin_dans(repertoire_, kFichierGroupes));
  }
  ecrire_le_reste(run, recueillir_en_avance(run.nb_points));
  const std::vector<std::string> perdus = tour_->valider();
  tour_.reset();
  suivi.terminer();
  return bilan(perdus);
}

bool exportation::recueillir_en_avance(int N) {
  if (!ecrit_en_avance_) {
    return false;
  }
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
    return false;
  }
  for (auto &c : coordonnees_) {
    achever(chemin_dans(repertoire_, c.ligne->nom).c_str(),
            std::move(c.fichier), c.ouvert, c.ecrit, c.erreur, &*tour_);
  }
  ecrites_ = kNombreEnAvance * static_cast<std::size_t>(N);
  return true;
}

void exportation::ecrire_le_reste(const experience_t &run,
                                  bool sauf_en_avance) {
  std::array<point_t, kNombreFichiers> coefficients{};
  const auto source = [&](std::size_t k) {
    const fichier_du_jeu &f = kJeuFichiers[k];
    if (!f.ajustement) {
      return source_fichier{run.nuage_points.get(), run.nb_points};
    }
    const vector_t droite = run.ajustements[*f.ajustement].droite;
    coefficients[k] = point_t{droite.x, droite.y};
    return source_fichier{&coefficients[k], 1};
  };
  // File k of the set, the groups' after the ten.
  const auto nom = [](std::size_t k) {
    return k < kNombreFichiers ? kJeuFichiers[k].nom : kFichierGroupes;
  };
  const auto ecrire = [&](std::size_t k, const std::string &chemin) {
    if (k == kNombreFichiers) {
      exporter_groupes(chemin.c_str(), run.groupe_des_points->data(),
                       run.nb_points, &*tour_, taches_, &ecrites_);
      return;
    }
    const source_fichier s = source(k);
    exporter_coordonnee(chemin.c_str(), s.points, s.nombre,
                        kJeuFichiers[k].coordonnee, &*tour_, taches_,
                        &ecrites_);
  };
  // Every regular file first, under its hidden name. A FIFO or a device at
  // a name takes its bytes at once and for good: it is written last, in
  // the set's order, and only once every other file is whole, so that a
  // set that cannot be written sends nothing there either.
  std::vector<std::size_t> en_place;
  const std::size_t nombre = kNombreFichiers + (avec_groupes_ ? 1 : 0);
  for (std::size_t k = 0; k < nombre; k++) {
    if (sauf_en_avance && k < kNombreFichiers && kJeuFichiers[k].en_avance) {
      continue;
    }
    const std::string chemin = chemin_dans(repertoire_, nom(k));
    if (ecrit_en_place(chemin.c_str())) {
      en_place.push_back(k);
      continue;
    }
    ecrire(k, chemin);
  }
  for (const std::size_t k : en_place) {
    if (tour_->complet()) {
      ecrire(k, chemin_dans(repertoire_, nom(k)));
    }
  }
}

bilan_exportation exportation::bilan(
    const std::vector<std::string> &perdus) const {
  // All or nothing: the set was written, or the files named lost kept it
  // from being, and no name changed.
  // The groups' file is lost where it was to be written, or where an
  // earlier one was to go and could not.
  bilan_exportation b{chemin_complet(repertoire_), {}, {}};
  for (std::size_t k = 0; k < kNomsPossibles.size(); k++) {
    const char *nom = kNomsPossibles[k];
    const bool perdu = std::find(perdus.begin(), perdus.end(),
                                 chemin_dans(repertoire_, nom)) != perdus.end();
    if (perdu) {
      b.perdus.emplace_back(nom);
    } else if (perdus.empty() && (k < kNombreFichiers || avec_groupes_)) {
      b.ecrits.emplace_back(nom);
    }
  }
  return b;
}

}  // namespace regression
