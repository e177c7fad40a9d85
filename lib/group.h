// Point groups: a point array cut into equal groups, in input order or
// shuffled, and copies of one group or of two groups joined.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "equation.h"
#include "suivi.h"
#include "tirage.h"
#include "vecteur_grand.h"

namespace regression {

// The cloud is cut into this many groups; the point count is lowered to a
// multiple of it.
constexpr int kNombreGroupes = 3;

// One partition. The record's storage belongs to the caller; the group arrays
// belong to the record, which holds every point by value and never refers to
// the array it was built from.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
typedef struct _group_t {  // the tag is part of the record's interface
  int n_points;            // number of points partitioned
  int n_groups;            // number of groups
  int n_points_in_group;   // n_points / n_groups
  // Entry g is group g, holding n_points_in_group points: elements
  // g * n_points_in_group onwards of the partitioned sequence, in its order.
  // Each group is written whole by the gather, never zeroed first
  // (vecteur_grand.h).
  std::vector<vecteur_grand<point_t>> points;
} group_t;

// Preconditions of the create operations, which they do not test:
// n_groups >= 1, n_points >= 0 and a multiple of n_groups, and points holding
// at least n_points points. Both fill all four fields of a record that is
// empty or has been through destroy_group, and only read the source array.

// Fills the record with the points in input order.
void create_group(group_t *group, const point_t *points, int n_points,
                  int n_groups);

// Fills the record with the points in a uniformly shuffled order. Each slot
// of the sequence draws get_random_int(0, n_points - 1) until it lands on a
// source point not yet taken; every attempt, rejected or not, is one draw,
// so the groups and the generator's state afterwards depend only on the
// generator's state before and on n_points. No draw for n_points = 0.
// The draws are all made on the calling thread; from kSeuilParallele points
// on, the points are gathered into the groups on a second one, joined
// before the call returns. When `avancement` is given, it follows the share
// of the shuffle's expected draws made so far, short of kAvancementComplet
// until the groups are filled, then kAvancementComplet.
void create_group_random(group_t *group, const point_t *points, int n_points,
                         int n_groups,
                         std::atomic<std::size_t> *avancement = nullptr);

// The same shuffle, drawn from `tirages` (a generator, or rand() itself):
// the groups are those create_group_random makes when rand() would give the
// sequence that `tirages` gives. From a generator, the draws are made on up
// to `taches` threads, the calling one included, in rounds of `manche`
// draws (0: the count of points, at least 4096), then the points gathered
// into the groups the same way; below kSeuilParallele draws a round is one
// task and no thread is started. From rand() itself, as the call above.
// `avancement` as above. Where `groupes_des_points` is given (n_points
// bytes, n_groups at most 256), entry i receives the group (0 to
// n_groups - 1) that source point i was put in: read from the shuffle's own
// order, never by searching the groups for the point, so that equal points
// keep their own groups. Where `temoin` is given too, it is told of each
// value `avancement` takes. Where `dixiemes` is given, the points of a
// generated cloud are gathered from their tenths (see melanger). Throws
// std::bad_alloc when memory runs out.
void create_group_random(group_t *group, const point_t *points, int n_points,
                         int n_groups, const flux_tirages &tirages, int taches,
                         std::atomic<std::size_t> *avancement = nullptr,
                         std::uint64_t manche = 0,
                         std::uint8_t *groupes_des_points = nullptr,
                         temoin_t *temoin = nullptr,
                         const std::uint8_t *dixiemes = nullptr);

// A fresh copy of group cadran_a followed by group cadran_b, each in its
// stored order: 2 * n_points_in_group points. The indices may be equal.
std::vector<point_t> regroup(const group_t *group, int cadran_a, int cadran_b);

// A fresh copy of group cadran: n_points_in_group points.
std::vector<point_t> peek_group(const group_t *group, int cadran);

// Releases the group arrays; the counts keep their values and the record can
// be filled again. Copies made by regroup and peek_group stay valid.
void destroy_group(group_t *group);

}  // namespace regression
