// A study of many runs as a user makes one: each line the single run of its
// seed, the same lines on any number of threads, each line out as soon as
// its run ends, the summary held to the lines by a strict reader, and
// standard output full or closed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

constexpr char kJq[] = "/usr/bin/jq";
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kSummaryChecker[] = SUPPORT_DIR "/check_summary.py";

// The JSON values of a text as jq reads them, one a line with the keys of
// every object sorted: two values are equal exactly when their lines are.
std::vector<std::string> values_of(const Sandbox &box,
                                   const std::string &text) {
  const fs::path path = box.root().string() + ".values";
  { std::ofstream(path, std::ios::binary) << text; }
  const Outcome r = box.run(kJq, {"-S", "-c", ".", path.string()});
  fs::remove(path);
  EXPECT_EQ(0, r.status) << r.err;
  return lines_of(r.out);
}

std::vector<std::string> with_count(std::vector<std::string> words,
                                    const char *count) {
  if (count != nullptr) words.emplace_back(count);
  return words;
}

// The words of a and then of b.
std::vector<std::string> joined(std::vector<std::string> a,
                                const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The seed of run i of a study from `first`, as the C library's unsigned
// seed wraps.
std::string seed_of(std::uint32_t first, int i) {
  return std::to_string(static_cast<std::uint32_t>(first + i));
}

Options other_rand(Options options = {}) {
  options.preload = OTHER_RAND_LIBRARY;
  return options;
}

TEST(study, each_line_is_the_single_run_of_its_seed) {
  const struct {
    const char *count;
    std::uint32_t first;
    int runs;
    bool other_rand;  // draws from rand() itself, one run after another
    std::vector<std::string> settings = {};  // of the descent
  } cases[] = {
      {nullptr, 7, 3, false},         // the default cloud
      {"33", 4294967294u, 4, false},  // converging, the seeds wrapping to 0
      {"36", 3, 3, false},            // diverging
      {"3", 11, 2, false},            // no line determined
      {"33", 4294967295u, 3, true},
      {"36", 3, 2, true},
      // Off the defaults: fits that stop short of the line in every run,
      // in none, in some.
      {"300", 5, 3, false, {"--learning-rate=auto"}},
      {"300", 5, 3, false, {"--method=nesterov"}},
      {"36", 5, 4, false, {"--method=momentum", "--max-passes=120"}},
  };
  for (const auto &c : cases) {
    Sandbox box("study_lines");
    const std::string what = label(c.count) + " from " +
                             std::to_string(c.first) +
                             (c.other_rand ? " on another rand()" : "");
    const Options options = c.other_rand ? other_rand() : Options{};
    const Outcome study =
        box.run(REGRESSION_BINARY,
                with_count(joined({"--runs=" + std::to_string(c.runs),
                                   "--seed=" + std::to_string(c.first)},
                                  c.settings),
                           c.count),
                options);
    const std::vector<std::string> lines = lines_of(study.out);
    ASSERT_EQ(static_cast<std::size_t>(c.runs), lines.size()) << what;
    const std::vector<std::string> values = values_of(box, study.out);
    ASSERT_EQ(lines.size(), values.size()) << what;

    // The study's status and warnings, as the single runs give them.
    int status = 0;
    std::string diverged, at_limit, undetermined, short_of;
    int diverged_runs = 0, limit_runs = 0, undetermined_runs = 0,
        short_runs = 0;
    for (int i = 0; i < c.runs; i++) {
      const std::string seed = seed_of(c.first, i);
      const Outcome single = box.run(
          REGRESSION_BINARY,
          with_count(
              joined({"--json", "--no-files", "--seed=" + seed}, c.settings),
              c.count),
          options);
      const std::vector<std::string> value = values_of(box, single.out);
      ASSERT_EQ(1u, value.size()) << what;
      EXPECT_EQ(value[0], values[static_cast<std::size_t>(i)])
          << what << ", seed " << seed;
      status = std::max(status, single.status);
      if (single.status == 3 && diverged_runs++ == 0) diverged = seed;
      if (single.err.find("stopped at its limit of") != std::string::npos &&
          limit_runs++ == 0) {
        at_limit = seed;
      }
      if (single.err.find("its line is not determined") != std::string::npos &&
          undetermined_runs++ == 0) {
        undetermined = seed;
      }
      if (single.err.find("stopped short of the least-squares line") !=
              std::string::npos &&
          short_runs++ == 0) {
        short_of = seed;
      }
    }
    EXPECT_EQ(status, study.status) << what;
    std::ostringstream warnings;
    const auto warn = [&warnings, &c](const char *what_of, int runs,
                                      const std::string &seed) {
      if (runs > 0) {
        warnings << "regression: warning: " << what_of << " in " << runs
                 << " of the " << c.runs << " runs, the first of seed " << seed
                 << "\n";
      }
    };
    warn("a fit diverged", diverged_runs, diverged);
    warn("a fit stopped at its limit of passes", limit_runs, at_limit);
    warn("a fit has no determined line", undetermined_runs, undetermined);
    warn("a fit stopped short of the least-squares line", short_runs, short_of);
    EXPECT_EQ(warnings.str(), study.err) << what;
    EXPECT_EQ(0, box.file_count()) << what;
  }
}

TEST(study, exits_with_the_largest_status_of_its_runs) {
  // The first run diverges and the last does not: on one thread each run
  // is a lot of its own, on two the runs go in lots of two, so that the
  // status is the largest over the lots and over the runs of a lot.
  const std::vector<std::string> descent = {
      "--seed=27", "--learning-rate=0.001298", "--max-passes=171277", "36"};
  const struct {
    int runs;
    const char *jobs;
  } cases[] = {{2, "-j1"}, {64, "-j2"}};
  for (const auto &c : cases) {
    Sandbox box("study_status");
    const std::string what = std::to_string(c.runs) + " runs " + c.jobs;
    std::vector<std::string> words = {"--runs=" + std::to_string(c.runs),
                                      c.jobs};
    words.insert(words.end(), descent.begin(), descent.end());
    // The single runs' statuses, each as the program gives it alone.
    std::vector<int> singles;
    for (int i = 0; i < c.runs; i++) {
      const Outcome single =
          box.run(REGRESSION_BINARY,
                  {"--no-files", "--seed=" + seed_of(27, i),
                   "--learning-rate=0.001298", "--max-passes=171277", "36"});
      singles.push_back(single.status);
    }
    ASSERT_EQ(3, singles.front()) << what << ": the first run diverges";
    ASSERT_EQ(0, singles.back()) << what << ": the last converges";
    for (const std::vector<std::string> &study :
         {words, with_count(words, "--summary")}) {
      const Outcome r = box.run(REGRESSION_BINARY, study);
      EXPECT_EQ(*std::max_element(singles.begin(), singles.end()), r.status)
          << what << (study.size() > words.size() ? " --summary" : "");
    }
  }
}

TEST(study, prints_the_same_bytes_on_any_number_of_threads) {
  const struct {
    std::vector<std::string> study;
    std::size_t runs;
    std::vector<std::vector<std::string>> jobs;  // each against -j1
  } cases[] = {
      // Small runs, one a thread; --no-files and --json, which a study
      // implies, change nothing.
      {{"--runs=40", "--seed=100", "33"},
       40,
       {{"-j4"}, {"-j7", "--no-files", "--json"}}},
      // Runs past the threshold of threads, several at once: four on one
      // thread each, three on two each, and more threads than runs; the
      // rate that converges, so that every figure is in the lines.
      {{"--runs=6", "--seed=100", "--learning-rate=auto", "69999"},
       6,
       {{"-j4"}, {"-j6"}, {"-j8"}, {"-j13"}}},
  };
  for (const auto &c : cases) {
    Sandbox box("study_jobs");
    std::vector<std::string> alone = c.study;
    alone.emplace_back("-j1");
    const Outcome one = box.run(REGRESSION_BINARY, alone);
    const std::string what = c.study[0] + " of " + c.study.back();
    ASSERT_EQ(0, one.status) << what << one.err;
    ASSERT_EQ(c.runs, lines_of(one.out).size()) << what;
    for (const std::vector<std::string> &words : c.jobs) {
      std::vector<std::string> shared = c.study;
      shared.insert(shared.end(), words.begin(), words.end());
      const Outcome many = box.run(REGRESSION_BINARY, shared);
      EXPECT_EQ(0, many.status) << what << " " << words[0] << many.err;
      EXPECT_TRUE(one.out == many.out) << what << " " << words[0];
    }
  }
}

// Up to 60 s for a line on `fd`, read byte by byte; what was read.
std::string line_from(int fd) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 60000) == 1 && read(fd, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

TEST(study, writes_each_line_as_soon_as_its_run_ends) {
  // The second run waits, in its srand(), until the gate exists: the first
  // line must reach the pipe before it, while the study goes on.
  Sandbox box("study_stream");
  const fs::path pipe = box.root() / "pipe";
  const fs::path gate = box.root() / "gate";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  Options options = other_rand();
  options.out_path = pipe.string();
  options.environment = {{"OTHER_RAND_GATE", gate.string()},
                         {"OTHER_RAND_GATE_SEED", "11"}};
  const pid_t pid =
      box.start(REGRESSION_BINARY, {"--runs=2", "--seed=10", "33"}, options);
  const int fd = open(pipe.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string first = line_from(fd);
  int wstatus = 0;
  EXPECT_EQ(0, waitpid(pid, &wstatus, WNOHANG)) << "the study has ended";
  { std::ofstream(gate) << ""; }
  std::string rest;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    rest.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  const Outcome r = box.finish(pid);
  EXPECT_EQ(0, r.status) << r.err;
  const Outcome whole =
      box.run(REGRESSION_BINARY, {"--runs=2", "--seed=10", "33"}, other_rand());
  const std::vector<std::string> lines = lines_of(whole.out);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(lines[0] + "\n", first);
  EXPECT_EQ(lines[1] + "\n", rest);
}

TEST(study, summary_is_what_the_lines_give) {
  const std::vector<std::vector<std::string>> cases = {
      {"--runs=25", "--seed=4294967290", "33"},  // the seeds wrapping
      {"--runs=8", "--seed=3", "36"},  // diverged fits: fewer values than runs
      {"--runs=1"},                    // one value: no deviation
      // The default cloud: the whole fit's figures all equal, their
      // interval the mean itself.
      {"--runs=3"},
      {"--runs=4", "3"},  // no least-squares line at all
      {"--runs=30", "--seed=2", "--learning-rate=auto", "--max-passes=400",
       "90"},
      {"--runs=2", "--seed=5", "33"},  // two values: a deviation already
      // A thousand values and one: the ranks of the median and the
      // quantiles picked out of many, held to numpy's.
      {"--runs=1001", "--seed=7", "12"},
      // The pairs diverge: their squared errors are not finite, but for
      // 0-2's in one run, above G1's there. Only finite errors are
      // compared, so one run of the three comparisons counts.
      {"--runs=5", "--seed=1", "--max-passes=700", "45"},
      // The accurate descents: their settings in the descent member, their
      // passes and gaps summarised.
      {"--runs=5", "--seed=9", "--method=nesterov", "300"},
      {"--runs=5", "--seed=9", "--method=momentum", "--standardize",
       "--momentum=0.5", "--stop=step", "3000"},
  };
  for (const auto &words : cases) {
    Sandbox box("study_summary");
    const std::string what =
        words[0] + (words.size() > 1 ? " " + words[1] : "");
    const Outcome lines = box.run(REGRESSION_BINARY, words);
    std::vector<std::string> summary_words = words;
    summary_words.emplace_back("--summary");
    const Outcome summary = box.run(REGRESSION_BINARY, summary_words);
    EXPECT_EQ(lines.status, summary.status) << what;
    EXPECT_EQ(lines.err, summary.err) << what;
    const fs::path lines_path = box.root() / "lines.jsonl";
    const fs::path summary_path = box.root() / "summary.json";
    { std::ofstream(lines_path, std::ios::binary) << lines.out; }
    { std::ofstream(summary_path, std::ios::binary) << summary.out; }
    const Outcome check = box.run(
        kPython, {kSummaryChecker, summary_path.string(), lines_path.string()});
    EXPECT_EQ(0, check.status) << what << ": " << check.err;
    EXPECT_EQ("agree\n", check.out) << what;
  }
}

// The summary with the number after the first `key` after `anchor` (and
// the key itself) replaced by what `change` makes of them.
std::string edited_summary(
    std::string summary, const std::string &anchor, const std::string &key,
    const std::function<std::string(const std::string &, double)> &change) {
  const std::size_t at = summary.find(key, summary.find(anchor));
  if (at == std::string::npos) return "";
  const char *start = summary.c_str() + at + key.size();
  char *end = nullptr;
  const double x = std::strtod(start, &end);
  summary.replace(at, static_cast<std::size_t>(end - summary.c_str()) - at,
                  change(key, x));
  return summary;
}

std::string figure_text(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

TEST(study, the_summary_checker_refuses_figures_the_lines_do_not_give) {
  Sandbox box("summary_refused");
  const std::vector<std::string> words = {"--runs=5", "--seed=9", "33"};
  const Outcome lines = box.run(REGRESSION_BINARY, words);
  const Outcome summary =
      box.run(REGRESSION_BINARY, joined(words, {"--summary"}));
  ASSERT_EQ(0, summary.status) << summary.err;
  const fs::path lines_path = box.root() / "lines.jsonl";
  { std::ofstream(lines_path, std::ios::binary) << lines.out; }
  const struct {
    const char *what;
    std::string key;
    std::function<std::string(const std::string &, double)> change;
    std::string reason;
  } cases[] = {
      {"a quantile one ulp off numpy's", "\"0.975\": ",
       [](const std::string &key, double x) {
         return key + figure_text(std::nextafter(x, 2 * x));
       },
       "whole slope: quantiles"},
      {"a bound of the mean's interval 1e-11 off scipy's",
       "\"mean_confidence\": [",
       [](const std::string &key, double x) {
         return key + figure_text(x * (1 + 1e-11));
       },
       "whole slope: mean_confidence"},
      {"a stop counted twice", "\"not_finite\": ",
       [](const std::string &key, double x) {
         return key + figure_text(x + 1);
       },
       "whole stops"},
      {"a quantile of another probability", "\"0.25\": ",
       [](const std::string &, double x) {
         return "\"0.5\": " + figure_text(x);
       },
       "does not match the schema at /fits/whole/slope/quantiles"},
  };
  // Unchanged, it agrees; each change alone is refused.
  const std::function<std::string(const std::string &, double)> same =
      [](const std::string &key, double x) { return key + figure_text(x); };
  for (const auto &c : cases) {
    const std::string edited =
        edited_summary(summary.out, "\"whole\"", c.key, c.change);
    ASSERT_NE("", edited) << c.what;
    const fs::path summary_path = box.root() / "summary.json";
    { std::ofstream(summary_path, std::ios::binary) << edited; }
    const Outcome check = box.run(
        kPython, {kSummaryChecker, summary_path.string(), lines_path.string()});
    EXPECT_EQ(1, check.status) << c.what;
    EXPECT_TRUE(check.err.starts_with("check_summary: " + c.reason))
        << c.what << ": " << check.err;
    const std::string unchanged =
        edited_summary(summary.out, "\"whole\"", c.key, same);
    { std::ofstream(summary_path, std::ios::binary) << unchanged; }
    const Outcome agree = box.run(
        kPython, {kSummaryChecker, summary_path.string(), lines_path.string()});
    EXPECT_EQ("agree\n", agree.out) << c.what << ": " << agree.err;
  }
}

TEST(study, fails_when_standard_output_is_full_or_closed) {
  for (const char *summary : {"", "--summary"}) {
    Sandbox box("study_full");
    Options options;
    options.out_path = "/dev/full";
    std::vector<std::string> words = {"--runs=50"};
    if (*summary != '\0') words.emplace_back(summary);
    const Outcome r = box.run(REGRESSION_BINARY, words, options);
    EXPECT_EQ(1, r.status) << summary;
    EXPECT_EQ("regression: cannot write the results: No space left on device\n",
              r.err)
        << summary;
  }
  // A reader that goes after one line: where SIGPIPE is ignored the next
  // write fails, and the study, which would last for hours, ends there (a
  // study that went on would meet the time limit of a minute, status 124).
  Sandbox box("study_closed");
  const Outcome r = box.run(
      "/bin/sh", {"-c",
                  "trap '' PIPE; exec 3>&1; { timeout 60 \"$0\" "
                  "--runs=2147483647 2>&3; echo \"status $?\" >&3; } | head "
                  "-n 1 >/dev/null",
                  REGRESSION_BINARY});
  EXPECT_EQ("regression: cannot write the results: Broken pipe\nstatus 1\n",
            r.out)
      << r.err;
  // With SIGPIPE as it usually is, the signal ends the study.
  const Outcome killed = box.run(
      "/bin/sh", {"-c",
                  "exec 3>&1; { timeout 60 \"$0\" --runs=2147483647 2>&3; "
                  "echo \"status $?\" >&3; } | head -n 1 >/dev/null",
                  REGRESSION_BINARY});
  EXPECT_EQ("status " + std::to_string(128 + SIGPIPE) + "\n", killed.out)
      << killed.err;
}

TEST(study, a_file_that_fills_up_keeps_whole_lines_only) {
  // A file that stops taking bytes part of the way through a line (the
  // file-size limit, as a full disk would): the file is cut back to the
  // end of its last whole line, which are the study's first lines, said
  // on standard error; appended to or not, what stood before stays.
  const std::string full = [] {
    Sandbox box("study_whole");
    return box.run(REGRESSION_BINARY, {"--runs=100", "--seed=1", "33"}).out;
  }();
  ASSERT_GT(full.size(), 8192u);
  const struct {
    const char *redirection;
    std::string before;
  } cases[] = {{">", ""}, {">>", "an earlier line\n"}};
  for (const auto &c : cases) {
    Sandbox box("study_cut");
    const fs::path out = box.root() / "study.jsonl";
    std::ofstream(out) << c.before;
    const Outcome r =
        box.run("/bin/sh",
                {"-c",
                 std::string("ulimit -f 16; \"$0\" --runs=100 --seed=1 33 ") +
                     c.redirection + " \"$1\"",
                 REGRESSION_BINARY, out.string()});
    EXPECT_EQ(1, r.status) << c.redirection;
    EXPECT_EQ(
        "regression: the results' file is cut back to its last whole line\n"
        "regression: cannot write the results: File too large\n",
        r.err)
        << c.redirection;
    const std::string written = slurp(out);
    ASSERT_EQ(0u, written.rfind(c.before, 0)) << c.redirection;
    const std::string lines = written.substr(c.before.size());
    ASSERT_FALSE(lines.empty()) << c.redirection;
    EXPECT_EQ('\n', lines.back()) << c.redirection;
    EXPECT_LE(written.size(), 16u * 512) << c.redirection;
    // The study's own first lines, whole.
    EXPECT_EQ(0u, full.rfind(lines, 0)) << c.redirection;
    EXPECT_GT(lines.size(), 4096u) << c.redirection;
  }
}

#ifndef REGRESSION_SANITIZED
// A size as a message prints it ("944.0 GiB"), in bytes.
double bytes_of(const std::string &number, const std::string &unit) {
  const std::string units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double scale = 1;
  for (const std::string &u : units) {
    if (u == unit) return std::stod(number) * scale;
    scale *= 1024;
  }
  ADD_FAILURE() << "no unit " << unit;
  return 0;
}

// Every summary here runs under a bounded address space, so that one the
// program failed to refuse could take no more than the bound.
TEST(study, a_summary_the_memory_cannot_hold_is_refused_before_any_run) {
  const struct {
    long limit_kib;
    long long runs;
  } cases[] = {
      {1000000, 2147483647},
      {200000, 1000000},  // the figures alone, some 470 MB
  };
  const std::regex refusal(
      "regression: a summary of ([0-9]+) runs needs ([0-9.]+) ([KMGT]iB) of "
      "memory, more than the ([0-9.]+) ([KMGT]iB) available\n");
  for (const auto &c : cases) {
    Sandbox box("study_memory");
    Options options;
    options.shell_prefix = "ulimit -v " + std::to_string(c.limit_kib) + "; ";
    const Outcome r = box.run(
        REGRESSION_BINARY,
        {"--runs=" + std::to_string(c.runs), "--summary", "--seed=1", "33"},
        options);
    EXPECT_EQ(1, r.status) << c.runs;
    EXPECT_EQ("", r.out) << c.runs;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, refusal)) << r.err;
    EXPECT_EQ(std::to_string(c.runs), m[1].str());
    // At least the 58 doubles a run the README promises; at most what the
    // bound leaves, and less than the need.
    const double needs = bytes_of(m[2], m[3]);
    const double available = bytes_of(m[4], m[5]);
    EXPECT_GE(needs, 0.999 * static_cast<double>(c.runs) * 58 * 8) << r.err;
    EXPECT_LE(available, static_cast<double>(c.limit_kib) * 1024) << r.err;
    EXPECT_LT(available, needs) << r.err;
  }
}

TEST(study, a_summary_the_memory_can_hold_runs_under_the_same_bound) {
  // 300 000 runs keep some 140 MB of figures, within 200 000 KiB; the
  // summary is the one made without a bound.
  const std::vector<std::string> words = {"--runs=300000", "--summary",
                                          "--seed=1", "33"};
  Sandbox box("study_memory_fits");
  const Outcome free_run = box.run(REGRESSION_BINARY, words);
  ASSERT_EQ(0, free_run.status) << free_run.err;
  Options options;
  options.shell_prefix = "ulimit -v 200000; ";
  const Outcome r = box.run(REGRESSION_BINARY, words, options);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(free_run.out, r.out);
  EXPECT_NE(std::string::npos, r.out.find("\"runs\": 300000,"));
}

TEST(study, a_study_under_a_memory_limit_prints_what_it_prints_without) {
  // Runs of 3 000 000 points hold some 110 MB of address space each: under
  // 300 000 KiB a study makes them fewer at once than its threads allow.
  // Once it gave its lines in fewer than half of its tries, so each is
  // made ten times.
  const std::vector<std::string> cases[] = {
      {"--runs=4"},
      {"--runs=2", "-j", "1"},
      {"--runs=8"},
      {"--runs=3", "--summary"},
  };
  for (const auto &words : cases) {
    const std::vector<std::string> all = joined(words, {"--seed=1", "3000000"});
    Sandbox box("study_limited");
    const Outcome free_run = box.run(REGRESSION_BINARY, all);
    ASSERT_EQ(3, free_run.status) << free_run.err;
    Options options;
    options.shell_prefix = "ulimit -v 300000; ";
    for (int attempt = 0; attempt < 10; attempt++) {
      const Outcome r = box.run(REGRESSION_BINARY, all, options);
      EXPECT_EQ(free_run.status, r.status) << words[0] << " #" << attempt;
      EXPECT_EQ(free_run.err, r.err) << words[0] << " #" << attempt;
      EXPECT_EQ(free_run.out, r.out) << words[0] << " #" << attempt;
    }
  }
}

TEST(study, a_run_that_memory_runs_out_for_is_made_again) {
  // The first mallocs of 1 MB or more fail, on whichever run and thread
  // they come: two runs at once on four threads each absorb two failures
  // (fewer at once, then one thread), and the study prints what it prints
  // without any; memory that never comes ends it as a single run ends.
  const std::vector<std::string> studies[] = {
      {"--runs=2", "-j8", "--seed=1", "300000"},
      {"--runs=2", "-j8", "--seed=1", "--summary", "300000"},
  };
  for (const auto &words : studies) {
    Sandbox box("study_retry");
    const Outcome free_run = box.run(REGRESSION_BINARY, words);
    ASSERT_EQ(3, free_run.status) << free_run.err;
    for (const char *failures : {"1", "2"}) {
      Options options;
      options.preload = ALLOC_FAULTS_LIBRARY;
      options.environment = {{"ALLOC_FAIL_ABOVE", "1000000"},
                             {"ALLOC_FAIL_FIRST", failures}};
      const Outcome r = box.run(REGRESSION_BINARY, words, options);
      EXPECT_EQ(free_run.status, r.status) << failures << ": " << r.err;
      EXPECT_EQ(free_run.err, r.err) << failures;
      EXPECT_EQ(free_run.out, r.out) << failures;
    }
    Options options;
    options.preload = ALLOC_FAULTS_LIBRARY;
    options.environment = {{"ALLOC_FAIL_ABOVE", "1000000"},
                           {"ALLOC_FAIL_FIRST", "1000000000"}};
    const Outcome r = box.run(REGRESSION_BINARY, words, options);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Can't allocate memory: Cannot allocate memory\n", r.err);
  }
}
#endif

}  // namespace
