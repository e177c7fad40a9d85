// Where the time of a run goes: the fits, the shuffle (from the generator,
// as a run on glibc draws it, and from rand()), the squared error, and a
// whole run of the program beside the floor it is measured against, the
// run's own count of rand() calls made alone on one thread.
//
//   build/bench/regression_bench --benchmark_filter="BM_(run|draw_floor)/"
//       --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//       --benchmark_out=runs.json
//   bench/ratios.py runs.json
//
// BM_run/N/P/J starts the built program as a user would (with a fixed seed,
// its files into a fresh scratch directory) at N points, on the first P
// processors this process may use (0: all of them, as taskset gives them),
// with its default threads (J 0) or --jobs=J, and reports its wall time and
// its peak resident memory per point. BM_draw_floor makes as many rand()
// calls as that run draws, seeded the same way, each taken by remainder,
// and nothing else; the count comes from the seed, by the plain shuffle's
// own loop. bench/ratios.py sets each run beside its floor and the default
// threads beside one. REGRESSION_BENCH_LARGEST=1 adds the largest count;
// REGRESSION_BENCH_PROGRAM=PATH starts another build instead of this one.
// BM_small_run and BM_small_reference set the smallest runs against the plain C
// rendering of the run that the tests compare with. BM_exact_lines times the
// exact least-squares lines of a run's seven fits alone, on every processor and
// on one, to set beside BM_run. BM_squared_errors/N/K/T and BM_sums/N/K/T
// make K errors (or K fits' sums) over the same N points in one reading of
// them (T 1), as the fits of a run share their readings of a group, or in
// K readings (T 0). BM_study makes K runs of one count in one
// process (--runs=K), BM_study_processes the same K runs as K processes of
// `--json --no-files --seed=S` started one after another, as a shell loop over
// the seeds would: 1 000 runs of 30 points and 60 of 300 000.
// BM_study_summary makes 20 000 runs of 30 points with --summary, and
// BM_summary_figure summarises one figure of a million values alone.
// BM_summarize reads the lines of 50 000 runs of 30 points (some 300 MB)
// with --summarize on one processor, and reports the bytes of lines it
// reads a second.
// BM_accurate_descent times one accurate descent of the whole cloud under
// each method, in passes a second.
//
//   build/bench/regression_bench --benchmark_filter="study"
//       --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//
// BM_versus_numpy sets the program beside the same job in numpy
// (bench/numpy_peer.py): 60 runs of 300 000 points and one run of
// 30 000 000, on one processor each and the program on all of them too.
// BM_shuffle_draws draws a shuffle's order alone on one thread, and
// BM_generator makes as many values from the generator alone, beside it.
// REGRESSION_BENCH_LARGEST=1 adds BM_largest_with_files, the largest count
// with its files on all processors. tools/measure-against-numpy runs them in
// one sitting and prints their tables with bench/ratios.py.
//
// Compare the fastest repetitions ("_min"): other work on the machine only
// ever slows one down. The filter "BM_(run|draw_floor)/3000000/" picks one
// size alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "default_cloud.h"
#include "descente_precise.h"
#include "equation.h"
#include "experience.h"
#include "group.h"
#include "json.h"
#include "melange.h"
#include "moindres_carres.h"
#include "parallele.h"
#include "progression.h"
#include "statistiques.h"
#include "statut.h"
#include "tirage.h"

using namespace regression;

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSeed = 1700000000;

// The program the runs start: the one built beside the benchmark, or
// another build named by REGRESSION_BENCH_PROGRAM, to set two side by side
// in one sitting.
const char *program() {
  const char *other = std::getenv("REGRESSION_BENCH_PROGRAM");
  return other != nullptr && *other != '\0' ? other : REGRESSION_BINARY;
}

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

double fastest(const std::vector<double> &times) {
  return *std::min_element(times.begin(), times.end());
}

