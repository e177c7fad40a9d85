// The seeds of a study as ranges: the study's order, the ranges a summary
// names, and the seeds missing between them, held to a plain walk over
// every seed of a small window of the 2^32.
#include "graines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "resume_lignes.h"

using namespace regression;

namespace {

std::string ecrites(const std::vector<plage_graines> &plages) {
  std::string texte;
  for (const plage_graines &p : plages) {
    texte += "[" + std::to_string(p.premiere) + "," +
             std::to_string(p.derniere) + "]";
  }
  return texte;
}

TEST(graines, ranges_in_the_study_order) {
  constexpr unsigned kMax = UINT_MAX;
  const struct {
    std::vector<unsigned> triees;
    std::size_t debut;
    std::string plages;
    std::uint64_t manquantes;
  } cas[] = {
      {{7}, 0, "[7,7]", 0},
      {{3, 4, 5}, 0, "[3,5]", 0},
      {{3, 4, 5, 9, 10}, 0, "[3,5][9,10]", 3},
      {{1, 7, 20}, 0, "[1,1][7,7][20,20]", 17},
      // One range wrapping to 0: the study of --seed=4294967294 --runs=4.
      {{0, 1, kMax - 1, kMax}, 2, "[4294967294,1]", 0},
      // From 0 up, and to the end, but no wrap.
      {{0, 1, 2}, 0, "[0,2]", 0},
      {{kMax - 1, kMax}, 0, "[4294967294,4294967295]", 0},
      // Both ends of the seeds, apart: one range wrapping.
      {{0, kMax}, 1, "[4294967295,0]", 0},
      // A wrapping range comes last, after the others.
      {{0, 1, 6, kMax}, 2, "[6,6][4294967295,1]", 4294967288u},
      {{0, 5, 6, kMax - 3, kMax},
       1,
       "[5,6][4294967292,4294967292][4294967295,0]",
       4294967285u + 2},
  };
  for (const auto &c : cas) {
    const std::string quoi = ecrites(plages_de(c.triees));
    EXPECT_EQ(c.debut, debut_de_l_ordre(c.triees)) << c.plages;
    EXPECT_EQ(c.plages, quoi);
    EXPECT_EQ(c.manquantes, graines_manquantes(plages_de(c.triees)))
        << c.plages;
  }
}

// Every subset of a window of seeds about the wrap, against a walk of the
// study's order: each range's seeds follow each other by one, and between
// two ranges the walk counts the seeds missing.
TEST(graines, every_subset_of_a_window_about_the_wrap) {
  std::vector<unsigned> fenetre;
  for (unsigned g = UINT_MAX - 4; g != 5; g++) fenetre.push_back(g);
  const std::size_t n = fenetre.size();
  for (unsigned masque = 1; masque < (1u << n); masque++) {
    std::vector<unsigned> triees;
    for (std::size_t i = 0; i < n; i++) {
      if (((masque >> i) & 1u) != 0) triees.push_back(fenetre[i]);
    }
    std::ranges::sort(triees);
    const std::size_t debut = debut_de_l_ordre(triees);
    std::vector<unsigned> ordre(triees.begin() + static_cast<long>(debut),
                                triees.end());
    ordre.insert(ordre.end(), triees.begin(),
                 triees.begin() + static_cast<long>(debut));
    const std::vector<plage_graines> plages = plages_de(triees);
    std::size_t k = 0;
    std::uint64_t manquantes = 0;
    for (std::size_t p = 0; p < plages.size(); p++) {
      if (p > 0) manquantes += plages[p].premiere - ordre[k - 1] - 1;
      for (unsigned g = plages[p].premiere;; g++) {
        ASSERT_LT(k, ordre.size()) << masque;
        ASSERT_EQ(ordre[k++], g) << masque;
        if (g == plages[p].derniere) break;
      }
      // A range ends where the next seed does not follow.
      if (k < ordre.size()) {
        EXPECT_NE(ordre[k], plages[p].derniere + 1) << masque;
      }
    }
    EXPECT_EQ(ordre.size(), k) << masque;
    EXPECT_EQ(manquantes, graines_manquantes(plages)) << masque;
    // Only the last range may wrap, and the ranges rise.
    for (std::size_t p = 1; p < plages.size(); p++) {
      EXPECT_LT(plages[p - 1].derniere, plages[p].premiere) << masque;
      EXPECT_LE(plages[p - 1].premiere, plages[p - 1].derniere) << masque;
    }
  }
}

TEST(graines, a_summary_of_lines_holds_510_bytes_a_run) {
  for (const std::uint64_t runs : {1ULL, 4096ULL, 1000000ULL}) {
    EXPECT_EQ(510 * runs, memoire_du_resume_lu(runs)) << runs;
  }
}

}  // namespace
