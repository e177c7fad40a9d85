/*
 * Prints the records as plain text through stdio; print_group takes its loop bounds from the
 * record's own counts, so `points` must hold at least n_groups rows of n_points_in_group points.
 */
#include "impression.h"

#include <cstdio>

namespace regression {

void print_vector(vector_t vec) {
  std::printf("x: %f\n", vec.x);
  std::printf("y: %f\n", vec.y);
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

}  // namespace regression
