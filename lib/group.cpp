/*
 * Splits a cloud of points into equal groups held in one record, either in the order given or
 * shuffled, and copies groups back out. Both ways of filling first size the record through
 * open_groups, then write the points. The readers return copies, which outlive the record's
 * storage.
 */
#include "group.h"

#include "melange.h"

namespace regression {

namespace {

// Stores the counts and sizes the record's groups, which stay empty with room
// for n_points_in_group points each.
void open_groups(group_t *group, int n_points, int n_groups) {
  group->n_points = n_points;
  group->n_groups = n_groups;
  // Integer division: n_groups must not be zero, and 10 points in 3 groups give 3 each, so
  // create_group leaves the tenth out.
  group->n_points_in_group = n_points / n_groups;
  group->points.assign(static_cast<std::size_t>(n_groups), {});
  for (auto &g : group->points) {
    g.reserve(static_cast<std::size_t>(group->n_points_in_group));
  }
}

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
                         int n_groups, std::atomic<std::size_t> *avancement) {
  // A default flux_tirages draws from rand() itself, so the caller's seeding decides the shuffle.
  create_group_random(group, points, n_points, n_groups, flux_tirages(), 1,
                      avancement);
}

void create_group_random(group_t *group, const point_t *points, int n_points,
                         int n_groups, const flux_tirages &tirages, int taches,
                         std::atomic<std::size_t> *avancement,
                         std::uint64_t manche, std::uint8_t *groupes_des_points,
                         temoin_t *temoin, const std::uint8_t *dixiemes) {
  // Must come first: melanger is passed no counts, only the record.
  open_groups(group, n_points, n_groups);
  melanger(group, points, tirages, taches, avancement, manche,
           groupes_des_points, temoin, dixiemes);
}

std::vector<point_t> regroup(const group_t *group, int cadran_a, int cadran_b) {
  // Neither index is checked against the number of groups; equal indices would return that group's
  // points twice.
  const auto &a = group->points[static_cast<std::size_t>(cadran_a)];
  const auto &b = group->points[static_cast<std::size_t>(cadran_b)];
  std::vector<point_t> result;
  result.reserve(a.size() + b.size());
  result.insert(result.end(), a.begin(), a.end());
  result.insert(result.end(), b.begin(), b.end());
  return result;
}

std::vector<point_t> peek_group(const group_t *group, int cadran) {
  const auto &g = group->points[static_cast<std::size_t>(cadran)];
  return {g.begin(), g.end()};
}

// Only the points go; the counts keep their old values.
void destroy_group(group_t *group) {
  // Swapping with an empty vector gives the storage back, which clear()
  // alone would not.
  decltype(group->points)().swap(group->points);
}

}  // namespace regression
