#include "tirage.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "scripted_rand.h"

using namespace regression;

namespace {

// The C library's own rand(), the reference every test compares with. This
// executable defines a scripted rand() in front of it, which the module's
// rand_est_reproduit calls; the reference goes past it.
std::uint32_t rand_c() {
  using rand_fn = int (*)();
  static const auto reel = reinterpret_cast<rand_fn>(dlsym(RTLD_NEXT, "rand"));
  return static_cast<std::uint32_t>(reel());
}

// The next n draws of rand(), from wherever it stands.
std::vector<std::uint32_t> suivants(std::size_t n) {
  std::vector<std::uint32_t> v(n);
  for (auto &x : v) x = rand_c();
  return v;
}

// n draws of rand() after srand(graine) and `saut` draws thrown away.
std::vector<std::uint32_t> suite_rand(unsigned graine, std::uint64_t saut,
                                      std::size_t n) {
  std::srand(graine);
  for (std::uint64_t i = 0; i < saut; i++) rand_c();
  return suivants(n);
}

// The next n values of g, one call each.
std::vector<std::uint32_t> appels(generateur_rand &g, std::size_t n) {
  std::vector<std::uint32_t> v(n);
  for (auto &x : v) x = g();
  return v;
}

// The first index where a and b differ, -1 if nowhere: a failure names one
// draw instead of printing millions.
long premier_ecart(const std::vector<std::uint32_t> &a,
                   const std::vector<std::uint32_t> &b) {
  if (a.size() != b.size()) return -2;
  for (std::size_t i = 0; i < a.size(); i++) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return -1;
}

const struct {
  unsigned graine;
  std::size_t longueur;  // draws compared
} kGraines[] = {
    {0U, 100000},  // taken as 1
    {1U, 100000},
    {2147483647U, 100000},  // every word of the fill after the first is 0
    {2147483648U, 100000},  // the smallest that enters the fill negative
    {4294967295U, 100000},  // the largest, -1 in the fill
    {1700000000U, 100000},  // clock seconds
    {1797744687U, 10000000},
};

TEST(generateur_rand, gives_rand_sequence_by_calls_and_by_blocks) {
  // Blocks of uneven sizes, so that every offset of the window meets the
  // start of a block.
  const std::size_t kBlocs[] = {1, 4099, 2, 31, 1024, 5, 65536, 3};
  for (const auto &c : kGraines) {
    const std::vector<std::uint32_t> attendu =
        suite_rand(c.graine, 0, c.longueur);
    generateur_rand g(c.graine);
    EXPECT_EQ(-1, premier_ecart(attendu, appels(g, c.longueur)))
        << "calls, seed " << c.graine;

    generateur_rand h(c.graine);
    std::vector<std::uint32_t> blocs(c.longueur);
    for (std::size_t fait = 0, b = 0; fait < c.longueur; b++) {
      const std::size_t n =
          std::min(kBlocs[b % std::size(kBlocs)], c.longueur - fait);
      h.remplir(blocs.data() + fait, n);
      fait += n;
    }
    EXPECT_EQ(-1, premier_ecart(attendu, blocs)) << "blocks, seed " << c.graine;
  }
}

TEST(generateur_rand, avancer_equals_stepping) {
  const std::uint64_t kSauts[] = {0,    1,    2,     3,       30,
                                  31,   32,   310,   311,     1000,
                                  1024, 1025, 65537, 1000007, 100000003};
  // From a window that starts at its array's first word (a fresh generator)
  // and from one that does not (after 7 calls).
  const int kAvant[] = {0, 7};
  constexpr std::size_t kSuite = 100;  // past the whole window of 31
  const unsigned graine = 1797744687U;
  for (const std::uint64_t k : kSauts) {
    for (const int avant : kAvant) {
      generateur_rand g(graine);
      appels(g, static_cast<std::size_t>(avant));
      g.avancer(k);
      EXPECT_EQ(suite_rand(graine, avant + k, kSuite), appels(g, kSuite))
          << "k " << k << " after " << avant << " calls";
    }
  }
}

TEST(generateur_rand, long_jump_equals_chain_of_shorter_ones) {
  const struct {
    std::uint64_t total;
    std::uint64_t pas;  // each jump of the chain, the last one shorter
  } kChaines[] = {
      {10000000000U, 100000003U},  // steps checked against rand() above
      {(std::uint64_t{1} << 40) + 5, 4000000000U},  // each below 2^32
      {std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1} << 63},
  };
  for (const auto &c : kChaines) {
    generateur_rand d(2147483648U), chaine = d;
    d.avancer(c.total);
    for (std::uint64_t fait = 0; fait < c.total;) {
      const std::uint64_t k = std::min(c.pas, c.total - fait);
      chaine.avancer(k);
      fait += k;
    }
    EXPECT_EQ(appels(chaine, 100), appels(d, 100)) << "total " << c.total;
  }
}

