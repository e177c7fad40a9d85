#include "group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "impression.h"
#include "scripted_rand.h"

using namespace regression;

namespace {

// Points told apart by their abscissa: point k is (k, 10 k).
std::vector<point_t> numbered(int n) {
  std::vector<point_t> points;
  for (int k = 0; k < n; k++) {
    points.push_back({static_cast<double>(k), 10.0 * k});
  }
  return points;
}

// The abscissas of a point array, which name the points above.
std::vector<double> xs(std::span<const point_t> points) {
  std::vector<double> out;
  for (const auto &p : points) out.push_back(p.x);
  return out;
}

std::vector<double> all_groups(const group_t &g) {
  std::vector<double> out;
  for (const auto &group : g.points) {
    for (const auto &p : group) out.push_back(p.x);
  }
  return out;
}

TEST(create_group, partitions_in_input_order) {
  const struct {
    int n_points, n_groups;
  } cases[] = {{6, 3}, {6, 1}, {4, 4}, {0, 3}, {30, 3}};
  for (const auto &c : cases) {
    const auto points = numbered(c.n_points);
    group_t g;
    create_group(&g, points.data(), c.n_points, c.n_groups);
    EXPECT_EQ(c.n_points, g.n_points);
    EXPECT_EQ(c.n_groups, g.n_groups);
    const int size = c.n_points / c.n_groups;
    EXPECT_EQ(size, g.n_points_in_group);
    ASSERT_EQ(static_cast<std::size_t>(c.n_groups), g.points.size());
    for (int k = 0; k < c.n_groups; k++) {
      std::vector<double> expected;
      for (int i = 0; i < size; i++) expected.push_back(k * size + i);
      EXPECT_EQ(expected, xs(g.points[static_cast<std::size_t>(k)]))
          << c.n_points << " points in " << c.n_groups << ", group " << k;
    }
    destroy_group(&g);
  }
}

TEST(create_group_random, rejected_draws_are_redrawn_and_fill_in_order) {
  // Slot draws 2, then 2 again (taken, redrawn) and 0, then 0 (taken) and 1.
  scripted_rand::reset_count();
  scripted_rand::script({2, 5, 3, 6, 4});  // remainders by 3: 2 2 0 0 1
  const auto points = numbered(3);
  group_t g;
  create_group_random(&g, points.data(), 3, 3);
  EXPECT_EQ(5, scripted_rand::count());
  EXPECT_EQ((std::vector<double>{2, 0, 1}), all_groups(g));
  EXPECT_EQ(1, g.n_points_in_group);
  destroy_group(&g);
}

TEST(create_group_random, takes_the_remainder_of_the_largest_draws) {
  // RAND_MAX = 2^31 - 1 leaves 1 by 3, and 2^31 - 2 and 2^31 - 3 leave 0
  // and 2; the top of the range is where a remainder taken without a
  // division would first go wrong.
  scripted_rand::reset_count();
  scripted_rand::script({2147483647, 2147483646, 2147483645});
  const auto points = numbered(3);
  group_t g;
  create_group_random(&g, points.data(), 3, 1);
  EXPECT_EQ(3, scripted_rand::count());
  EXPECT_EQ((std::vector<double>{1, 0, 2}), all_groups(g));
  destroy_group(&g);
}

TEST(create_group_random, draws_once_for_one_point_never_for_none) {
  for (int n : {0, 1}) {
    scripted_rand::reset_count();
    const auto points = numbered(n);
    group_t g;
    create_group_random(&g, points.data(), n, 1);
    EXPECT_EQ(n, scripted_rand::count());
    EXPECT_EQ(xs(points), all_groups(g));
    destroy_group(&g);
  }
}

TEST(create_group_random, is_a_permutation_that_leaves_the_source_alone) {
  for (int n : {3, 30, 300}) {
    const auto points = numbered(n);
    const auto before = xs(points);
    std::srand(static_cast<unsigned>(n));
    group_t g;
    create_group_random(&g, points.data(), n, 3);
    EXPECT_EQ(before, xs(points));
    auto shuffled = all_groups(g);
    if (n >= 30) {
      EXPECT_NE(before, shuffled) << n;  // 1 chance in n! of a false alarm
    }
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(before, shuffled) << n;
    for (const auto &group : g.points) {
      for (const auto &p : group) EXPECT_EQ(10.0 * p.x, p.y);
    }
    destroy_group(&g);
  }
}

TEST(create_group_random, same_generator_state_same_groups_and_same_after) {
  const auto points = numbered(30);
  std::vector<double> groups[2];
  int next[2];
  for (int run = 0; run < 2; run++) {
    std::srand(1234);
    group_t g;
    create_group_random(&g, points.data(), 30, 3);
    groups[run] = all_groups(g);
    next[run] = std::rand();
    destroy_group(&g);
  }
  EXPECT_EQ(groups[0], groups[1]);
  EXPECT_EQ(next[0], next[1]);
}

TEST(create_group_random, keeps_equal_points_as_separate_copies) {
  const std::vector<point_t> points(6, point_t{1.0, 2.0});
  group_t g;
  create_group_random(&g, points.data(), 6, 3);
  for (const auto &group : g.points) {
    ASSERT_EQ(2u, group.size());
    for (const auto &p : group) {
      EXPECT_EQ(1.0, p.x);
      EXPECT_EQ(2.0, p.y);
    }
  }
  destroy_group(&g);
}

TEST(regroup_and_peek_group, return_copies_that_outlive_the_record) {
  const auto points = numbered(6);
  group_t g;
  create_group(&g, points.data(), 6, 3);
  auto pair = regroup(&g, 0, 2);
  const auto swapped = regroup(&g, 2, 0);
  const auto twice = regroup(&g, 1, 1);
  auto single = peek_group(&g, 1);
  EXPECT_EQ((std::vector<double>{0, 1, 4, 5}), xs(pair));
  EXPECT_EQ((std::vector<double>{4, 5, 0, 1}), xs(swapped));
  EXPECT_EQ((std::vector<double>{2, 3, 2, 3}), xs(twice));
  EXPECT_EQ((std::vector<double>{2, 3}), xs(single));

  // Writing into a copy leaves the record alone, and the other way round.
  pair[0].x = 99;
  single[0].x = 99;
  EXPECT_EQ(0.0, g.points[0][0].x);
  EXPECT_EQ(2.0, g.points[1][0].x);
  g.points[2][0].x = -1;
  EXPECT_EQ(4.0, pair[2].x);

  destroy_group(&g);
  EXPECT_TRUE(g.points.empty());
  EXPECT_EQ(6, g.n_points);  // the counts are left as they were
  EXPECT_EQ((std::vector<double>{4, 5, 0, 1}), xs(swapped));
}

TEST(regroup_and_peek_group, empty_groups_give_empty_arrays) {
  group_t g;
  create_group(&g, nullptr, 0, 3);
  EXPECT_TRUE(regroup(&g, 0, 1).empty());
  EXPECT_TRUE(peek_group(&g, 2).empty());
  destroy_group(&g);
}

TEST(destroy_group, lets_the_record_be_filled_again) {
  const auto points = numbered(6);
  group_t g;
  create_group(&g, points.data(), 6, 3);
  destroy_group(&g);
  create_group(&g, points.data(), 6, 2);
  EXPECT_EQ(3, g.n_points_in_group);
  EXPECT_EQ((std::vector<double>{3, 4, 5}), xs(peek_group(&g, 1)));
  destroy_group(&g);
}

TEST(print_group, prints_the_counts_then_every_point_group_by_group) {
  const point_t points[] = {{0, 0.5}, {1, -1}, {2, 2.25},
                            {3, 3},   {4, 4},  {5, 1e6}};
  group_t g;
  create_group(&g, points, 6, 3);
  testing::internal::CaptureStdout();
  print_group(&g);
  std::fflush(stdout);
  EXPECT_EQ(
      "nb points 6 nb groups 3 points per group 2 \n"
      "[0:0] = 0.000000,0.500000\n"
      "[0:1] = 1.000000,-1.000000\n"
      "[1:0] = 2.000000,2.250000\n"
      "[1:1] = 3.000000,3.000000\n"
      "[2:0] = 4.000000,4.000000\n"
      "[2:1] = 5.000000,1000000.000000\n",
      testing::internal::GetCapturedStdout());
  destroy_group(&g);

  create_group(&g, nullptr, 0, 3);
  testing::internal::CaptureStdout();
  print_group(&g);
  std::fflush(stdout);
  EXPECT_EQ("nb points 0 nb groups 3 points per group 0 \n",
            testing::internal::GetCapturedStdout());
  destroy_group(&g);
}

}  // namespace
