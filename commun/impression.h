// The experiment's records written on standard output as they are, for a
// look at them while working on the code; the library itself prints
// nothing.
#pragma once

#include "equation.h"
#include "group.h"

namespace regression {

// Writes "x: %f\n" then "y: %f\n" to standard output.
void print_vector(vector_t vec);

// Writes the partition to standard output: a header line with the three
// counts, then one "[group:position] = x,y" line per point, group by group.
void print_group(const group_t *group);

}  // namespace regression