TEST(generateur_rand, remplir_equals_calls_and_writes_only_its_block) {
  const std::size_t kTailles[] = {0,  1,  2,  3,    4,    5,    6,    7,
                                  30, 31, 32, 1000, 1023, 1024, 1025, 100003};
  const struct {
    std::size_t par_bloc;  // values taken before, by one remplir
    int par_appels;        // then by calls
  } kAvant[] = {{0, 0}, {7, 0}, {0, 5}};
  constexpr std::uint32_t kTemoin = 0xFFFFFFFFU;  // no value reaches it
  constexpr std::size_t kMarge = 8;
  const unsigned graine = 1700000000U;
  for (const std::size_t n : kTailles) {
    for (const auto &a : kAvant) {
      generateur_rand g(graine);
      std::vector<std::uint32_t> avant(a.par_bloc);
      g.remplir(avant.data(), avant.size());
      appels(g, static_cast<std::size_t>(a.par_appels));
      std::vector<std::uint32_t> bloc(n + kMarge, kTemoin);
      g.remplir(bloc.data(), n);
      const std::vector<std::uint32_t> marge(
          bloc.begin() + static_cast<std::ptrdiff_t>(n), bloc.end());
      bloc.resize(n);
      const std::vector<std::uint32_t> suite = appels(g, 40);

      const std::uint64_t pris = a.par_bloc + a.par_appels;
      const std::string ou = "size " + std::to_string(n) + " after " +
                             std::to_string(a.par_bloc) + " + " +
                             std::to_string(a.par_appels);
      EXPECT_EQ(-1, premier_ecart(suite_rand(graine, pris, n), bloc)) << ou;
      EXPECT_EQ(suite_rand(graine, pris + n, 40), suite) << ou;
      EXPECT_EQ(std::vector<std::uint32_t>(kMarge, kTemoin), marge) << ou;
    }
  }
}

TEST(generateur_rand, copy_goes_on_alone) {
  generateur_rand g(1U);
  appels(g, 10);
  generateur_rand copie = g;
  const std::vector<std::uint32_t> premiers = appels(g, 50);
  g.avancer(1000);
  EXPECT_EQ(premiers, appels(copie, 50));
}

TEST(rand_est_reproduit, true_for_glibc_and_rand_left_as_srand_leaves_it) {
  for (const auto &c : kGraines) {
    std::srand(12345U);  // some other state before
    rand_c();
    EXPECT_TRUE(rand_est_reproduit(c.graine)) << "seed " << c.graine;
    generateur_rand g(c.graine);
    EXPECT_EQ(appels(g, 100), suivants(100)) << "seed " << c.graine;
  }
}

TEST(rand_est_reproduit, false_where_rand_parts_from_the_sequence) {
  // A rand() in front of the C library's that agrees with it up to draw
  // `ecart`, then gives another value there; after the check, rand() is
  // still left as srand() leaves it.
  const unsigned graine = 1797744687U;
  for (const int ecart : {0, 1, 30, 47}) {
    generateur_rand g(graine);
    for (int i = 0; i < ecart; i++)
      scripted_rand::script({static_cast<int>(g())});
    scripted_rand::script({static_cast<int>(g() ^ 1U)});
    EXPECT_FALSE(rand_est_reproduit(graine)) << "parts at draw " << ecart;
    while (scripted_rand::remaining() > 0) std::rand();
    generateur_rand h(graine);
    EXPECT_EQ(appels(h, 100), suivants(100)) << "parts at draw " << ecart;
  }
}

}  // namespace
