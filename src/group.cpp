#include "group.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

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

// The gather of the accepted order into the groups, group 0 first, trailing
// the draws: it takes entries 0 to publiees - 1 of ordre as they are
// published. Its reads of the source land anywhere in it and miss the
// cache; on a thread of their own they wait beside the draws instead of
// after them. It waits for a long train of entries, so that it never reads
// the cache lines the draws are writing and seldom wakes.
void rassembler(group_t *group, const point_t *points,
                const std::uint32_t *ordre,
                const std::atomic<std::size_t> &publiees) {
  constexpr std::size_t kTrain = std::size_t{1} << 16;
  constexpr std::size_t kAhead = 16;
  const auto n = static_cast<std::size_t>(group->n_points);
  const auto c = static_cast<std::size_t>(group->n_points_in_group);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t fin = publiees.load(std::memory_order_acquire);
    if (fin < n && fin - i < kTrain) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    for (; i < fin; i++) {
      if (i + kAhead < fin) {
        __builtin_prefetch(&points[ordre[i + kAhead]]);
      }
      group->points[i / c].push_back(points[ordre[i]]);
    }
  }
}

// Draws the shuffled order of n slots into ordre, publishing how far it has
// got after every batch. While k slots are free the next k draws are all
// needed, rejected or not, so a batch of at most k never draws more than
// the plain loop would. Each draw's slot is asked for ahead with a
// prefetch, which, unlike a load, the lock inside the next rand() does not
// wait for; the batch is probed once drawn, from the cache. The probe is
// branch-free, since whether a slot is taken cannot be predicted.
//
// The only question ever asked of a slot is whether it is taken, so one bit
// per slot will do (prises, zeroed, (n + 63) / 64 words): at millions of
// points the table stays in cache while the draws probe it anywhere. It
// allocates nothing, so it cannot throw while the gather waits on it.
void tirer_ordre(std::size_t n, std::uint32_t *ordre, std::uint64_t *prises,
                 std::atomic<std::size_t> *publiees,
                 std::atomic<std::size_t> *places) {
  const tirage_case tirage(n > 0 ? static_cast<int>(n) : 1);
  constexpr std::size_t kLot = 256;
  std::uint32_t lot[kLot];
  std::size_t acceptees = 0;
  while (acceptees < n) {
    const std::size_t k = std::min(n - acceptees, kLot);
    for (std::size_t j = 0; j < k; j++) {
      lot[j] = static_cast<std::uint32_t>(tirage());
      __builtin_prefetch(&prises[lot[j] / 64], 1);
    }
    for (std::size_t j = 0; j < k; j++) {
      const std::uint32_t index = lot[j];
      std::uint64_t &mot = prises[index / 64];
      const std::uint64_t bit = std::uint64_t{1} << (index % 64);
      const bool libre = (mot & bit) == 0;
      mot |= bit;
      // A rejected draw's entry is written over by the next draw; the last
      // draw of the shuffle is always accepted, so none lands past the end.
      ordre[acceptees] = index;
      acceptees += libre ? 1 : 0;
    }
    publiees->store(acceptees, std::memory_order_release);
    if (places != nullptr) {
      places->store(acceptees, std::memory_order_relaxed);
    }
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
                         int n_groups, std::atomic<std::size_t> *places) {
  open_groups(group, n_points, n_groups);
  const auto n = static_cast<std::size_t>(n_points);
  // Every entry of the order is written before the gather reads it.
  const auto ordre = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  std::vector<std::uint64_t> prises((n + 63) / 64);
  std::atomic<std::size_t> publiees{0};
  std::thread rassembleur;
  try {
    rassembleur = std::thread(rassembler, group, points, ordre.get(),
                              std::cref(publiees));
  } catch (const std::system_error &) {
    // No thread to be had: the gather follows the draws instead.
  }
  tirer_ordre(n, ordre.get(), prises.data(), &publiees, places);
  if (rassembleur.joinable()) {
    rassembleur.join();
  } else {
    rassembler(group, points, ordre.get(), publiees);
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
