#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <vector>

#include "group.h"
#include "melange.h"
#include "reference_shuffle.h"
#include "scripted_rand.h"
#include "tirage.h"

using namespace regression;

namespace {

std::vector<point_t> cloud(int n) {
  std::vector<point_t> points(static_cast<std::size_t>(n));
  generate_points(points.data(), n);
  return points;
}

bool same_points(std::span<const point_t> a, std::span<const point_t> b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

TEST(create_group_random, matches_the_plain_shuffle_draw_for_draw) {
  for (unsigned seed : {1u, 2u, 1700000000u}) {
    for (int n : {0, 1, 2, 3, 30, 33, 3000, 65537, 300000}) {
      for (int n_groups : {1, 3}) {
        if (n % n_groups != 0) continue;
        std::srand(seed);
        const auto points = cloud(n);  // distinct ordinates tell points apart
        const unsigned shuffle_seed = seed * 7919u;
        group_t fast, plain;
        std::srand(shuffle_seed);
        create_group_random(&fast, points.data(), n, n_groups);
        const int after_fast = std::rand();
        std::srand(shuffle_seed);
        reference_create_group_random(&plain, points.data(), n, n_groups);
        const int after_plain = std::rand();

        EXPECT_EQ(after_plain, after_fast) << n << " points, seed " << seed;
        EXPECT_EQ(plain.n_points_in_group, fast.n_points_in_group);
        ASSERT_EQ(plain.points.size(), fast.points.size());
        for (std::size_t g = 0; g < plain.points.size(); g++) {
          EXPECT_TRUE(same_points(plain.points[g], fast.points[g]))
              << n << " points, seed " << seed << ", group " << g;
        }
        destroy_group(&fast);
        destroy_group(&plain);
      }
    }
  }
}

TEST(tirer_ordre, is_the_plain_loops_order_from_at_least_its_draws) {
  // The order alone, against the plain loop over the same stream: r mod n
  // until a free slot comes up. Counts on each side of the table that stays
  // in a core's first-level cache (2^18 slots), and a prime one.
  for (unsigned seed : {1u, 4294967295u}) {
    for (int n : {1, 2, 30, 4099, 262144, 262147, 1000003}) {
      generateur_rand plain(seed);
      std::vector<bool> taken(static_cast<std::size_t>(n));
      std::vector<std::uint32_t> expected;
      std::uint64_t draws = 0;
      while (expected.size() < taken.size()) {
        const std::uint32_t slot = plain() % static_cast<std::uint32_t>(n);
        draws++;
        if (!taken[slot]) {
          taken[slot] = true;
          expected.push_back(slot);
        }
      }
      std::vector<std::uint32_t> order(taken.size());
      const std::uint64_t drawn =
          tirer_ordre(order.data(), n, generateur_rand(seed));
      EXPECT_EQ(expected, order) << n << " points, seed " << seed;
      EXPECT_GE(drawn, draws) << n << " points, seed " << seed;
    }
  }
}

TEST(create_group_random, drawn_in_rounds_matches_the_plain_shuffle) {
  // The shuffle drawn from the generator, in rounds cut into segments on
  // several threads, against the plain shuffle's rand() loop. Besides the
  // rounds of n draws, rounds that end exactly on the last acceptance, one
  // draw before it, or that cut the stream into three.
  for (unsigned seed : {1u, 2u, 1700000000u, 4294967295u}) {
    for (int n : {0, 1, 2, 3, 30, 33, 3000, 65537, 300000}) {
      const int n_groups = n % 3 == 0 ? 3 : 1;
      std::srand(seed);
      const auto points = cloud(n);
      const unsigned shuffle_seed = seed * 7919u;
      group_t plain;
      std::srand(shuffle_seed);
      scripted_rand::reset_count();
      reference_create_group_random(&plain, points.data(), n, n_groups);
      const auto draws = static_cast<std::uint64_t>(scripted_rand::count());
      std::set<std::uint64_t> rounds = {0, draws, draws + 1, draws / 3 + 1};
      if (draws > 1) rounds.insert(draws - 1);
      for (const int jobs : {1, 2, 3, 7}) {
        for (const std::uint64_t round : rounds) {
          group_t drawn;
          create_group_random(&drawn, points.data(), n, n_groups,
                              generateur_rand(shuffle_seed), jobs, nullptr,
                              round);
          const std::string what = std::to_string(n) + " points, seed " +
                                   std::to_string(seed) + ", " +
                                   std::to_string(jobs) + " jobs, rounds of " +
                                   std::to_string(round);
          ASSERT_EQ(plain.points.size(), drawn.points.size()) << what;
          for (std::size_t g = 0; g < plain.points.size(); g++) {
            EXPECT_TRUE(same_points(plain.points[g], drawn.points[g]))
                << what << ", group " << g;
          }
        }
      }
      destroy_group(&plain);
    }
  }
}

TEST(create_group_random, drawn_in_rounds_as_on_one_thread_at_millions) {
  // A table of slots larger than a core's own cache, and rounds of millions
  // of survivors: the shuffle on several threads against the one on a
  // single thread, which the test above holds to the plain shuffle.
  const int n = 8388609;
  std::vector<point_t> points(static_cast<std::size_t>(n));
  generate_points(points.data(), n, generateur_rand(3), 4);
  group_t alone;
  create_group_random(&alone, points.data(), n, 3, generateur_rand(11), 1);
  for (const int jobs : {2, 7}) {
    group_t drawn;
    create_group_random(&drawn, points.data(), n, 3, generateur_rand(11), jobs);
    for (std::size_t g = 0; g < alone.points.size(); g++) {
      EXPECT_TRUE(same_points(alone.points[g], drawn.points[g]))
          << jobs << " jobs, group " << g;
    }
  }
}

TEST(create_group_random, gathered_from_the_tenths_as_from_the_points) {
  // A generated cloud's groups made from each point's tenths are those
  // gathered from the points, on one thread and on several.
  const int n = 3 << 18;
  std::vector<point_t> points(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> tenths(static_cast<std::size_t>(n));
  generate_points(points.data(), n, generateur_rand(3), 4, nullptr,
                  tenths.data());
  for (const int jobs : {1, 5}) {
    group_t read;
    create_group_random(&read, points.data(), n, 3, generateur_rand(11), jobs);
    group_t remade;
    create_group_random(&remade, points.data(), n, 3, generateur_rand(11), jobs,
                        nullptr, 0, nullptr, nullptr, tenths.data());
    for (std::size_t g = 0; g < read.points.size(); g++) {
      EXPECT_TRUE(same_points(read.points[g], remade.points[g]))
          << jobs << " jobs, group " << g;
    }
  }
}

// Every value the share takes, told as it is set.
struct Shares final : temoin_t {
  std::vector<std::size_t> seen;
  void noter(std::size_t value) override { seen.push_back(value); }
};

TEST(create_group_random, drawn_in_rounds_shows_its_progress_evenly) {
  // The share of the expected draws, every value it takes while one thread
  // shuffles in rounds: it rises in small steps all the way, never goes
  // back, and is complete once the shuffle is. The last step, to
  // completion, is the gap between the draws expected and those the
  // shuffle took, and is left out. (Late in the shuffle, when a round finds
  // the last few slots sooner or later than expected, the expected whole
  // moves by a few hundredths.)
  const int n = 3000000;
  const auto points = cloud(n);
  std::atomic<std::size_t> share{0};
  Shares shares;
  group_t groups;
  create_group_random(&groups, points.data(), n, 3, generateur_rand(5), 1,
                      &share, 0, nullptr, &shares);
  const std::vector<std::size_t> &seen = shares.seen;
  EXPECT_EQ(kAvancementComplet, share.load());
  ASSERT_GT(seen.size(), 50u);
  EXPECT_EQ(kAvancementComplet, seen.back());
  std::size_t largest_step = seen.front(), backwards = 0;
  for (std::size_t i = 1; i + 1 < seen.size(); i++) {
    if (seen[i] <= seen[i - 1]) {
      backwards++;
    } else {
      largest_step = std::max(largest_step, seen[i] - seen[i - 1]);
    }
  }
  EXPECT_EQ(0u, backwards);
  EXPECT_LT(static_cast<double>(largest_step),
            0.05 * static_cast<double>(kAvancementComplet))
      << seen.size() << " values";
  destroy_group(&groups);
}

TEST(create_group_random, shows_short_of_complete_until_it_returns) {
  // A shuffle that takes more draws than expected: its share of the
  // expected draws must still not read complete while it draws. Seed 5
  // takes 35 510 draws for 3000 points, against 3000 H(3000) = 25 751 on
  // average; it was picked from seeds 1 to 60 as the one where a share let
  // up to complete read so for the most draws (7934 of them), and most
  // seeds that take more draws than expected read so for some. The share
  // is looked at before every draw, through rand(), which the shuffle
  // draws from here.
  const int n = 3000;
  const auto points = cloud(n);
  double expected = 0;
  for (int k = 1; k <= n; k++) expected += static_cast<double>(n) / k;
  std::atomic<std::size_t> share{0};
  long complete_while_drawing = 0;
  scripted_rand::before_each([&] {
    complete_while_drawing += share.load() >= kAvancementComplet ? 1 : 0;
  });
  std::srand(5);
  scripted_rand::reset_count();
  group_t groups;
  create_group_random(&groups, points.data(), n, 3, &share);
  scripted_rand::before_each({});
  EXPECT_GT(static_cast<double>(scripted_rand::count()), 1.3 * expected);
  EXPECT_EQ(0, complete_while_drawing);
  EXPECT_EQ(kAvancementComplet, share.load());
  destroy_group(&groups);
}

TEST(generate_points, drawn_from_the_generator_is_the_rand_cloud) {
  for (unsigned seed : {0u, 1u, 1700000000u}) {
    for (int n : {0, 1, 30, 65536, 200001}) {
      std::srand(seed);
      const auto plain = cloud(n);
      for (const int jobs : {1, 3, 8}) {
        std::vector<point_t> drawn(static_cast<std::size_t>(n));
        std::vector<std::uint8_t> tenths(static_cast<std::size_t>(n), 0xff);
        generate_points(drawn.data(), n, generateur_rand(seed), jobs, nullptr,
                        tenths.data());
        EXPECT_TRUE(same_points(plain, drawn))
            << n << " points, seed " << seed << ", " << jobs << " jobs";
        // Each point made again from its index and its tenths alone.
        std::vector<point_t> remade(static_cast<std::size_t>(n));
        for (int i = 0; i < n; i++) {
          remade[static_cast<std::size_t>(i)] =
              point_genere(i, tenths[static_cast<std::size_t>(i)]);
        }
        EXPECT_TRUE(same_points(plain, remade))
            << n << " points, seed " << seed << ", " << jobs << " jobs";
      }
    }
  }
}

}  // namespace
