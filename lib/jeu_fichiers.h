// The ten files a run writes, as one table: each file's name, what it holds
// and whether it is written ahead. The export writes the set from it, the
// help text names the files from it, and the tests hold the plot script's
// list and the manual page's to it, so that adding a file is adding a row.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ajustements.h"
#include "equation.h"

namespace regression {

// One file of the set.
struct fichier_du_jeu {
  const char *nom;  // in the output directory, with no directory part
  // What it holds: one coordinate of the cloud's points, in cloud order,
  // where `ajustement` is empty; otherwise one coefficient of that fit, a
  // one-component file.
  std::optional<indice_ajustement> ajustement;
  // Which coordinate: x, the abscissas or the slope (A); y, the ordinates
  // or the intercept (B).
  double point_t::*coordonnee;
  // Written while the shuffle and the fits run, where the run can: the
  // cloud's coordinates, which are large and known first.
  bool en_avance;
};

// The set, in the order it is written and listed: the cloud's coordinates,
// then the slope and intercept of the whole cloud and of each pair.
inline constexpr fichier_du_jeu kJeuFichiers[] = {
    {"points_X.vec", std::nullopt, &point_t::x, true},
    {"points_Y.vec", std::nullopt, &point_t::y, true},
    {"droite_nuage_complet_A.vec", kNuage, &point_t::x, false},
    {"droite_nuage_complet_B.vec", kNuage, &point_t::y, false},
    {"droite_nuage_0_1_A.vec", kPaire01, &point_t::x, false},
    {"droite_nuage_0_1_B.vec", kPaire01, &point_t::y, false},
    {"droite_nuage_0_2_A.vec", kPaire02, &point_t::x, false},
    {"droite_nuage_0_2_B.vec", kPaire02, &point_t::y, false},
    {"droite_nuage_1_2_A.vec", kPaire12, &point_t::x, false},
    {"droite_nuage_1_2_B.vec", kPaire12, &point_t::y, false},
};

inline constexpr std::size_t kNombreFichiers = std::size(kJeuFichiers);

// The names alone, in the set's order.
inline constexpr std::array<const char *, kNombreFichiers> kNomsFichiers = [] {
  std::array<const char *, kNombreFichiers> noms{};
  for (std::size_t i = 0; i < kNombreFichiers; i++) {
    noms[i] = kJeuFichiers[i].nom;
  }
  return noms;
}();

// On request (--groups), one file more after the ten: the group that the
// shuffle put each point in, 0, 1 or 2 as a double, in cloud order. It is
// written with the set, and a run that does not write it removes an earlier
// one with the set's renames, so that it never stands beside a cloud it
// does not describe.
inline constexpr const char *kFichierGroupes = "groupes.vec";

// Every name a set may hold: the ten, then the groups'.
inline constexpr std::array<const char *, kNombreFichiers + 1> kNomsPossibles =
    [] {
      std::array<const char *, kNombreFichiers + 1> noms{};
      for (std::size_t i = 0; i < kNombreFichiers; i++) {
        noms[i] = kNomsFichiers[i];
      }
      noms[kNombreFichiers] = kFichierGroupes;
      return noms;
    }();

// How many files are written ahead.
inline constexpr std::size_t kNombreEnAvance = [] {
  std::size_t n = 0;
  for (const auto &f : kJeuFichiers) {
    n += f.en_avance ? 1 : 0;
  }
  return n;
}();

// How many components the set holds for a cloud of N points, with the
// groups' file or without: the progress line's measure of the export.
constexpr std::size_t composantes_du_jeu(int N, bool avec_groupes = false) {
  std::size_t n = avec_groupes ? static_cast<std::size_t>(N) : 0;
  for (const auto &f : kJeuFichiers) {
    n += !f.ajustement ? static_cast<std::size_t>(N) : 1;
  }
  return n;
}

// What became of the set: the directory as an absolute path, and the
// names written and lost, without the directory, in the set's order.
struct bilan_exportation {
  std::string repertoire;
  std::vector<std::string> ecrits;
  std::vector<std::string> perdus;
};

}  // namespace regression
