// The progress line: on a terminal only, for a long run only, rewritten in
// place a few times a second, honest in its percentages, and gone before
// the report.
#include "progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "sandbox.h"

namespace {

double exact_share(std::size_t places, std::size_t total) {
  double all = 0, done = 0;
  for (std::size_t k = 1; k <= total; k++) {
    all += 1.0 / static_cast<double>(k);
  }
  for (std::size_t k = total - places + 1; k <= total; k++) {
    done += 1.0 / static_cast<double>(k);
  }
  return done / all;
}

TEST(part_des_tirages, follows_the_expected_draws_of_the_shuffle) {
  for (std::size_t total : {1u, 2u, 30u, 1000u, 100000u}) {
    EXPECT_EQ(0.0, part_des_tirages(0, total));
    EXPECT_EQ(1.0, part_des_tirages(total, total));
    for (std::size_t places : {total / 10, total / 2, total - total / 10}) {
      EXPECT_NEAR(exact_share(places, total), part_des_tirages(places, total),
                  1e-4)
          << places << " of " << total;
    }
  }
  // Half the slots take far less than half the draws.
  EXPECT_LT(part_des_tirages(1500000, 3000000), 0.06);
}

struct TerminalRun {
  int status;
  std::string terminal;  // what reached the terminal: standard error
  double seconds;
};

// Runs the program with its standard error on a pseudo-terminal and its
// standard output into `out`.
TerminalRun run_on_a_terminal(const std::vector<std::string> &words,
                              const std::string &out) {
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(126);
    std::vector<std::string> argv = {REGRESSION_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    exec_or_exit(argv);
  }
  TerminalRun run{-1, "", 0};
  char buf[4096];
  for (ssize_t got; (got = read(master, buf, sizeof buf)) > 0;) {
    run.terminal.append(buf, static_cast<std::size_t>(got));
  }
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  return run;
}

TEST(progress, shows_on_a_terminal_and_is_gone_before_the_report) {
  Sandbox box("progress");
  const std::string out = (box.root() / "report.txt").string();
  const std::vector<std::string> words = {"--seed=5", "-o", box.root(),
                                          "6000000"};
  const TerminalRun run = run_on_a_terminal(words, out);
  ASSERT_EQ(3, run.status) << run.terminal;  // 6 000 000 points diverge

  // The report is what a run without a terminal prints, and such a run,
  // as long, shows no progress at all.
  const Outcome plain = box.run(REGRESSION_BINARY, words);
  EXPECT_EQ(plain.out, slurp(out));
  for (const auto &line : lines_of(plain.err)) {
    EXPECT_EQ(0u, line.rfind("regression: warning: the fit of ", 0)) << line;
  }
  EXPECT_EQ(std::string::npos, plain.err.find('\r'));

  // Each update rewrites the line in place: a carriage return, the step and
  // its share, then the rest of the line cleared. The last one is erased.
  const std::regex update(
      "\r(regression: (drawing the cloud|shuffling the cloud into three "
      "groups|fitting the lines)( +[0-9]+%)?)\x1b\\[K");
  const std::string shown = run.terminal.substr(0, run.terminal.find("\r\x1b[K"
                                                                     "regr"));
  int updates = 0, last_percent = -1;
  std::string last_step;
  for (std::sregex_iterator it(shown.begin(), shown.end(), update), end;
       it != end; ++it, updates++) {
    const std::string step = (*it)[2];
    if (step != last_step) last_percent = -1;
    if ((*it)[3].matched) {
      const int percent = std::stoi((*it)[3]);
      EXPECT_GE(percent, last_percent) << it->str();
      EXPECT_LE(percent, 100);
      last_percent = percent;
    }
    last_step = step;
  }
  EXPECT_GE(updates, 1) << run.terminal;
  // At most four a second, after the first half second.
  EXPECT_LE(updates, static_cast<int>(run.seconds * 4) + 1) << run.terminal;
  EXPECT_NE(std::string::npos, run.terminal.find("shuffling the cloud"));
  // The line is the first thing on the terminal, and it is erased before
  // the report and the warnings that follow it.
  EXPECT_EQ(0u, run.terminal.find('\r'));
  const auto erased = run.terminal.find("\r\x1b[Kregression: warning:");
  ASSERT_NE(std::string::npos, erased) << run.terminal;
  EXPECT_EQ(std::string::npos, run.terminal.find('%', erased));
}

TEST(progress, says_nothing_for_a_short_run) {
  Sandbox box("progress_short");
  const std::string out = (box.root() / "report.txt").string();
  const TerminalRun run = run_on_a_terminal({"-o", box.root(), "33"}, out);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.terminal);
  EXPECT_EQ(19u, lines_of(slurp(out)).size());
}

}  // namespace
