// A run, or a plot, behind another process that holds the directory's lock
// and does not let it go: after a second it says that it waits, naming the
// directory and the holder; with --wait it gives up at the limit, having
// touched nothing; without, it goes on once the holder lets go. The holder
// is stopped (SIGSTOP) while it holds the lock, and resumed (SIGCONT) to let
// it go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "sandbox.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Every file under a directory, hidden ones included, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path &dir) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(dir).string()] =
          slurp(entry.path());
    }
  }
  return files;
}

bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits until `done` holds, or until the child `pid` ends without it
// (false): the wait ends on one or the other, never on a time, so that a
// machine too busy to run the child for a while only makes it longer.
bool until(pid_t pid, const std::function<bool()> &done) {
  while (!done()) {
    if (ended(pid)) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A process that holds the lock on a directory, stopped. Resumed, it lets
// the lock go; a test that fails part way still resumes it as it goes, so
// that nothing stays stopped behind it.
class Holder {
 public:
  Holder(pid_t pid, bool named, std::function<void()> resume)
      : pid_(pid), named_(named), resume_(std::move(resume)) {}
  Holder(const Holder &) = delete;
  Holder &operator=(const Holder &) = delete;
  ~Holder() { resume(); }

  pid_t pid() const { return pid_; }
  // Whether the messages name it: a lock taken through flock(1) by a shell
  // that keeps the descriptor names a process that has ended.
  bool named() const { return named_; }
  void resume() {
    if (resume_) std::exchange(resume_, nullptr)();
  }

 private:
  pid_t pid_;
  bool named_;
  std::function<void()> resume_;
};

// Waits until the child `pid` stops, and hands it over as a holder that
// ends once resumed.
std::unique_ptr<Holder> stopped_child(pid_t pid, bool named) {
  int wstatus = 0;
  waitpid(pid, &wstatus, WUNTRACED);
  EXPECT_TRUE(WIFSTOPPED(wstatus)) << "the holder did not take the lock";
  return std::make_unique<Holder>(pid, named, [pid] {
    kill(pid, SIGCONT);
    int ignored = 0;
    waitpid(pid, &ignored, 0);
  });
}

// A process of the test's own that takes the lock as a run (LOCK_EX) or a
// plot (LOCK_SH) does, then stops itself.
std::unique_ptr<Holder> locking(const fs::path &dir, int operation) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, operation) != 0) _exit(1);
    raise(SIGSTOP);
    _exit(0);
  }
  return stopped_child(pid, true);
}

std::unique_ptr<Holder> plain_holder(const Sandbox & /*box*/,
                                     const fs::path &dir) {
  return locking(dir, LOCK_EX);
}

// A shell that takes the lock through flock(1), which then ends, and
// stops itself.
std::unique_ptr<Holder> shell_holder(const Sandbox & /*box*/,
                                     const fs::path &dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    exec_or_exit({"/bin/bash", "-c",
                  "exec 9<\"$0\" && flock 9 && kill -STOP $$", dir.string()});
  }
  return stopped_child(pid, false);
}

// A run of regression into the directory, stopped part way through its
// export, held at its first write until it is resumed; it then finishes its
// set.
std::unique_ptr<Holder> run_holder(const Sandbox &box, const fs::path &dir) {
  const fs::path gate = box.root() / "gate";
  Options options = at_clock(7);
  options.preload = IO_FAULTS_LIBRARY;
  options.environment = {{"IO_HOLD_WRITE", "/.points_X.vec."},
                         {"IO_HOLD_UNTIL", gate.string()}};
  const pid_t pid =
      box.start(REGRESSION_BINARY, {"-o", dir.string(), "9"}, options);
  EXPECT_TRUE(until(pid, [&dir] {
    return std::ranges::any_of(
        fs::directory_iterator(dir), [](const fs::directory_entry &entry) {
          return entry.path().filename().string().starts_with(".points_X.vec.");
        });
  })) << "the run did not reach its export";
  kill(pid, SIGSTOP);
  int wstatus = 0;
  waitpid(pid, &wstatus, WUNTRACED);
  EXPECT_TRUE(WIFSTOPPED(wstatus));
  return std::make_unique<Holder>(pid, true, [&box, pid, gate] {
    std::ofstream(gate).put('\n');
    kill(pid, SIGCONT);
    EXPECT_EQ(0, box.finish(pid).status) << "the holding run";
  });
}

const struct {
  const char *what;
  std::unique_ptr<Holder> (*hold)(const Sandbox &box, const fs::path &dir);
} kHolders[] = {
    {"a process holding flock", plain_holder},
    {"a stopped run", run_holder},
    {"a shell through flock(1)", shell_holder},
};

// The directory's name holds a newline, which the messages quote.
const char kDirName[] = "out\nput";
// As both programs quote it.
const char kQuoted[] = "\"../out\\nput\"";

