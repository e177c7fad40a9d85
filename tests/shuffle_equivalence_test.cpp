#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "group.h"
#include "reference_shuffle.h"

namespace {

std::vector<point_t> cloud(int n) {
  std::vector<point_t> points(static_cast<std::size_t>(n));
  generate_points(points.data(), n);
  return points;
}

bool same_points(const std::vector<point_t> &a, const std::vector<point_t> &b) {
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

}  // namespace
