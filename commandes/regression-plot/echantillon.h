// The sample of a large cloud that the picture draws: every k-th point in
// file order, k the smallest step that leaves at most 100000 of them. Each
// point drawn costs about 2 us in a PNG, 4 us and 104 bytes in an SVG,
// while a 3000000-point run drawn from 100000 of its points differs from
// its whole drawing in 2 pixels (12 from 50000): the picture is full long
// before the cloud is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace regression {

inline constexpr std::size_t kPlafondDessines = 100000;

// The step for a cloud of n points: 1 up to the ceiling, then the smallest
// k for which ceil(n / k) is at most the ceiling.
constexpr std::size_t pas_pour(std::size_t n) {
  return n > kPlafondDessines ? (n + kPlafondDessines - 1) / kPlafondDessines
                              : 1;
}

// How many points a step of `pas` draws of n: the first of every pas.
constexpr std::size_t dessines_pour(std::size_t n, std::size_t pas) {
  return (n + pas - 1) / pas;
}

// The group a point is drawn in, from its component of groupes.vec: 0, 1
// or 2, or -1 for any other value (the point of no group).
int groupe_de(double composante);

// One coordinate (or the groups) of the sample, read from the vector file
// open on `fd` a block at a time, whatever its size: every `pas`-th
// component from the first, into *gardees, with the file's number of
// components in *n. With `bornes`, also the smallest and the largest
// component of the whole file (NaN left out), in bornes[0] and bornes[1].
// Returns false with *erreur as lire_vec words it when the file is
// malformed.
bool echantillonner(int fd, std::size_t pas, std::vector<double> *gardees,
                    std::uint64_t *n, double *bornes, std::string *erreur);

}  // namespace regression