std::string held_by(const Holder &h) {
  return h.named() ? "held by process " + std::to_string(h.pid())
                   : "held by another process";
}

// What is waiting: a run of regression, or a plot, from the sandbox's run
// directory, with the words given after its own.
struct Waiter {
  const char *what;
  const char *prefix;  // of every message
  const char *quoted;  // the directory, as its messages quote it
  pid_t (*start)(const Sandbox &box, const std::vector<std::string> &extra);
};

pid_t start_run(const Sandbox &box, const std::vector<std::string> &extra) {
  std::vector<std::string> words = {"-o", std::string("../") + kDirName, "9"};
  words.insert(words.end(), extra.begin(), extra.end());
  return box.start(REGRESSION_BINARY, words, at_clock(8));
}

pid_t start_plot(const Sandbox &box, const std::vector<std::string> &extra) {
  std::vector<std::string> words = extra;
  words.push_back(std::string("../") + kDirName);
  return box.start(PLOT_BINARY, words);
}

const Waiter kWaiters[] = {
    {"regression", "regression: ", kQuoted, start_run},
    {"regression-plot", "regression-plot: ", kQuoted, start_plot},
};

// The directory with an earlier run's set in it, and what it then holds.
fs::path earlier_set(const Sandbox &box) {
  fs::path dir = box.root() / kDirName;
  fs::create_directory(dir);
  EXPECT_EQ(0,
            box.run(REGRESSION_BINARY, {"-o", dir.string(), "9"}, at_clock(6))
                .status);
  return dir;
}

std::string standard_error(const Sandbox &box) {
  return slurp(box.root().string() + ".stderr");
}

TEST(wait, gives_up_at_the_limit_in_one_line_having_touched_nothing) {
  // At 0 the lock is tried once; at 1 the limit comes when the wait would
  // be said, and only the giving up is; at 1.5 the wait is said first,
  // however the number is written.
  const struct {
    const char *limit;
    bool said;
  } limits[] = {{"0", false}, {"1", false}, {"1.5", true}, {"0.15e1", true}};
  for (const Waiter &w : kWaiters) {
    for (const auto &holder : kHolders) {
      for (const auto &l : limits) {
        const std::string what = std::string(w.what) + " behind " +
                                 holder.what + ", --wait=" + l.limit;
        Sandbox box("wait_limit"), holding("holding");
        const fs::path dir = earlier_set(box);
        const auto h = holder.hold(holding, dir);
        const auto before = snapshot(box.root());
        const auto started = clock_type::now();
        const pid_t pid = w.start(box, {std::string("--wait=") + l.limit});
        const Outcome r = box.finish(pid);
        const double took =
            std::chrono::duration<double>(clock_type::now() - started).count();
        const std::string tail =
            std::string(" the lock on ") + w.quoted + ", " + held_by(*h) + "\n";
        EXPECT_EQ(1, r.status) << what << r.err;
        std::string expected;
        if (l.said) {
          expected.append(w.prefix).append("waiting for").append(tail);
        }
        expected.append(w.prefix).append("gave up waiting for").append(tail);
        EXPECT_EQ(expected, r.err) << what;
        EXPECT_EQ("", r.out) << what;
        EXPECT_GE(took, std::stod(l.limit)) << what;
        EXPECT_EQ(before, snapshot(box.root())) << what;
        h->resume();
      }
    }
  }
}

TEST(wait, says_so_once_after_a_second_and_goes_on_once_the_lock_is_free) {
  // Behind each holder, and behind the first once more with limits too
  // large for a double, which are none.
  const struct {
    std::size_t holder;
    std::vector<std::string> extra;
  } cases[] = {{0, {}},
               {1, {}},
               {2, {}},
               {0, {"--wait=" + std::string(400, '9')}},
               {0, {"--wait=1e999"}}};
  for (const Waiter &w : kWaiters) {
    for (const auto &c : cases) {
      const auto &holder = kHolders[c.holder];
      const std::string what = std::string(w.what) + " behind " + holder.what +
                               (c.extra.empty() ? "" : ", limit");
      Sandbox box("wait_said"), holding("holding");
      const fs::path dir = earlier_set(box);
      const auto h = holder.hold(holding, dir);
      const auto started = clock_type::now();
      const pid_t pid = w.start(box, c.extra);
      const std::string said = std::string(w.prefix) +
                               "waiting for the lock on " + w.quoted + ", " +
                               held_by(*h) + "\n";
      ASSERT_TRUE(until(pid, [&] { return !standard_error(box).empty(); }))
          << what << ": nothing said, " << box.finish(pid).status;
      EXPECT_GE(clock_type::now() - started, std::chrono::seconds(1)) << what;
      EXPECT_EQ(said, standard_error(box)) << what;
      // Said once, however long the wait lasts.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      EXPECT_FALSE(ended(pid)) << what << ": did not wait";
      h->resume();
      const Outcome r = box.finish(pid);
      EXPECT_EQ(0, r.status) << what << r.err;
      EXPECT_EQ(said, r.err) << what;
      if (std::string(w.what) == "regression") {
        Sandbox clean("clean");
        ASSERT_EQ(0, clean.run(REGRESSION_BINARY, {"9"}, at_clock(8)).status);
        for (const char *name : kFiles) {
          EXPECT_EQ(clean.file(name), slurp(dir / name)) << what << name;
        }
      } else {
        EXPECT_TRUE(fs::exists(dir / "regression.png")) << what;
      }
    }
  }
}

