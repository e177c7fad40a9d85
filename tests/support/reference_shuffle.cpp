#include "reference_shuffle.h"

#include <vector>

namespace regression {

void reference_create_group_random(group_t *group, const point_t *points,
                                   int n_points, int n_groups) {
  std::vector<int> indexes(static_cast<std::size_t>(n_points));
  for (int k = 0; k < n_points; k++) {
    indexes[static_cast<std::size_t>(k)] = k;
  }
  std::vector<point_t> tmp(static_cast<std::size_t>(n_points));
  for (int i = 0; i < n_points; i++) {
    int index = get_random_int(0, n_points - 1);
    while (indexes[static_cast<std::size_t>(index)] == -1) {
      index = get_random_int(0, n_points - 1);
    }
    indexes[static_cast<std::size_t>(index)] = -1;
    tmp[static_cast<std::size_t>(i)] = points[index];
  }
  create_group(group, tmp.data(), n_points, n_groups);
}

}  // namespace regression
