// The seven fits of a run and the three comparisons between them, as one
// table: each fit's key, its name in messages, its line in the report and
// the groups it is fitted on; each comparison's group and pair. The run,
// the report, the JSON document, the files, the study and its summary, and
// the plot all take them from here, in this order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "group.h"

namespace regression {

// The place of each fit in the table, and in every list of the seven.
enum indice_ajustement : std::size_t {
  kNuage,
  kPaire01,
  kPaire02,
  kPaire12,
  kG0,
  kG1,
  kG2,
  kNombreAjustements
};

// One fit of the run.
struct description_ajustement {
  const char *cle;      // as the JSON document and the set's table name it
  const char *nom;      // as messages name it
  const char *libelle;  // the report line's words before its figures
  // Its points: the whole cloud, in cloud order, where `nuage_entier`;
  // otherwise group groupes[0], then, for a pair, group groupes[1] (-1 for
  // none), read in that order.
  bool nuage_entier;
  std::array<int, 2> groupes;
};

inline constexpr std::array<description_ajustement, kNombreAjustements>
    kAjustements = {{
        {"whole",
         "the whole cloud",
         "Gradient nuage complet: ",
         true,
         {-1, -1}},
        {"0-1", "pair 0-1", "Gradient groupe 0-1:    ", false, {0, 1}},
        {"0-2", "pair 0-2", "Gradient groupe 0-2:    ", false, {0, 2}},
        {"1-2", "pair 1-2", "Gradient groupe 1-2:    ", false, {1, 2}},
        {"G0", "group G0", "Gradient groupe G0: ", false, {0, -1}},
        {"G1", "group G1", "Gradient groupe G1: ", false, {1, -1}},
        {"G2", "group G2", "Gradient groupe G2: ", false, {2, -1}},
    }};

// A group set against the pair fitted without it: places in kAjustements.
struct description_comparaison {
  indice_ajustement groupe;
  indice_ajustement paire;
};

// In report order: G2 against 0-1, G1 against 0-2, G0 against 1-2.
inline constexpr std::array<description_comparaison, 3> kComparaisons = {{
    {kG2, kPaire01},
    {kG1, kPaire02},
    {kG0, kPaire12},
}};
inline constexpr std::size_t kNombreComparaisons = kComparaisons.size();

// Each comparison sets a single group against the pair of the two others.
static_assert(std::ranges::all_of(kComparaisons, [](const auto &c) {
  const description_ajustement &g = kAjustements[c.groupe];
  const description_ajustement &p = kAjustements[c.paire];
  return !g.nuage_entier && !p.nuage_entier && g.groupes[1] == -1 &&
         p.groupes[1] != -1 && p.groupes[0] != g.groupes[0] &&
         p.groupes[1] != g.groupes[0];
}));
// Every group a fit names is one of the shuffle's.
static_assert(std::ranges::all_of(kAjustements, [](const auto &a) {
  return std::ranges::all_of(
      a.groupes, [](int g) { return g >= -1 && g < kNombreGroupes; });
}));

// The place of the fit whose key is `cle`; nothing for a key of no fit.
constexpr std::optional<indice_ajustement> indice_de(std::string_view cle) {
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    if (cle == kAjustements[f].cle) {
      return static_cast<indice_ajustement>(f);
    }
  }
  return std::nullopt;
}

}  // namespace regression
