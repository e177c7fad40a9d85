// Where the time of a run goes: the fits, the shuffle beside the plain
// integer-table shuffle it replaces, the squared error, and the floor that
// no implementation can beat, the raw draws a run must make.
//
//   build/bench/regression_bench --benchmark_repetitions=5
//
// BENCH_SEED (default 1) seeds the draw floor, so that it can be set beside
// a run of the program whose clock second is the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "default_cloud.h"
#include "equation.h"
#include "group.h"
#include "reference_shuffle.h"

namespace {

std::vector<point_t> generated(int n, unsigned seed = 1) {
  std::srand(seed);
  std::vector<point_t> points(static_cast<std::size_t>(n));
  generate_points(points.data(), n);
  return points;
}

void BM_fit_default_cloud(benchmark::State &state) {
  const auto &cloud = default_cloud();
  for (auto _ : state) {
    benchmark::DoNotOptimize(descente_gradient(cloud.data(), 30));
  }
}
BENCHMARK(BM_fit_default_cloud);

void BM_fit_33_generated(benchmark::State &state) {
  const auto cloud = generated(33);
  for (auto _ : state) {
    benchmark::DoNotOptimize(descente_gradient(cloud.data(), 33));
  }
}
BENCHMARK(BM_fit_33_generated);

// On a shared machine other work only ever slows a repetition down, so the
// fastest repetition is the one to compare.
double fastest(const std::vector<double> &times) {
  return *std::min_element(times.begin(), times.end());
}

template <void (*shuffle)(group_t *, const point_t *, int, int)>
void BM_shuffle(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto cloud = generated(n);
  for (auto _ : state) {
    std::srand(7);
    group_t groups;
    shuffle(&groups, cloud.data(), n, 3);
    benchmark::DoNotOptimize(groups.points.data());
    destroy_group(&groups);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_shuffle<create_group_random>)
    ->Name("BM_shuffle")
    ->Arg(30)
    ->Arg(30000)
    ->Arg(3000000)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shuffle<reference_create_group_random>)
    ->Name("BM_shuffle_plain_reference")
    ->Arg(30)
    ->Arg(30000)
    ->Arg(3000000)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

void BM_squared_error(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto cloud = generated(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(erreur_quadratique(1.0, 0.5, cloud.data(), n));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_squared_error)->Arg(3000000)->Unit(benchmark::kMillisecond);

// The raw draws a run of n points makes: one per generated point, then one
// per attempt of the shuffle, rejected or not. Counted once by replaying the
// shuffle's slot choices, then made with nothing else around them.
long mandated_draws(int n, unsigned seed) {
  std::srand(seed);
  for (int i = 0; i < n; i++) std::rand();
  std::vector<bool> taken(static_cast<std::size_t>(n));
  long attempts = 0;
  for (int i = 0; i < n; i++) {
    int index;
    do {
      index = std::rand() % n;
      attempts++;
    } while (taken[static_cast<std::size_t>(index)]);
    taken[static_cast<std::size_t>(index)] = true;
  }
  return n + attempts;
}

unsigned bench_seed() {
  const char *seed = std::getenv("BENCH_SEED");
  return seed != nullptr
             ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
             : 1u;
}

void BM_draw_floor(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const unsigned seed = bench_seed();
  const long draws = mandated_draws(n, seed);
  for (auto _ : state) {
    std::srand(seed);
    for (long i = 0; i < draws; i++) benchmark::DoNotOptimize(std::rand());
  }
  state.counters["draws"] = static_cast<double>(draws);
}
BENCHMARK(BM_draw_floor)
    ->Arg(3000000)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
