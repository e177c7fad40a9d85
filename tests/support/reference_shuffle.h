// The shuffled partition written the plain way: an int table marking taken
// slots with -1, a scratch copy of the shuffled sequence, then a partition
// of that copy in order. It makes exactly the production shuffle's draws,
// so it serves as the yardstick for its results and for its speed.
#pragma once

#include "group.h"

namespace regression {

void reference_create_group_random(group_t *group, const point_t *points,
                                   int n_points, int n_groups);

}  // namespace regression
