#include "crible.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "melange.h"
#include "tirage.h"

using namespace regression;

namespace {

// Every test here runs the sieve written for any processor and, where this
// one has them, the vector instructions, and holds both to the plain
// arithmetic: r mod n, and the map's bit for that slot.
class les_deux_cribles : public testing::Test {
 protected:
  void TearDown() override { choisir_crible_portable(false); }
  static std::vector<bool> cribles() {
    std::vector<bool> portables = {true};
    choisir_crible_portable(false);
    if (crible_vectoriel()) portables.push_back(false);
    return portables;
  }
};

// Raw draws where a remainder is most easily got wrong: 0, the largest
// value rand() gives, multiples of n and their neighbours, then values
// from all over the range.
std::vector<std::uint32_t> tirages_difficiles(std::uint32_t n,
                                              std::mt19937 *hasard) {
  std::vector<std::uint32_t> r = {0, 1, 2147483647U, 2147483646U};
  // The quotient's estimate may fall on either side of a whole number:
  // every multiple of n and its neighbours, up to a few thousand of them,
  // then a few thousand more spread up to the largest draw.
  const std::uint64_t multiples = 2147483647ULL / n;
  const std::uint64_t pas = multiples / 4096 + 1;
  for (std::uint64_t q = 1; q <= multiples; q += q < 4096 ? 1 : pas) {
    for (std::int64_t d : {-1, 0, 1}) {
      const std::uint64_t v = q * n + static_cast<std::uint64_t>(d);
      if (v < 2147483648ULL) r.push_back(static_cast<std::uint32_t>(v));
    }
  }
  while (r.size() < 4099) r.push_back((*hasard)() >> 1);  // not a multiple
  return r;
}

TEST_F(les_deux_cribles, keep_the_remainders_of_the_free_blocks_in_order) {
  std::mt19937 hasard(42);
  for (const bool portable : cribles()) {
    choisir_crible_portable(portable);
    // Each side of the change of precision at 512, the largest, and counts
    // whose map has one block a slot, a few slots, or many.
    std::vector<std::uint32_t> comptes = {
        1U,    2U,     3U,      511U,      512U,       513U,       4096U,
        4097U, 30000U, 300001U, 30000000U, 214748367U, 1073741824U};
    // And counts at random on each side of 512.
    for (int i = 0; i < 40; i++) {
      comptes.push_back(1 + hasard() % 511);
      comptes.push_back(512 + hasard() % ((1U << 30) - 511));
    }
    for (const std::uint32_t n : comptes) {
      const std::string what =
          (portable ? "portable, n = " : "vector, n = ") + std::to_string(n);
      const tirage_case tirage(static_cast<int>(n));
      carte_blocs carte(n);
      // One block in three free, at random, and the blocks past the last
      // slot set, as a map made from a table may leave them.
      for (std::size_t b = 0; b < carte_blocs::kBlocsCarte; b++) {
        if (hasard() % 3 == 0) carte.marquer_libre(b);
      }
      const auto r = tirages_difficiles(n, &hasard);
      std::vector<std::uint32_t> attendus;
      for (const std::uint32_t v : r) {
        if (carte.libre(v % n)) attendus.push_back(v % n);
      }
      std::vector<std::uint32_t> candidats(r.size() + 16);
      const std::size_t k =
          cribler(r.data(), r.size(), tirage, carte, candidats.data());
      candidats.resize(k);
      EXPECT_EQ(attendus, candidats) << what;
      // In place, as the shuffle calls it.
      std::vector<std::uint32_t> sur_place = r;
      sur_place.resize(r.size() + 16);
      ASSERT_EQ(k, cribler(sur_place.data(), r.size(), tirage, carte,
                           sur_place.data()))
          << what;
      sur_place.resize(k);
      EXPECT_EQ(attendus, sur_place) << what;
    }
  }
}

TEST_F(les_deux_cribles, keep_the_slots_clear_in_the_table) {
  std::mt19937 hasard(7);
  for (const bool portable : cribles()) {
    choisir_crible_portable(portable);
    const std::size_t n = 100003;
    std::vector<std::uint64_t> table((n + 63) / 64);
    for (auto &mot : table) {
      mot = (static_cast<std::uint64_t>(hasard()) << 32) | hasard();
    }
    // Every slot once, both halves of each word, and a ragged tail.
    std::vector<std::uint32_t> candidats;
    for (std::uint32_t i = 0; i < n; i++) candidats.push_back(i);
    std::vector<std::uint32_t> attendus;
    for (const std::uint32_t i : candidats) {
      if (((table[i / 64] >> (i % 64)) & 1) == 0) attendus.push_back(i);
    }
    candidats.resize(n + 16);
    candidats.resize(garder_libres(candidats.data(), n, table.data()));
    EXPECT_EQ(attendus, candidats) << (portable ? "portable" : "vector");
  }
}

TEST_F(les_deux_cribles, give_the_same_shuffle) {
  // The whole order, from either sieve, against the plain loop's (which
  // tirer_ordre is held to in shuffle_equivalence_test.cpp).
  for (const int n : {1, 511, 512, 30000, 1000003}) {
    std::vector<std::vector<std::uint32_t>> ordres;
    for (const bool portable : cribles()) {
      choisir_crible_portable(portable);
      ordres.emplace_back(static_cast<std::size_t>(n));
      tirer_ordre(ordres.back().data(), n, generateur_rand(12345));
    }
    for (const auto &ordre : ordres) EXPECT_EQ(ordres.front(), ordre) << n;
  }
}

}  // namespace

// The program asks the processor itself, so as not to link the compiler's
// probe into every start; the answer must be the probe's.
TEST(crible_vectoriel, is_taken_where_the_processor_and_system_have_avx512) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool attendu =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#else
  const bool attendu = false;
#endif
  choisir_crible_portable(false);
  EXPECT_EQ(crible_vectoriel(), attendu);
  choisir_crible_portable(true);
  EXPECT_FALSE(crible_vectoriel());
  choisir_crible_portable(false);
}