// The shuffle as a run on glibc makes it, drawn from the generator, on one
// thread and on every processor (threads 0); BM_shuffle_rand, the same
// shuffle drawn from rand() itself, as where the generator does not give
// this process's sequence.
template <typename Melange>
void shuffle(benchmark::State &state, const Melange &melanger) {
  const int n = static_cast<int>(state.range(0));
  const auto cloud = generated(n);
  for (auto _ : state) {
    group_t groups;
    melanger(&groups, cloud.data(), n);
    benchmark::DoNotOptimize(groups.points.data());
    destroy_group(&groups);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_shuffle(benchmark::State &state) {
  const int taches = state.range(1) == 0 ? processeurs_disponibles() : 1;
  shuffle(state, [taches](group_t *groups, const point_t *cloud, int n) {
    create_group_random(groups, cloud, n, 3, generateur_rand(7), taches);
  });
  state.counters["processors"] = taches;
}
BENCHMARK(BM_shuffle)
    ->ArgsProduct({{30, 30000, 3000000}, {1, 0}})
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);
void BM_shuffle_rand(benchmark::State &state) {
  shuffle(state, [](group_t *groups, const point_t *cloud, int n) {
    std::srand(7);
    create_group_random(groups, cloud, n, 3);
  });
}
BENCHMARK(BM_shuffle_rand)
    ->Arg(30)
    ->Arg(30000)
    ->Arg(3000000)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

// The shuffle's draws beside the generator's own cost, on one thread, at
// the same counts. BM_shuffle_draws draws the order of a run's shuffle
// alone (tirer_ordre: the table of taken slots and its summary, no gather),
// from where a run's shuffle starts in the stream, after the cloud's draws;
// BM_generator makes exactly as many values as that shuffle drew, with
// generateur_rand::remplir into one block of the shuffle's own size, reused,
// and nothing else. Each reports the draws and the time a draw
// (seconds_per_draw); bench/ratios.py divides one by the other.
constexpr int kDrawCounts[] = {300000, 3000000, 30000000};
constexpr std::size_t kBlocTirages = 2048;

generateur_rand start_of_shuffle(int n) {
  generateur_rand g(kSeed);
  g.avancer(static_cast<std::uint64_t>(n));
  return g;
}

// How many values the shuffle of n points draws from the fixed seed.
std::uint64_t shuffle_draws(int n) {
  static std::map<int, std::uint64_t> counted;
  if (!counted.contains(n)) {
    std::vector<std::uint32_t> ordre(static_cast<std::size_t>(n));
    counted[n] = tirer_ordre(ordre.data(), n, start_of_shuffle(n));
  }
  return counted[n];
}

void report_draws(benchmark::State &state, std::uint64_t draws) {
  state.counters["draws"] = static_cast<double>(draws);
  state.counters["seconds_per_draw"] =
      benchmark::Counter(static_cast<double>(draws),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
  state.counters["processors"] = 1;
}

void BM_shuffle_draws(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::uint32_t> ordre(static_cast<std::size_t>(n));
  std::uint64_t draws = 0;
  for (auto _ : state) {
    draws = tirer_ordre(ordre.data(), n, start_of_shuffle(n));
    benchmark::DoNotOptimize(ordre.data());
    benchmark::ClobberMemory();
  }
  report_draws(state, draws);
}
BENCHMARK(BM_shuffle_draws)
    ->ArgsProduct({{std::begin(kDrawCounts), std::end(kDrawCounts)}})
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

void BM_generator(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::uint64_t draws = shuffle_draws(n);
  alignas(64) std::array<std::uint32_t, kBlocTirages> bloc{};
  for (auto _ : state) {
    generateur_rand g = start_of_shuffle(n);
    std::uint32_t kept = 0;
    for (std::uint64_t left = draws; left > 0;) {
      const auto k =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlocTirages));
      g.remplir(bloc.data(), k);
      // One value of each block kept, and the block taken as read, so
      // that no value can be left unmade.
      kept ^= bloc[k - 1];
      benchmark::DoNotOptimize(bloc.data());
      benchmark::ClobberMemory();
      left -= k;
    }
    benchmark::DoNotOptimize(kept);
  }
  report_draws(state, draws);
}
BENCHMARK(BM_generator)
    ->ArgsProduct({{std::begin(kDrawCounts), std::end(kDrawCounts)}})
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

