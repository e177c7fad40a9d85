// How a study shares its threads and the memory it may take: as many runs
// at once as the threads and their points allow, no more than the memory
// holds, one at the least.
#include "etude.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

using namespace regression;

namespace {

TEST(etude, makes_no_more_runs_at_once_than_the_memory_holds) {
  const std::uint64_t run = memoire_du_run(3000000);
  const struct {
    const char *nom;
    bool generateur;
    int taches;
    int nb_points;
    long long runs;
    std::optional<std::uint64_t> memoire;
    repartition attendue;
  } cas[] = {
      {"two of 3 000 000 points fill 2^23",
       true,
       15,
       3000000,
       4,
       std::nullopt,
       {2, 7, 1}},
      {"room for both", true, 15, 3000000, 4, 2 * run, {2, 7, 1}},
      {"room for one: all the threads",
       true,
       15,
       3000000,
       4,
       2 * run - 1,
       {1, 15, 1}},
      {"no room at all still makes one", true, 15, 3000000, 4, 0, {1, 15, 1}},
      {"small runs, one a thread",
       true,
       15,
       33,
       1000,
       std::nullopt,
       {15, 1, 4}},
      {"small runs held to three",
       true,
       15,
       33,
       1000,
       3 * memoire_du_run(33),
       {3, 5, 20}},
      {"no more at once than runs", true, 15, 33, 2, std::nullopt, {2, 7, 1}},
      {"rand() itself: one at a time",
       false,
       15,
       33,
       1000,
       std::nullopt,
       {1, 1, 1}},
  };
  for (const auto &c : cas) {
    const repartition r =
        repartir(c.generateur, c.taches, c.nb_points, c.runs, c.memoire);
    EXPECT_EQ(c.attendue.a_la_fois, r.a_la_fois) << c.nom;
    EXPECT_EQ(c.attendue.taches_par_run, r.taches_par_run) << c.nom;
    EXPECT_EQ(c.attendue.par_lot, r.par_lot) << c.nom;
  }
}

TEST(etude, a_run_is_bounded_by_more_than_it_was_measured_to_take) {
  // 3 000 000 points ran alone under an address-space limit of 114 000
  // KiB, the program's own few MiB included, and 6 000 000 under 220 000.
  EXPECT_GT(memoire_du_run(3000000), std::uint64_t{114000} * 1024);
  EXPECT_GT(memoire_du_run(6000000), std::uint64_t{220000} * 1024);
  EXPECT_EQ(0u, memoire_du_run(0));
}

}  // namespace
