#include "group.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Stores the counts and sizes the record's groups, which stay empty with room
// for n_points_in_group points each.
void open_groups(group_t *group, int n_points, int n_groups) {
  group->n_points = n_points;
  group->n_groups = n_groups;
  group->n_points_in_group = n_points / n_groups;
  group->points.assign(static_cast<std::size_t>(n_groups), {});
  for (auto &g : group->points) {
    g.reserve(static_cast<std::size_t>(group->n_points_in_group));
  }
}

// The shuffle's draw, get_random_int(0, n - 1), for one n fixed for the
// whole shuffle. A shuffle of n points makes about n ln n draws, and each
// draw's remainder sits on the path from rand() to the probe of the slot
// table, so a hardware division there costs a sizeable part of the draw
// itself. The remainder is taken instead by multiplying with the 64-bit
// fraction ceil(2^64 / n): the low 64 bits of that product are the
// fractional part of r / n, and scaling them by n gives r mod n. This is
// exact for every 32-bit dividend and divisor (Lemire, Kaser and Kurz,
// "Faster remainder by direct computation", 2019), so the draws are the
// same as get_random_int's, one rand() each.
class tirage_case {
 public:
  explicit tirage_case(int n)
      : n_(static_cast<std::uint32_t>(n)), fraction_(UINT64_MAX / n_ + 1) {}

  int operator()() const {
    const std::uint64_t low =
        fraction_ * static_cast<std::uint32_t>(std::rand());
    return static_cast<int>((static_cast<uint128>(low) * n_) >> 64);
  }

 private:
  __extension__ typedef unsigned __int128 uint128;
  std::uint32_t n_;
  std::uint64_t fraction_;  // wraps to 0 for n = 1, which still gives r mod 1
};

}  // namespace

void create_group(group_t *group, const point_t *points, int n_points,
                  int n_groups) {
  open_groups(group, n_points, n_groups);
  const point_t *next = points;
  for (auto &g : group->points) {
    g.assign(next, next + group->n_points_in_group);
    next += group->n_points_in_group;
  }
}

void create_group_random(group_t *group, const point_t *points, int n_points,
                         int n_groups) {
  open_groups(group, n_points, n_groups);
  const auto n = static_cast<std::size_t>(n_points);

  // Draw the whole order first. The only question ever asked of a slot is
  // whether it is taken, so one bit per slot will do: at millions of points
  // the table stays in cache while the draws probe it anywhere.
  std::vector<bool> taken(n);
  std::vector<int> order(n);
  const tirage_case tirage(n_points > 0 ? n_points : 1);
  for (std::size_t i = 0; i < n; i++) {
    int index = tirage();
    while (taken[static_cast<std::size_t>(index)]) {
      index = tirage();
    }
    taken[static_cast<std::size_t>(index)] = true;
    order[i] = index;
  }

  // Then gather the points straight into the groups, group 0 first. Apart
  // from the draws, these scattered reads are the cost of a shuffle: in a
  // loop of their own, and asked for a few points ahead, many of them are in
  // flight at once.
  constexpr std::size_t kAhead = 16;
  std::size_t i = 0;
  for (auto &g : group->points) {
    for (int k = 0; k < group->n_points_in_group; k++, i++) {
      if (i + kAhead < n) {
        __builtin_prefetch(&points[order[i + kAhead]]);
      }
      g.push_back(points[order[i]]);
    }
  }
}

std::vector<point_t> regroup(const group_t *group, int cadran_a, int cadran_b) {
  const auto &a = group->points[static_cast<std::size_t>(cadran_a)];
  const auto &b = group->points[static_cast<std::size_t>(cadran_b)];
  std::vector<point_t> result;
  result.reserve(a.size() + b.size());
  result.insert(result.end(), a.begin(), a.end());
  result.insert(result.end(), b.begin(), b.end());
  return result;
}

std::vector<point_t> peek_group(const group_t *group, int cadran) {
  return group->points[static_cast<std::size_t>(cadran)];
}

void print_group(const group_t *group) {
  std::printf("nb points %d ", group->n_points);
  std::printf("nb groups %d ", group->n_groups);
  std::printf("points per group %d \n", group->n_points_in_group);
  for (int i = 0; i < group->n_groups; i++) {
    const auto &g = group->points[static_cast<std::size_t>(i)];
    for (int j = 0; j < group->n_points_in_group; j++) {
      const point_t &p = g[static_cast<std::size_t>(j)];
      std::printf("[%d:%d] = %f,%f\n", i, j, p.x, p.y);
    }
  }
}

void destroy_group(group_t *group) {
  // Swapping with an empty vector gives the storage back, which clear()
  // alone would not.
  std::vector<std::vector<point_t>>().swap(group->points);
}