// K squared errors of K lines over the same points: in one reading of them
// (together 1), as the fits of a run share their readings of a group, or
// in K readings one after the other (together 0). Items are the points
// read for each error, so the two rates compare directly.
void BM_squared_errors(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto k = static_cast<std::size_t>(state.range(1));
  const bool ensemble = state.range(2) != 0;
  const auto cloud = generated(n);
  std::vector<vector_t> droites(k);
  for (std::size_t i = 0; i < k; i++) {
    droites[i] = {1.0 + (0.01 * static_cast<double>(i)), 0.5};
  }
  std::vector<double> erreurs(k);
  for (auto _ : state) {
    std::fill(erreurs.begin(), erreurs.end(), 0.0);
    if (ensemble) {
      cumuler_erreurs(droites, erreurs, cloud.data(), n);
    } else {
      for (std::size_t i = 0; i < k; i++) {
        erreurs[i] =
            erreur_quadratique(droites[i].x, droites[i].y, cloud.data(), n);
      }
    }
    benchmark::DoNotOptimize(erreurs.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n *
                          static_cast<std::int64_t>(k));
}
BENCHMARK(BM_squared_errors)
    ->Args({10000000, 3, 0})
    ->Args({10000000, 3, 1})
    ->Unit(benchmark::kMillisecond);

// The same for the sums of K fits over the same points.
void BM_sums(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto k = static_cast<std::size_t>(state.range(1));
  const bool ensemble = state.range(2) != 0;
  const auto cloud = generated(n);
  std::vector<sommes_t> sommes(k);
  for (auto _ : state) {
    std::fill(sommes.begin(), sommes.end(), sommes_t{0.0, 0.0, 0.0, 0.0});
    if (ensemble) {
      cumuler_sommes(sommes, cloud.data(), n);
    } else {
      for (auto &s : sommes) {
        s = cumuler_sommes(s, cloud.data(), n);
      }
    }
    benchmark::DoNotOptimize(sommes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n *
                          static_cast<std::int64_t>(k));
}
BENCHMARK(BM_sums)
    ->Args({10000000, 3, 0})
    ->Args({10000000, 3, 1})
    ->Unit(benchmark::kMillisecond);

// The exact least-squares lines of a run's seven fits, from its three
// groups, on every processor as in a run (threads 0) or on one: the cost
// that the exact lines add to BM_run at the same size.
void BM_exact_lines(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int taches = state.range(1) == 0 ? processeurs_disponibles() : 1;
  const std::vector<point_t> points = generated(n);
  const std::span<const point_t> tous(points);
  const auto tiers = static_cast<std::size_t>(n / 3);
  const std::vector<std::span<const point_t>> groupes = {
      tous.subspan(0, tiers), tous.subspan(tiers, tiers),
      tous.subspan(2 * tiers, tiers)};
  for (auto _ : state) {
    const auto c = cumuler_groupes(groupes, taches);
    benchmark::DoNotOptimize(resoudre(reunir(reunir(c[0], c[1]), c[2])));
    benchmark::DoNotOptimize(resoudre(reunir(c[0], c[1])));
    benchmark::DoNotOptimize(resoudre(reunir(c[0], c[2])));
    benchmark::DoNotOptimize(resoudre(reunir(c[1], c[2])));
    for (const cumul_mc &g : c) {
      benchmark::DoNotOptimize(resoudre(g));
    }
  }
  state.counters["processors"] = taches;
}
BENCHMARK(BM_exact_lines)
    ->ArgsProduct({{3000000, 30000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One accurate descent of the whole cloud of N points, under each method
// (0 fixed, 1 momentum, 2 Nesterov) at the rate and the momentum optimal
// for its quadratic, stopped by the gradient at its own tolerance, as
// `--method=...` gives them; the last argument 1 standardizes. The fixed
// step is held to a million passes, so that one iteration stays short.
// Reports the passes of one descent and the passes a second.
void BM_accurate_descent(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<point_t> points = generated(n);
  const std::vector<std::span<const point_t>> groupe = {
      std::span<const point_t>(points)};
  const quadratique_t q = quadratique(cumuler_groupes(groupe, 1)[0]);
  reglages_descente r;
  r.methode = static_cast<methode_descente>(state.range(1));
  r.automatique = true;
  r.critere = critere_arret::gradient;
  r.tolerance_auto = true;
  r.reduire = state.range(2) != 0;
  if (r.methode == methode_descente::fixe) r.max_passes = 1000000;
  long long passes = 0;
  for (auto _ : state) {
    const resultat_descente d = descente_precise(q, r);
    benchmark::DoNotOptimize(d);
    passes += d.passes;
  }
  state.counters["passes"] = benchmark::Counter(
      static_cast<double>(passes) / static_cast<double>(state.iterations()));
  state.counters["passes_per_s"] = benchmark::Counter(
      static_cast<double>(passes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_accurate_descent)
    ->ArgsProduct({{300000}, {0, 1, 2}, {0}})
    ->Args({3000, 2, 1})
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

// Wall time, for the benchmarks that time a whole run by hand.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// The counts a run and its floor are measured at.
constexpr int kCounts[] = {100000, 300000, 1000000, 3000000, 30000000};

void one_timed_iteration(benchmark::internal::Benchmark *b) {
  b->Iterations(1)
      ->UseManualTime()
      ->ComputeStatistics("min", fastest)
      ->Unit(benchmark::kMillisecond);
}

// The processors a run is given: the first `processors` of those this
// process may use, or all of them for 0; false where there are fewer.
bool first_processors(int processors, cpu_set_t *set) {
  CPU_ZERO(set);
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
    if (CPU_ISSET(cpu, &allowed) && (processors == 0 || taken < processors)) {
      CPU_SET(cpu, set);
      taken++;
    }
  }
  return processors == 0 || taken == processors;
}

// `binary` started with `words`, its output and messages discarded, as
// cheaply as a shell starts it (no copy of this process's memory), in
// `directory` where given and on `processors` processors (0: all those this
// process may use; the child takes them from this thread, as taskset gives
// them), and waited for; its resource use into *usage. Whether it ended as
// a run does (status 0, or 3 where a large cloud's fits diverge). It is
// given `environment`, this process's own unless told.
bool spawn_and_wait(const char *binary, std::vector<std::string> words,
                    const char *directory, int processors, struct rusage *usage,
                    char *const *environment = environ) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (directory != nullptr) {
    posix_spawn_file_actions_addchdir_np(&actions, directory);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  std::vector<char *> argv = {const_cast<char *>(binary)};
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  cpu_set_t before, set;
  const bool pinned = sched_getaffinity(0, sizeof before, &before) == 0 &&
                      first_processors(processors, &set) &&
                      sched_setaffinity(0, sizeof set, &set) == 0;
  pid_t pid = 0;
  const int failed = pinned ? posix_spawn(&pid, binary, &actions, nullptr,
                                          argv.data(), environment)
                            : -1;
  if (pinned) sched_setaffinity(0, sizeof before, &before);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return failed == 0 && wait4(pid, &status, 0, usage) == pid &&
         WIFEXITED(status) &&
         (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

// One run of `binary` with `words`, in a working directory of its own
// inside a fresh scratch directory (the reference run writes into the
// parent of its working directory), on `processors` processors. Returns its
// peak resident set in KiB, or -1 if it could not be run or failed; with
// `secondes`, the time from its start to its end, without the making and
// the removal of the scratch directory.
long run_program(const char *binary, std::vector<std::string> words,
                 int processors = 0, double *secondes = nullptr) {
  const fs::path dir = fs::temp_directory_path() /
                       ("regression_bench_" + std::to_string(getpid()));
  const fs::path work = dir / "run";
  fs::create_directories(work);
  struct rusage usage = {};
  const auto start = std::chrono::steady_clock::now();
  const bool ran = spawn_and_wait(binary, std::move(words), work.c_str(),
                                  processors, &usage);
  if (secondes != nullptr) *secondes = seconds_since(start);
  fs::remove_all(dir);
  return ran ? usage.ru_maxrss : -1;
}

// The words of a run of the program: the fixed seed, the count, and with
// jobs > 0 that many threads.
std::vector<std::string> words_of_run(int n, int jobs) {
  std::vector<std::string> words = {"--seed=" + std::to_string(kSeed), "-o",
                                    "..", std::to_string(n)};
  if (jobs > 0) words.push_back("--jobs=" + std::to_string(jobs));
  return words;
}

// A run of the program at n points on `processors` processors (0: all),
// with its default threads (jobs 0) or on that many: its wall time, the
// processors and its peak resident memory per point.
void time_run(benchmark::State &state, int n, int processors, int jobs) {
  cpu_set_t set;
  if (!first_processors(processors, &set)) {
    state.SkipWithError("fewer processors than that here");
    return;
  }
  long peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const long rss = run_program(program(), words_of_run(n, jobs), processors);
    const double took = seconds_since(start);
    if (rss < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(took);
    peak = std::max(peak, rss);
  }
  state.counters["processors"] = CPU_COUNT(&set);
  // A child started before its exec shares this process's memory, and its
  // peak counts this process's own: a peak no larger than that is not the
  // run's, and is left out (0).
  struct rusage self = {};
  getrusage(RUSAGE_SELF, &self);
  state.counters["peak_bytes_per_point"] =
      peak > self.ru_maxrss ? 1024.0 * static_cast<double>(peak) / n : 0.0;
}

// A run of the program at state.range(0) points on state.range(1)
// processors (0: all), with its default threads (state.range(2) 0) or on
// that many.
void BM_run(benchmark::State &state) {
  time_run(state, static_cast<int>(state.range(0)),
           static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
}
BENCHMARK(BM_run)
    ->ArgsProduct({{std::begin(kCounts), std::end(kCounts)},
                   {1, 2, 4, 0},
                   {0, 1}})
    ->Apply(one_timed_iteration);

// A run under the descent's settings beside the default one, on all
// processors: state.range(1) picks the settings from this table.
constexpr const char *kSettings[][2] = {
    {"", ""},
    {"--standardize", ""},
    {"--standardize", "--learning-rate=auto"},
    {"--method=momentum", ""},
};
void BM_run_settings(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  auto words = words_of_run(n, 0);
  for (const char *word : kSettings[state.range(1)]) {
    if (*word != '\0') words.insert(words.begin(), word);
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (run_program(program(), words) < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(seconds_since(start));
  }
  state.SetLabel(std::string(kSettings[state.range(1)][0]) + " " +
                 kSettings[state.range(1)][1]);
}
BENCHMARK(BM_run_settings)
    ->ArgsProduct({{3000000, 30000000}, {0, 1, 2, 3}})
    ->Apply(one_timed_iteration);

// The smallest runs, the default cloud (count 0 here) and 33 points, beside
// the plain C rendering of the run (built with the same optimisation),
// started the same way.
std::vector<std::string> small_words(int n) {
  std::vector<std::string> words = {"--seed=" + std::to_string(kSeed)};
  if (n > 0) words.push_back(std::to_string(n));
  return words;
}

void small_run(benchmark::State &state, const char *binary, bool seed_word) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto words = small_words(n);
    // The reference reads its seed from the clock, not from a word.
    if (!seed_word) words.erase(words.begin());
    // A run this small takes about as long as making and removing its
    // scratch directory: only the run itself is timed.
    double took = 0;
    if (run_program(binary, words, 0, &took) < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(took);
  }
}
void BM_small_run(benchmark::State &state) {
  small_run(state, program(), true);
}
void BM_small_reference(benchmark::State &state) {
  small_run(state, REFERENCE_BINARY, false);
}
BENCHMARK(BM_small_run)
    ->Arg(0)
    ->Arg(33)
    ->UseManualTime()
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_small_reference)
    ->Arg(0)
    ->Arg(33)
    ->UseManualTime()
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMicrosecond);

// The program started with `words` in this directory, on every processor;
// whether it ended as a run does.
bool run_quietly(const char *binary, std::vector<std::string> words) {
  struct rusage usage = {};
  return spawn_and_wait(binary, std::move(words), nullptr, 0, &usage);
}

// A study and the processes it stands for, at the same sizes: {count, runs}.
void study_sizes(benchmark::internal::Benchmark *b) {
  b->Args({30, 1000})
      ->Args({300000, 60})
      ->UseManualTime()
      ->ComputeStatistics("min", fastest)
      ->Unit(benchmark::kMillisecond);
}

// state.range(1) runs of state.range(0) points from the fixed seed, in one
// process.
void BM_study(benchmark::State &state) {
  const auto n = std::to_string(state.range(0));
  const auto runs = std::to_string(state.range(1));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!run_quietly(program(), {"--runs=" + runs,
                                 "--seed=" + std::to_string(kSeed), n})) {
      state.SkipWithError("the study failed");
      return;
    }
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["processors"] = processeurs_disponibles();
}
BENCHMARK(BM_study)->Apply(study_sizes);

// The same runs, one process a seed, one after another.
void BM_study_processes(benchmark::State &state) {
  const auto n = std::to_string(state.range(0));
  const auto runs = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < runs; i++) {
      if (!run_quietly(program(), {"--json", "--no-files",
                                   "--seed=" + std::to_string(kSeed + i), n})) {
        state.SkipWithError("a run failed");
        return;
      }
    }
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["processors"] = processeurs_disponibles();
}
BENCHMARK(BM_study_processes)->Apply(study_sizes);

// The program beside what a user would run instead, the same job in numpy
// (bench/numpy_peer.py: the cloud, the split into thirds and the seven
// lines with their errors), each started as a process and timed whole, its
// start included, as a user waits for it.
//
// BM_versus_numpy/JOB/P/WHO: JOB 0 is 60 runs of 300 000 points in one
// process (`--runs=60`), JOB 1 one run of 30 000 000 points (`--json
// --no-files`); P 1 runs it on the first processor this process may use,
// the program with --jobs=1 and numpy's threads at one, P 0 on all of them
// with the program's default threads; WHO 0 is the program, WHO 1 the numpy
// peer, which is measured on one processor only. bench/ratios.py sets each
// of the program's rows beside the peer's on one processor.
const char *python() {
  const char *other = std::getenv("REGRESSION_BENCH_PYTHON");
  return other != nullptr && *other != '\0' ? other : "/usr/bin/python3";
}

// The jobs: how many runs, of how many points.
struct job_t {
  int runs;
  int n;
};
constexpr job_t kJobs[] = {{60, 300000}, {1, 30000000}};

// The words of the program's run of `job`, on one thread or its default.
std::vector<std::string> program_words(const job_t &job, bool one_thread) {
  std::vector<std::string> words;
  if (job.runs > 1) {
    words.push_back("--runs=" + std::to_string(job.runs));
  } else {
    words.insert(words.end(), {"--json", "--no-files"});
  }
  words.push_back("--seed=" + std::to_string(kSeed));
  if (one_thread) words.emplace_back("--jobs=1");
  words.push_back(std::to_string(job.n));
  return words;
}

// The peer's words for the same job: its script, then its options.
std::vector<std::string> peer_words(const job_t &job) {
  return {NUMPY_PEER, "--runs=" + std::to_string(job.runs),
          "--seed=" + std::to_string(kSeed), std::to_string(job.n)};
}

// This process's environment with the threads of numpy's linear algebra at
// one, under each name its libraries read; the strings it points into are
// its own.
class environment_one_thread {
 public:
  environment_one_thread() {
    static constexpr const char *kThreads[] = {
        "OPENBLAS_NUM_THREADS=", "OMP_NUM_THREADS=", "MKL_NUM_THREADS="};
    for (char **e = environ; *e != nullptr; e++) {
      const std::string_view entry(*e);
      if (std::ranges::none_of(kThreads, [entry](const char *name) {
            return entry.starts_with(name);
          })) {
        entries_.emplace_back(entry);
      }
    }
    for (const char *name : kThreads)
      entries_.push_back(std::string(name) + "1");
    for (std::string &entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char *const *get() const { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char *> pointers_;
};

void BM_versus_numpy(benchmark::State &state) {
  const job_t &job = kJobs[state.range(0)];
  const int processors = static_cast<int>(state.range(1));
  const bool peer = state.range(2) != 0;
  cpu_set_t set;
  if (!first_processors(processors, &set)) {
    state.SkipWithError("fewer processors than that here");
    return;
  }
  const environment_one_thread one_thread;
  char *const *environment = processors == 1 ? one_thread.get() : environ;
  const char *binary = peer ? python() : program();
  for (auto _ : state) {
    auto words = peer ? peer_words(job) : program_words(job, processors == 1);
    struct rusage usage = {};
    const auto start = std::chrono::steady_clock::now();
    const bool ran = spawn_and_wait(binary, std::move(words), nullptr,
                                    processors, &usage, environment);
    const double took = seconds_since(start);
    if (!ran) {
      state.SkipWithError(peer ? "the numpy peer failed (is numpy installed?)"
                               : "the program failed");
      return;
    }
    state.SetIterationTime(took);
  }
  state.counters["processors"] = CPU_COUNT(&set);
  state.SetLabel(peer ? "numpy peer" : "regression");
}
BENCHMARK(BM_versus_numpy)
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({1, 0, 0})
    ->Apply(one_timed_iteration);

// state.range(1) runs of state.range(0) points summarised, in one process.
void BM_study_summary(benchmark::State &state) {
  const auto n = std::to_string(state.range(0));
  const auto runs = std::to_string(state.range(1));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!run_quietly(program(), {"--runs=" + runs, "--summary",
                                 "--seed=" + std::to_string(kSeed), n})) {
      state.SkipWithError("the study failed");
      return;
    }
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["processors"] = processeurs_disponibles();
}
BENCHMARK(BM_study_summary)
    ->Args({30, 20000})
    ->UseManualTime()
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

// One figure of state.range(0) values summarised: the sums, the sort behind
// the median and the quantiles, and the mean's interval.
void BM_summary_figure(benchmark::State &state) {
  std::mt19937_64 alea(kSeed);
  std::normal_distribution<double> normale(1.0, 0.01);
  std::vector<double> valeurs(static_cast<std::size_t>(state.range(0)));
  for (double &v : valeurs) v = normale(alea);
  for (auto _ : state) {
    benchmark::DoNotOptimize(resumer(valeurs));
  }
}
BENCHMARK(BM_summary_figure)
    ->Arg(1000000)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

// The lines that `--runs=runs --seed=kSeed 30` prints, made here run by
// run, into a file of their own; its size.
std::uintmax_t write_study_lines(const fs::path &path, int runs) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < runs; i++) {
    const unsigned seed = kSeed + static_cast<unsigned>(i);
    source_tirages source;
    source.flux = generateur_rand(seed);
    progression muette(false);
    const reglages_descente defaults;
    const experience_t run =
        calculer_experience(true, 30, source, defaults, muette);
    out << ligne_json(run, {seed, std::string("30"), nullptr,
                            statut_du_run(run, nullptr), defaults});
  }
  out.close();
  return fs::file_size(path);
}

// --summarize over the lines of state.range(0) runs, on one processor, the
// file in the page cache after the first reading.
void BM_summarize(benchmark::State &state) {
  const fs::path path =
      fs::temp_directory_path() /
      ("regression_bench_lines_" + std::to_string(getpid()) + ".jsonl");
  const std::uintmax_t bytes =
      write_study_lines(path, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    struct rusage usage = {};
    if (!spawn_and_wait(program(), {"--summarize", path.string()}, nullptr, 1,
                        &usage)) {
      state.SkipWithError("--summarize failed");
      break;
    }
    state.SetIterationTime(seconds_since(start));
  }
  fs::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) *
                          static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_summarize)
    ->Arg(50000)
    ->UseManualTime()
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMillisecond);

// The number of rand() calls a run of n generated points makes, from the
// seed: one a point for the cloud, then the plain shuffle's loop, which
// draws until every slot has come up once.
long draws_of_run(int n) {
  static std::map<int, long> counted;
  if (!counted.contains(n)) {
    std::srand(kSeed);
    for (int i = 0; i < n; i++) {
      std::rand();
    }
    std::vector<bool> taken(static_cast<std::size_t>(n));
    long draws = n;
    for (int accepted = 0; accepted < n; draws++) {
      const auto slot = static_cast<std::size_t>(std::rand() % n);
      if (!taken[slot]) {
        taken[slot] = true;
        accepted++;
      }
    }
    counted[n] = draws;
  }
  return counted[n];
}

void BM_draw_floor(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const long draws = draws_of_run(n);
  if (draws < n) {
    state.SkipWithError("the draws could not be counted");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::srand(kSeed);
    unsigned sink = 0;
    // The cloud's draws by remainder of 11, the shuffle's by remainder of n.
    for (long i = 0; i < n; i++) {
      sink += static_cast<unsigned>(std::rand() % 11);
    }
    for (long i = n; i < draws; i++) {
      sink += static_cast<unsigned>(std::rand() % n);
    }
    benchmark::DoNotOptimize(sink);
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["draws"] = static_cast<double>(draws);
}
BENCHMARK(BM_draw_floor)
    ->ArgsProduct({{std::begin(kCounts), std::end(kCounts)}})
    ->Apply(one_timed_iteration);

// The largest count the program accepts.
constexpr int kLargest = 214748366;

// A run of the largest count with its ten files, on every processor with
// the program's default threads, as BM_run times it: alone, so that a
// filter of its name measures it and nothing else.
void BM_largest_with_files(benchmark::State &state) {
  time_run(state, kLargest, 0, 0);
}

}  // namespace

// REGRESSION_BENCH_LARGEST=1 adds the largest count accepted, which takes
// some 9 GB a run, and a minute or so to count its draws: BM_run and
// BM_draw_floor at that count, and BM_largest_with_files.
int main(int argc, char **argv) {
  if (std::getenv("REGRESSION_BENCH_LARGEST") != nullptr) {
    for (auto *b : {benchmark::RegisterBenchmark("BM_run", BM_run)
                        ->Args({kLargest, 0, 0}),
                    benchmark::RegisterBenchmark("BM_draw_floor", BM_draw_floor)
                        ->Arg(kLargest),
                    benchmark::RegisterBenchmark("BM_largest_with_files",
                                                 BM_largest_with_files)}) {
      b->Iterations(1)
          ->UseManualTime()
          ->ComputeStatistics("min", fastest)
          ->Unit(benchmark::kSecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