TEST(wait, names_every_reader_that_holds_the_lock) {
  // Two plots reading at once hold the lock shared, and a run names both,
  // in the order the system lists them.
  Sandbox box("wait_readers");
  const fs::path dir = earlier_set(box);
  const auto a = locking(dir, LOCK_SH), b = locking(dir, LOCK_SH);
  const Outcome r = box.finish(kWaiters[0].start(box, {"--wait=0"}));
  EXPECT_EQ(1, r.status);
  const std::string gave_up = std::string("regression: gave up waiting for ") +
                              "the lock on " + kQuoted + ", held by processes ";
  const std::string ab =
      std::to_string(a->pid()) + ", " + std::to_string(b->pid());
  const std::string ba =
      std::to_string(b->pid()) + ", " + std::to_string(a->pid());
  EXPECT_TRUE(r.err == gave_up + ab + "\n" || r.err == gave_up + ba + "\n")
      << r.err;
}

TEST(wait, both_programs_read_a_waiting_time_alike) {
  // A waiting time is a number of seconds, 0 or more, and nothing else;
  // one too large for a double is no limit. Taken, it lets the run go on
  // (the plot then fails for want of files, with status 1); refused, it is
  // a usage error that touches nothing, in the same words in both.
  const std::vector<std::string> accepted = {
      "0",          "-0",
      "2",          "+2",
      "0.5",        ".5",
      "1.",         "007",
      "1e3",        "2.5e1",
      "5E-1",       "1e-400",
      "9999999999", "99999999999999999999",
      "1e999",      std::string(400, '9')};
  // Words a shell would run are only words, and a newline or a byte that
  // is not UTF-8 is quoted: {word, as the messages show it}.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", ""},
      {"abc", "abc"},
      {"-1", "-1"},
      {"-0.5", "-0.5"},
      {"-1e999", "-1e999"},
      {"1e", "1e"},
      {"1e3.5", "1e3.5"},
      {" 1", " 1"},
      {"1 ", "1 "},
      {"0x10", "0x10"},
      {"inf", "inf"},
      {"nan", "nan"},
      {"1.2.3", "1.2.3"},
      {".", "."},
      {"1,5", "1,5"},
      {"--1", "--1"},
      {"1\n", "1\\n"},
      {"\n1", "\\n1"},
      {"1\xff", "1\\xff"},
      {"$(touch RAN)", "$(touch RAN)"},
      {"`touch RAN`", "`touch RAN`"},
      {"1'", "1'"}};
  Sandbox box("wait_words");
  ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"9"}).status);
  const auto before = snapshot(box.root());
  for (const std::string &word : accepted) {
    const std::string option = "--wait=" + word;
    const std::string what = label(word.substr(0, 20).c_str());
    const Outcome run = box.run(REGRESSION_BINARY, {option, "9"});
    EXPECT_EQ(0, run.status) << what << run.err;
    const Outcome plot = box.run(PLOT_BINARY, {option, "../run"});
    EXPECT_EQ(1, plot.status) << what << plot.err;
  }
  for (const auto &[word, shown] : refused) {
    const std::string option = "--wait=" + word;
    const std::string what = label(word.c_str());
    const Outcome run = box.run(REGRESSION_BINARY, {option, "9"});
    EXPECT_EQ(2, run.status) << what;
    EXPECT_EQ("regression: invalid waiting time \"" + shown +
                  "\": expected a decimal number of seconds, 0 or more\n"
                  "Try 'regression --help' for more information.\n",
              run.err)
        << what;
    const Outcome plot = box.run(PLOT_BINARY, {option, "../run"});
    EXPECT_EQ(2, plot.status) << what;
    EXPECT_EQ("regression-plot: invalid waiting time \"" + shown +
                  "\": expected a decimal number of seconds, 0 or more\n"
                  "Try 'regression-plot --help' for more information.\n",
              plot.err)
        << what;
    EXPECT_EQ("", run.out + plot.out) << what;
    EXPECT_EQ(before, snapshot(box.root())) << what;
  }
  EXPECT_FALSE(fs::exists(box.run_dir() / "RAN"));
}

}  // namespace
