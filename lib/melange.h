// The shuffle behind create_group_random: the plain loop's order of the
// points, drawn from a flux of rand()'s sequence on one thread or in rounds
// on several, then gathered into the groups.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "group.h"
#include "tirage.h"

namespace regression {

// The harmonic number H(k) = 1 + 1/2 + ... + 1/k, 0 for k = 0, within
// 2e-7 for every k: the expected draws of a step that measures its share by
// them (a shuffle whose last k slots are free takes n H(k) more draws on
// average).
double nombre_harmonique(std::size_t k);

// Fills the groups of `group`, whose counts are set and whose groups are
// empty, with the points in the order the plain loop gives: each slot of
// the sequence draws r mod n_points, r the next value of `tirages`, until it
// lands on a source point not yet taken. Where `tirages` is divisible, the
// draws are made on up to `taches` threads, the calling one included, in
// rounds of `manche` draws (0: the count of points, at least 4096), and the
// points gathered on as many; below kSeuilParallele draws a round is one
// task and no thread is started. From rand() itself, the draws are made on
// the calling thread, as many as the plain loop makes, no more, and the
// points gathered behind them on a second thread from kSeuilParallele
// points on. When `avancement` is given, it follows the share of the
// shuffle's expected draws made so far, short of kAvancementComplet until
// the groups are filled, then kAvancementComplet. Where
// `groupes_des_points` is given (n_points bytes), entry i receives the group
// that source point i went to, read from the order drawn. Where `temoin` is
// given with `avancement`, it is told of each value `avancement` takes.
// Where `dixiemes` is given (n_points bytes), `points` is a generated cloud
// and entry i holds point i's tenths (see point_genere): from a generator,
// the gather makes each point again from its index and that byte, reading
// one byte of the cloud's where it would read sixteen, the same doubles.
// Throws std::bad_alloc when memory runs out.
void melanger(group_t *group, const point_t *points,
              const flux_tirages &tirages, int taches,
              std::atomic<std::size_t> *avancement, std::uint64_t manche,
              std::uint8_t *groupes_des_points = nullptr,
              temoin_t *temoin = nullptr,
              const std::uint8_t *dixiemes = nullptr);

// The shuffle's order alone, drawn on the calling thread from `tirages`
// without gathering any point: ordre[i] receives the source point of slot
// i, as melanger takes it, for i from 0 to n - 1. Returns how many values it
// drew, the last acceptance's block included. What the draws cost, apart
// from the gather. Throws std::bad_alloc when memory runs out.
std::uint64_t tirer_ordre(std::uint32_t *ordre, int n,
                          const flux_tirages &tirages);

}  // namespace regression
