// The run's ten files: the cloud's coordinates, then the slope and intercept
// of the whole cloud and of each pair, and, where the run kept them, the
// points' groups (kFichierGroupes), whose earlier file a run without them
// removes. The names change together once every file is written, or not at
// all when one cannot be, and runs that export into the same directory at
// once take turns, so that the files there always come from one run (see
// tour_d_ecriture).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "equation.h"
#include "experience.h"
#include "jeu_fichiers.h"
#include "progression.h"
#include "remplacement.h"

namespace regression {

class exportation final : public preneur_nuage {
 public:
  // The files go into `repertoire`, the large coordinates written in blocks
  // on `taches` threads. With `en_avance`, a cloud whose coordinates take
  // blocks has them written while the run goes on (see nuage_pret). Takes
  // the directory's turn at once, and holds it until terminer() has changed
  // the names; throws attente_depassee where the directory stays locked
  // for longer than `attente` seconds (see tour_d_ecriture).
  exportation(std::string repertoire, int taches, bool en_avance,
              std::optional<double> attente = std::nullopt);
  exportation(const exportation &) = delete;
  exportation &operator=(const exportation &) = delete;
  // Without terminer() (an exception), the hidden files go and every name
  // keeps what it held.
  ~exportation();

  // The cloud as drawn, on the run's own thread. With `en_avance` and a
  // cloud whose coordinates take blocks: opens the two coordinates' hidden
  // files, and writes them on a thread of
  // its own (two at most), beside the shuffle and the fits, which only read
  // the points too; the disk works while the processors do. The points must
  // stay where they are while the writing has its share of them.
  void nuage_pret(std::shared_ptr<const point_t[]> points, int N) override;
  // Waits for the writing ahead to end, which frees its blocks and its
  // threads; true where it was running.
  bool rendre_memoire() override;

  // Writes what is left of the set (all of it when nothing was written
  // ahead), then changes the names together, the export being a
  // step of `suivi`; memory running out for a file loses that file. Where
  // any file is lost no name changes: says on standard error which files
  // were lost, and why, and returns them with no file written.
  bilan_exportation terminer(const experience_t &run, progression &suivi);

 private:
  // A file written ahead: its row of the set, its hidden file, and how the
  // writing went.
  struct en_avance_t {
    const fichier_du_jeu *ligne = nullptr;
    fichier_remplacant fichier;
    bool ouvert = false;
    bool ecrit = false;
    int erreur = 0;
  };

  // Waits for the writing ahead, if it began, and hands its files to the
  // tour; returns whether they are written, so that the rest of the set is
  // what is left.
  bool recueillir_en_avance(int N);
  // Writes every file of the set, but those written ahead where
  // `sauf_en_avance`, under its hidden name; a FIFO or a device last.
  void ecrire_le_reste(const experience_t &run, bool sauf_en_avance);
  // What became of the set, from the names that the tour lost.
  bilan_exportation bilan(const std::vector<std::string> &perdus) const;

  std::string repertoire_;
  int taches_;
  bool en_avance_;
  std::atomic<std::size_t> ecrites_{0};
  std::optional<tour_d_ecriture> tour_;
  en_avance_t coordonnees_[kNombreEnAvance];
  std::shared_ptr<const point_t[]> nuage_;  // read by fil_
  std::exception_ptr echec_;
  bool sans_memoire_ = false;  // the writing ahead found no block to write
  bool avec_groupes_ = false;  // the set holds the groups' file
  std::atomic<bool> arret_{false};
  bool ecrit_en_avance_ = false;  // fil_ was started
  std::jthread fil_;  // last, so that it is joined before the rest goes
};

}  // namespace regression
