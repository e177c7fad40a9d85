// The experiment's 30-point default cloud, as a test fixture.
#pragma once

#include <vector>

#include "equation.h"

namespace regression {

inline const std::vector<point_t> &default_cloud() {
  static const std::vector<point_t> cloud = {
      {0, 0.6}, {0, 1.0}, {0, 0.6}, {1, 1.2},  {1, 1.1}, {1, 1.4},
      {2, 2.0}, {2, 2.6}, {2, 2.3}, {3, 3.1},  {3, 3.8}, {3, 3.7},
      {4, 4.5}, {4, 4.3}, {4, 4.7}, {5, 5.4},  {5, 5.9}, {5, 6.0},
      {6, 6.2}, {6, 6.0}, {6, 7.0}, {7, 7.8},  {7, 7.5}, {7, 7.0},
      {8, 8.4}, {8, 8.6}, {8, 8.0}, {9, 10.0}, {9, 9.3}, {9, 10.0},
  };
  return cloud;
}

}  // namespace regression
