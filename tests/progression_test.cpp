// The progress line: on a terminal that can clear a line only, for a long
// run only, rewritten in place four times a second, never wider than the
// terminal, honest in its percentages and its time left, and gone before
// the report; off a terminal, with --progress, a plain line every ten
// seconds.
#include "progression.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "melange.h"
#include "sandbox.h"

using namespace regression;

namespace {

// The harmonic numbers are summed for small arguments and taken from their
// series beyond: every argument from 0 to 100, on either side of that
// change, and one of the millions a shuffle meets, against the plain sum.
// The series leaves about 1.3e-7 where it takes over and less beyond; a
// slip in one of its terms, or a sum stopped one short, moves the value by
// far more than the tolerance.
TEST(nombre_harmonique, is_the_sum_on_either_side_of_the_series) {
  const auto harmonic = [](std::size_t k) {
    double h = 0;
    for (std::size_t i = 1; i <= k; i++) h += 1.0 / static_cast<double>(i);
    return h;
  };
  std::vector<std::size_t> ks = {3000000};
  for (std::size_t k = 0; k <= 100; k++) ks.push_back(k);
  for (const std::size_t k : ks) {
    EXPECT_NEAR(harmonic(k), nombre_harmonique(k), 2e-7) << "H(" << k << ")";
  }
}

constexpr const char *kShuffle = "shuffling the cloud into three groups";

std::string line_for(const char *step, int percent, std::size_t columns) {
  std::array<char, 256> line{};
  const std::size_t length = ligne_de_progression(line, step, percent, columns);
  EXPECT_EQ(length, std::string(line.data()).size());
  return line.data();
}

TEST(ligne_de_progression, is_shorter_than_the_terminal_and_keeps_the_share) {
  struct Case {
    const char *step;
    int percent;
    std::size_t columns;
    const char *expected;
  };
  const Case cases[] = {
      // Room enough: the whole line, whatever the spare width.
      {kShuffle, 56, 80,
       "regression: shuffling the cloud into three groups  56%"},
      {kShuffle, 56, 55,
       "regression: shuffling the cloud into three groups  56%"},
      {kShuffle, 100, 300,
       "regression: shuffling the cloud into three groups 100%"},
      {"fitting the lines", -1, 80, "regression: fitting the lines"},
      // A width that cannot be told is taken as the usual 80 columns.
      {kShuffle, 7, 0,
       "regression: shuffling the cloud into three groups   7%"},
      // As wide as the terminal would wrap: one column is always left free.
      {kShuffle, 56, 54,
       "regression: shuffling the cloud into three group  56%"},
      {kShuffle, 56, 20, "regression: sh  56%"},
      {"fitting the lines", -1, 20, "regression: fitting"},
      {kShuffle, 56, 17, "regression:  56%"},
      // Narrower: the share alone, then nothing.
      {kShuffle, 56, 7, "r  56%"},
      {kShuffle, 56, 6, "56%"},
      {kShuffle, 56, 5, "56%"},
      {kShuffle, 100, 5, "100%"},
      {kShuffle, 100, 4, ""},
      {kShuffle, 56, 1, ""},
      {"fitting the lines", -1, 2, "r"},
      {"fitting the lines", -1, 1, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, line_for(c.step, c.percent, c.columns))
        << c.step << " at " << c.percent << "% on " << c.columns << " columns";
  }
}

TEST(ligne_de_progression, stays_within_its_buffer) {
  std::array<char, 8> small{};
  small.fill('x');
  EXPECT_EQ(7u, ligne_de_progression(small, kShuffle, 56, 80));
  // The buffer bounds the line as a terminal would.
  EXPECT_EQ(std::string("re  56%"), small.data());
  std::array<char, 1> none{'x'};
  EXPECT_EQ(0u, ligne_de_progression(none, kShuffle, 56, 80));
  EXPECT_EQ('\0', none[0]);
}

TEST(nombre_groupe, puts_a_space_between_groups_of_three_digits) {
  const std::pair<std::size_t, const char *> cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1 000"},
      {10000, "10 000"},
      {123456, "123 456"},
      {1234567, "1 234 567"},
  };
  for (const auto &[n, expected] : cases) {
    EXPECT_EQ(expected, nombre_groupe(n)) << n;
  }
}

TEST(duree_lisible, says_seconds_then_minutes_then_hours) {
  const std::pair<double, const char *> cases[] = {
      {0, "0 s"},
      {0.4, "0 s"},
      {44.6, "45 s"},
      {59.4, "59 s"},
      {59.6, "1 min 0 s"},  // rounded first, then put in
                            // words
      {213, "3 min 33 s"},
      {3599, "59 min 59 s"},
      {3600, "1 h 00 min"},
      {3629, "1 h 00 min"},
      {3630, "1 h 01 min"},
      {72300, "20 h 05 min"},
      {-3, "0 s"},
  };
  for (const auto &[seconds, expected] : cases) {
    EXPECT_EQ(expected, duree_lisible(seconds)) << seconds;
  }
}

// The time left is what is left at the rate so far, rounded up; nothing
// before there is a rate, nor once all is done.
TEST(texte_du_compte, gives_runs_done_of_all_their_rate_and_time_left) {
  struct Case {
    std::size_t done, total;
    double seconds;
    const char *expected;
  };
  const Case cases[] = {
      {0, 10000, 5, "0/10 000 runs"},
      {1234, 10000, 0, "1 234/10 000 runs"},
      {1234, 10000, 29.95, "1 234/10 000 runs, 41.2 runs/s, 3 min 33 s left"},
      {25, 100, 10, "25/100 runs, 2.50 runs/s, 30 s left"},
      {3, 10, 9.5, "3/10 runs, 3.2 s/run, 23 s left"},
      {1, 1000000, 0.5, "1/1 000 000 runs, 2.00 runs/s, 138 h 53 min left"},
      {500, 1000, 1, "500/1 000 runs, 500 runs/s, 1 s left"},
      {999, 1000, 1, "999/1 000 runs, 999 runs/s, 1 s left"},
      {1000, 1000, 2, "1 000/1 000 runs, 500 runs/s"},
      {2, 4, 25, "2/4 runs, 12.5 s/run, 25 s left"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, texte_du_compte("run", c.done, c.total, c.seconds))
        << c.done << " of " << c.total << " in " << c.seconds << " s";
  }
  EXPECT_EQ("", temps_restant(0, 10, 3));
  EXPECT_EQ("", temps_restant(4, 10, 0));
  EXPECT_EQ(", 6 s left", temps_restant(5, 10, 5.5));
}

// Too wide, the line loses what follows its last comma first, so that the
// count, which is what a glance looks for, goes last.
TEST(tenir_dans, drops_the_time_left_then_the_rate_then_cuts) {
  const std::string line =
      "regression: 1 234/10 000 runs, 41.2 runs/s, 3 min 33 s left";
  const std::pair<std::size_t, std::string> cases[] = {
      {80, line},
      {0, line},
      {60, line},
      {59, "regression: 1 234/10 000 runs, 41.2 runs/s"},
      {43, "regression: 1 234/10 000 runs, 41.2 runs/s"},
      {42, "regression: 1 234/10 000 runs"},
      {30, "regression: 1 234/10 000 runs"},
      {29, "regression: 1 234/10 000 run"},
      {2, "r"},
      {1, ""},
  };
  for (const auto &[columns, expected] : cases) {
    EXPECT_EQ(expected, tenir_dans(line, columns)) << columns << " columns";
  }
}

// A clock that moves only when the test says: each wait of the display is
// seen by the test, which then lets it run its whole length, and the time
// the display reads moves on by as much. The display has finished drawing
// when it waits, so that whatever the test writes
// meanwhile reaches the terminal after the line drawn before the wait.
class StepClock final : public horloge_t {
 public:
  bool attendre(std::condition_variable &reveil,
                std::unique_lock<std::mutex> &verrou,
                std::chrono::milliseconds duree, const bool &fini) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      asked_ = duree;
      waiting_ = true;
      reveil_ = &reveil;
      display_ = verrou.mutex();
    }
    waits_.notify_all();
    reveil.wait(verrou, [&] {
      const std::lock_guard<std::mutex> lock(mutex_);
      return fini || !waiting_;
    });
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = false;
    return fini;
  }

  std::chrono::steady_clock::time_point maintenant() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }

  // Waits until the display waits, and says how long it asked to.
  std::chrono::milliseconds next_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    waits_.wait(lock, [this] { return waiting_; });
    return asked_;
  }

  // The time the display waits for passes.
  void elapse() {
    std::mutex *display = nullptr;
    std::condition_variable *reveil = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      display = display_;
      reveil = reveil_;
    }
    const std::lock_guard<std::mutex> held(*display);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      now_ += asked_;
      waiting_ = false;
    }
    reveil->notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable waits_;
  std::chrono::milliseconds asked_{0};
  std::chrono::steady_clock::time_point now_{};
  bool waiting_ = false;
  std::condition_variable *reveil_ = nullptr;
  std::mutex *display_ = nullptr;
};

// This process's standard error on a pseudo-terminal of `columns`, of type
// xterm, for as long as it lives; what reaches the terminal is read on the
// master side.
class OnATerminal {
 public:
  explicit OnATerminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    EXPECT_EQ(0, openpty(&master_, &slave_, nullptr, nullptr, &size));
    saved_ = dup(STDERR_FILENO);
    dup2(slave_, STDERR_FILENO);
    const char *type = std::getenv("TERM");
    if (type != nullptr) type_ = type;
    setenv("TERM", "xterm", 1);
  }
  OnATerminal(const OnATerminal &) = delete;
  OnATerminal &operator=(const OnATerminal &) = delete;
  ~OnATerminal() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(slave_);
    close(master_);
    if (type_) {
      setenv("TERM", type_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

  // The terminal as wide as `columns` from now on (0: a width that cannot
  // be told).
  void resize(unsigned short columns) const {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    EXPECT_EQ(0, ioctl(master_, TIOCSWINSZ, &size));
  }

  // Writes `text` on the terminal as standard error, beside the display.
  static void say(const std::string &text) {
    EXPECT_EQ(static_cast<ssize_t>(text.size()),
              write(STDERR_FILENO, text.data(), text.size()));
  }

  // All that reached the terminal, up to and with `end`, which the test
  // wrote last.
  std::string read_up_to(const std::string &end) const {
    std::string text;
    char buf[4096];
    while (text.find(end) == std::string::npos) {
      const ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) break;
      text.append(buf, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int master_ = -1, slave_ = -1, saved_ = -1;
  std::optional<std::string> type_;
};

// Nothing until the first half second is over, then a redraw after each
// quarter of a second, with the share as it is then, and the line erased
// at the end; a run over within its first half second shows nothing at
// all. The test's clock moves a wait at a time, and the test marks each
// wait on the terminal: the display may draw only between two marks.
TEST(progression, waits_half_a_second_then_redraws_every_quarter_second) {
  using std::chrono::milliseconds;
  for (const int elapsed : {0, 1, 2, 4}) {
    const OnATerminal terminal(60);
    StepClock clock;
    std::atomic<std::size_t> done{0};
    const std::size_t total = 8;
    std::string expected;
    {
      progression display(true, clock);
      display.suivre(kShuffle, &done, total);
      for (int k = 0;; k++) {
        EXPECT_EQ(milliseconds(k == 0 ? 500 : 250), clock.next_wait())
            << "wait " << k << " of " << elapsed;
        const std::string mark = "<" + std::to_string(k) + ">";
        OnATerminal::say(mark);
        expected += mark;
        if (k == elapsed) break;
        done = std::min<std::size_t>(total, 3 * static_cast<std::size_t>(k));
        const int percent = static_cast<int>(100 * done / total);
        expected += "\r" + line_for(kShuffle, percent, 60) + "\x1b[K";
        clock.elapse();
      }
      display.terminer();
    }
    if (elapsed > 0) expected += "\r\x1b[K";
    OnATerminal::say("<end>");
    expected += "<end>";
    EXPECT_EQ(expected, terminal.read_up_to("<end>"))
        << elapsed << " waits elapsed";
  }
}

// The width is the terminal's as it is at each redraw: the line drawn
// after each resize fits the new width, cut where it is narrow and whole
// where the width cannot be told (0, taken as 80 columns). The time left,
// 3/5 of the time so far on the test's clock (0.75 s, then 1.75 s) rounded
// up, shows where the whole line has room for it, from 65 columns.
TEST(progression, fits_the_terminal_as_wide_as_it_is_at_each_redraw) {
  using std::chrono::milliseconds;
  const OnATerminal terminal(20);
  StepClock clock;
  std::atomic<std::size_t> done{5};
  std::string expected;
  {
    progression display(true, clock);
    display.suivre(kShuffle, &done, 8);
    EXPECT_EQ(milliseconds(500), clock.next_wait());
    const std::pair<unsigned short, const char *> widths[] = {
        {20, ""}, {0, ", 1 s left"}, {30, ""},
        {7, ""},  {64, ""},          {65, ", 2 s left"},
    };
    for (const auto &[columns, left] : widths) {
      terminal.resize(columns);
      clock.elapse();
      EXPECT_EQ(milliseconds(250), clock.next_wait()) << columns;
      const std::string line = *left != '\0' ? line_for(kShuffle, 62, 80) + left
                                             : line_for(kShuffle, 62, columns);
      expected += "\r" + line + "\x1b[K";
    }
    display.terminer();
  }
  expected += "\r\x1b[K";
  OnATerminal::say("<end>");
  EXPECT_EQ(expected + "<end>", terminal.read_up_to("<end>"));
}

// This process's standard error into a file for as long as it lives, read
// back whole.
class ErrorIntoAFile {
 public:
  explicit ErrorIntoAFile(const fs::path &path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ErrorIntoAFile(const ErrorIntoAFile &) = delete;
  ErrorIntoAFile &operator=(const ErrorIntoAFile &) = delete;
  ~ErrorIntoAFile() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  std::string text() const {
    std::fflush(stderr);
    return slurp(path_);
  }

 private:
  fs::path path_;
  int saved_ = -1;
};

// Off a terminal, the log's lines: none without --progress, and with it
// one whole line after each ten seconds of the test's clock, with the runs
// done then, their rate over the time so far and the time left; nothing at
// the end, since every line is already whole.
TEST(progression, off_a_terminal_writes_a_plain_line_every_ten_seconds) {
  using std::chrono::milliseconds;
  Sandbox box("progress_log");
  for (const bool asked : {false, true}) {
    const ErrorIntoAFile err(box.root() / "err.txt");
    progression::journal(asked);
    StepClock clock;
    std::atomic<std::size_t> done{0};
    std::string expected;
    {
      progression display(true, clock);
      display.compter("run", &done, 100);
      if (asked) {
        const std::size_t counts[] = {0, 25, 40, 40, 100};
        const char *lines[] = {
            "regression: 0/100 runs\n",
            "regression: 25/100 runs, 1.25 runs/s, 1 min 0 s left\n",
            "regression: 40/100 runs, 1.33 runs/s, 45 s left\n",
            "regression: 40/100 runs, 1.00 runs/s, 1 min 0 s left\n",
            "regression: 100/100 runs, 2.00 runs/s\n"};
        for (std::size_t k = 0; k < std::size(counts); k++) {
          EXPECT_EQ(milliseconds(10000), clock.next_wait()) << "wait " << k;
          // Nothing is written while the display waits.
          EXPECT_EQ(expected, err.text()) << "wait " << k;
          done = counts[k];
          clock.elapse();
          expected += lines[k];
        }
        EXPECT_EQ(milliseconds(10000), clock.next_wait());
      }
      display.terminer();
    }
    progression::journal(false);
    EXPECT_EQ(expected, err.text()) << (asked ? "asked" : "not asked");
  }
}

// How the program is started on the pseudo-terminal.
struct Terminal {
  std::optional<std::string> type = "xterm";  // TERM, or unset
  unsigned short columns = 80;
  // Called after each read with the master side and all read so far, to act
  // on the terminal while the program runs.
  std::function<void(int, const std::string &)> on_read;
};

struct Chunk {
  std::size_t end;  // offset in the terminal's text just past it
  double at;        // seconds since the program was started
};

struct TerminalRun {
  int status;
  std::string terminal;  // what reached the terminal: standard error
  double seconds;
  std::vector<Chunk> chunks;
};

struct Started {
  pid_t pid;
  int master;
  std::chrono::steady_clock::time_point start;
};

// The program's own draws take a fraction of a second even for millions of
// points; these runs draw through a slow rand() of another sequence put in
// front of the C library's, which the program then takes its draws from,
// on one thread, so that a run of a few million points lasts seconds.
const Options &slow_draws() {
  static const Options options = [] {
    Options o;
    o.preload = OTHER_RAND_LIBRARY;
    o.environment = {{"OTHER_RAND_SPIN", "40"}};
    return o;
  }();
  return options;
}

// Starts the program with its standard error on a pseudo-terminal and its
// standard output into `out`.
Started start_on_a_terminal(const std::vector<std::string> &words,
                            const std::string &out, const Terminal &terminal) {
  Started started{-1, -1, std::chrono::steady_clock::now()};
  winsize size{};
  size.ws_row = 24;
  size.ws_col = terminal.columns;
  started.pid = forkpty(&started.master, nullptr, nullptr, &size);
  if (started.pid == 0) {
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(126);
    // Nothing of the test's, such as the terminals of runs started beside
    // this one, stays open in the program.
    close_range(3, ~0U, 0);
    if (terminal.type) {
      setenv("TERM", terminal.type->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
    setenv("LD_PRELOAD", slow_draws().preload.c_str(), 1);
    // The sanitizers want their runtime first; the preloaded rand() comes
    // before it and is harmless.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
    for (const auto &[name, value] : slow_draws().environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::string> argv = {REGRESSION_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    exec_or_exit(argv);
  }
  return started;
}

TerminalRun finish_on_a_terminal(const Started &started,
                                 const Terminal &terminal) {
  const auto since_start = [&started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         started.start)
        .count();
  };
  TerminalRun run{-1, "", 0, {}};
  char buf[4096];
  for (ssize_t got; (got = read(started.master, buf, sizeof buf)) > 0;) {
    run.terminal.append(buf, static_cast<std::size_t>(got));
    run.chunks.push_back({run.terminal.size(), since_start()});
    if (terminal.on_read) terminal.on_read(started.master, run.terminal);
  }
  close(started.master);
  int wstatus = 0;
  waitpid(started.pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.seconds = since_start();
  return run;
}

TerminalRun run_on_a_terminal(const std::vector<std::string> &words,
                              const std::string &out,
                              const Terminal &terminal = {}) {
  return finish_on_a_terminal(start_on_a_terminal(words, out, terminal),
                              terminal);
}

// Point counts whose runs last, on a 15-core machine, about 1.3 s (the line
// shows for most of it), about 2.3 s (long enough for several redraws) and
// about 0.1 s (far too short for it). A sanitized program runs about four
// times slower. All three counts diverge: such a run ends with status 3.
#ifdef REGRESSION_SANITIZED
constexpr const char *kLong = "2000000", *kLonger = "3000000",
                     *kShort = "150000";
#else
constexpr const char *kLong = "6000000", *kLonger = "10000000",
                     *kShort = "600000";
#endif

// One rewrite of the line: a carriage return, the text, the rest of the
// line cleared. The last one, with no text, erases it.
struct Update {
  std::string text;
  double at;  // when it was read, in seconds since the start
};

std::vector<Update> updates_of(const TerminalRun &run) {
  static const std::regex update("\r([^\r\n\x1b]*)\x1b\\[K");
  std::vector<Update> updates;
  auto chunk = run.chunks.begin();
  for (std::sregex_iterator
           it(run.terminal.begin(), run.terminal.end(), update),
       end;
       it != end; ++it) {
    const auto past = static_cast<std::size_t>(it->position() + it->length());
    while (chunk != run.chunks.end() && chunk->end < past) ++chunk;
    updates.push_back({(*it)[1], chunk != run.chunks.end() ? chunk->at : -1});
  }
  return updates;
}

// The updates that show something, up to the one that erases the line.
std::vector<Update> drawn(const std::vector<Update> &updates) {
  std::vector<Update> shown;
  for (const Update &u : updates) {
    if (u.text.empty()) break;
    shown.push_back(u);
  }
  return shown;
}

// The whole line: the step, its share where it has one, and then the time
// left in the step once it has a rate to go on.
const std::regex &whole_line() {
  static const std::regex line(
      "regression: (drawing the cloud|shuffling the cloud into three "
      "groups|fitting the lines|writing the files)( +([0-9]+)%(, ([0-9]+ "
      "min )?[0-9]+ s left)?)?");
  return line;
}

TEST(progress, shows_on_a_terminal_and_is_gone_before_the_report) {
  Sandbox box("progress");
  const std::string out = (box.root() / "report.txt").string();
  const std::vector<std::string> words = {"--seed=5", "-o", box.root(), kLong};
  const TerminalRun run = run_on_a_terminal(words, out);
  ASSERT_EQ(3, run.status) << run.terminal;

  // The report is what a run without a terminal prints, and such a run,
  // as long, shows no progress at all.
  const Outcome plain = box.run(REGRESSION_BINARY, words, slow_draws());
  EXPECT_EQ(plain.out, slurp(out));
  for (const auto &line : lines_of(plain.err)) {
    EXPECT_EQ(0u, line.rfind("regression: warning: the fit of ", 0)) << line;
  }
  EXPECT_EQ(std::string::npos, plain.err.find('\r'));

  // Each update rewrites the line in place with the step and its share;
  // within a step the share never goes back.
  const std::vector<Update> shown = drawn(updates_of(run));
  int last_percent = -1, shuffle_percent = -1;
  std::string last_step;
  for (const Update &u : shown) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(u.text, m, whole_line())) << u.text;
    const std::string step = m[1];
    if (step != last_step) last_percent = -1;
    if (m[3].matched) {
      const int percent = std::stoi(m[3]);
      EXPECT_GE(percent, last_percent) << u.text;
      EXPECT_LE(percent, 100);
      last_percent = percent;
      if (step == kShuffle)
        shuffle_percent = std::max(shuffle_percent, percent);
    }
    last_step = step;
  }
  EXPECT_GE(shown.size(), 1u) << run.terminal;
  // At most four a second, after the first half second.
  EXPECT_LE(shown.size(), static_cast<std::size_t>(run.seconds * 4) + 1)
      << run.terminal;
  // The shuffle shows how far it has got, not a share stuck at 0.
  EXPECT_NE(std::string::npos, run.terminal.find("shuffling the cloud"));
  EXPECT_GT(shuffle_percent, 0) << run.terminal;
  // A step with a share says the time it has left, once it has a rate.
  EXPECT_NE(std::string::npos, run.terminal.find(" s left")) << run.terminal;
  // The line is the first thing on the terminal, and it is erased before
  // the report and the warnings that follow it.
  EXPECT_EQ(0u, run.terminal.find('\r'));
  const auto erased = run.terminal.find("\r\x1b[Kregression: warning:");
  ASSERT_NE(std::string::npos, erased) << run.terminal;
  EXPECT_EQ(std::string::npos, run.terminal.find('%', erased));
}

// A study shows its runs done of all, and once some are, their rate and
// the time left, not the steps of each run; the counts never go back, the
// time left comes only with a rate, and the line is erased before the
// warnings. Standard output is what it is without a terminal.
TEST(progress, a_study_shows_its_runs_done_their_rate_and_time_left) {
  Sandbox box("progress_study");
  const std::string out = (box.root() / "study.jsonl").string();
  const std::vector<std::string> words = {"--runs=6", "--seed=5",
                                          std::to_string(std::stoi(kLong) / 4)};
  const TerminalRun run = run_on_a_terminal(words, out);
  ASSERT_EQ(3, run.status) << run.terminal;
  const Outcome plain = box.run(REGRESSION_BINARY, words, slow_draws());
  EXPECT_EQ(plain.out, slurp(out));
  EXPECT_EQ(std::string::npos, plain.err.find(" runs/s")) << plain.err;
  const std::vector<Update> shown = drawn(updates_of(run));
  ASSERT_FALSE(shown.empty()) << run.terminal;
  static const std::regex study(
      "regression: ([0-6])/6 runs(, [0-9.]+ (runs/s|s/run)(, ([0-9]+ min )?"
      "[0-9]+ s left)?)?");
  int last = -1;
  bool said_time_left = false;
  for (const Update &u : shown) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(u.text, m, study)) << u.text;
    const int done = std::stoi(m[1]);
    EXPECT_GE(done, last) << u.text;
    last = done;
    // A rate once a run is done, and never before.
    EXPECT_EQ(done > 0, m[2].matched) << u.text;
    said_time_left = said_time_left || m[4].matched;
  }
  EXPECT_TRUE(said_time_left) << run.terminal;
  EXPECT_NE(shown.front().text, shown.back().text) << run.terminal;
  const auto erased = run.terminal.find("\r\x1b[Kregression: warning:");
  ASSERT_NE(std::string::npos, erased) << run.terminal;
  EXPECT_EQ(std::string::npos, run.terminal.find("/6 runs", erased + 4))
      << run.terminal;
}

// A signal that ends the run while its line is drawn erases the line
// first, whether the run writes files (under their handlers), writes none,
// or is a study: the last thing on the terminal is the erasure.
TEST(progress, a_signal_that_ends_the_run_erases_the_line) {
  Sandbox box("progress_signal");
  const std::string count = std::to_string(std::stoi(kLonger) / 2);
  const std::vector<std::string> cases[] = {
      {"--seed=5", "-o", box.root(), kLonger},
      {"--seed=5", "--no-files", kLonger},
      {"--runs=8", "--seed=5", count},
  };
  static const std::regex drawn_line("\r[^\r\n\x1b]+\x1b\\[K");
  for (const auto &words : cases) {
    const std::string name = words[1];
    Terminal terminal;
    pid_t pid = -1;
    bool sent = false;
    terminal.on_read = [&](int, const std::string &seen) {
      if (!sent && std::regex_search(seen, drawn_line)) {
        sent = true;
        EXPECT_EQ(0, kill(pid, SIGTERM));
      }
    };
    const Started started =
        start_on_a_terminal(words, (box.root() / "out").string(), terminal);
    pid = started.pid;
    const TerminalRun run = finish_on_a_terminal(started, terminal);
    ASSERT_TRUE(sent) << name << ": " << run.terminal;
    EXPECT_EQ(-1, run.status) << name << ": " << run.terminal;
    ASSERT_GE(run.terminal.size(), 4u) << name;
    EXPECT_EQ("\r\x1b[K", run.terminal.substr(run.terminal.size() - 4))
        << name << ": " << run.terminal;
  }
}

// Off a terminal, --progress writes whole plain lines on standard error,
// and a study's standard output is the same bytes with it as without it.
// The study lasts over ten seconds, for one line at least; the two go at
// once.
TEST(progress, asked_off_a_terminal_writes_plain_lines_and_changes_no_output) {
  const Sandbox box_with("progress_asked");
  const Sandbox box_without("progress_not_asked");
  const std::vector<std::string> words = {"--runs=10", "--seed=5", kLong};
  std::vector<std::string> asked = words;
  asked.insert(asked.begin(), "--progress");
  const pid_t started_with =
      box_with.start(REGRESSION_BINARY, asked, slow_draws());
  const Outcome without =
      box_without.run(REGRESSION_BINARY, words, slow_draws());
  const Outcome with = box_with.finish(started_with);
  ASSERT_EQ(3, with.status) << with.err;
  EXPECT_EQ(without.status, with.status);
  EXPECT_EQ(without.out, with.out);
  EXPECT_EQ(std::string::npos, without.err.find("/10 runs")) << without.err;
  static const std::regex plain(
      "regression: (10|[0-9])/10 runs(, [0-9.]+ (runs/s|s/run)(, ([0-9]+ "
      "min )?[0-9]+ s left)?)?");
  std::size_t lines = 0;
  for (const std::string &line : lines_of(with.err)) {
    if (line.rfind("regression: warning: ", 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(line, plain)) << line;
    lines++;
  }
  EXPECT_GE(lines, 1u) << with.err;
  EXPECT_EQ(std::string::npos, with.err.find('\r'));
  EXPECT_EQ(std::string::npos, with.err.find('\x1b'));
}

// Seen from the terminal, in a real run on the steady clock: nothing for
// the first half second, and no more than a redraw every quarter of a
// second after it, until the line is erased. A loaded machine only ever
// delays a redraw, so both bounds hold on any machine; that the redraws do
// come at that rate is held above, on the test's own clock.
TEST(progress, shows_nothing_before_half_a_second_nor_more_than_four_a_second) {
  Sandbox box("progress_rate");
  const std::string out = (box.root() / "report.txt").string();
  const TerminalRun run =
      run_on_a_terminal({"--seed=5", "-o", box.root(), kLonger}, out);
  ASSERT_EQ(3, run.status) << run.terminal;
  const std::vector<Update> updates = updates_of(run);
  const std::vector<Update> shown = drawn(updates);
  ASSERT_FALSE(shown.empty()) << run.terminal;
  ASSERT_LT(shown.size(), updates.size()) << "never erased: " << run.terminal;

  // Nothing reaches the terminal before half a second has passed since the
  // start (the program starts after the clock here does).
  EXPECT_GE(run.chunks.front().at, 0.5);
  // No more than one every quarter of a second after the first, which comes
  // half a second after the start at the earliest.
  const auto redraws = static_cast<double>(shown.size() - 1);
  EXPECT_LE(redraws, std::floor(4.0 * (run.seconds - 0.5) + 0.01))
      << shown.size() << " updates in a run of " << run.seconds << " s";
}

// The line clears itself with an escape sequence, which a dumb terminal or
// one of no known type does not understand: there the run shows nothing but
// its warnings. The runs go at once, beside one on an able terminal that
// proves them long enough to have shown the line.
TEST(progress, is_not_shown_where_TERM_is_dumb_or_unset) {
  const std::optional<std::string> types[] = {"xterm", "dumb", std::nullopt,
                                              ""};
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<Started> started;
  std::vector<Terminal> terminals;
  for (const auto &type : types) {
    boxes.push_back(std::make_unique<Sandbox>("progress_term_" +
                                              std::to_string(boxes.size())));
    Terminal terminal;
    terminal.type = type;
    terminals.push_back(terminal);
    started.push_back(start_on_a_terminal(
        {"--seed=5", "-o", boxes.back()->root(), kLong},
        (boxes.back()->root() / "report.txt").string(), terminal));
  }
  for (std::size_t i = 0; i < std::size(types); i++) {
    const TerminalRun run = finish_on_a_terminal(started[i], terminals[i]);
    const std::string name = types[i] ? "TERM=" + *types[i] : "TERM unset";
    EXPECT_EQ(3, run.status) << name;
    const bool shown = run.terminal.find("\x1b[K") != std::string::npos ||
                       run.terminal.find('%') != std::string::npos;
    EXPECT_EQ(i == 0, shown) << name << ": " << run.terminal;
    // Whatever shows, the warnings do.
    EXPECT_NE(std::string::npos,
              run.terminal.find("regression: warning: the fit of the whole"))
        << name;
  }
}

// A run well under half a second shows nothing at all: not a line drawn at
// once, nor one drawn early and erased. Should the machine make a run last
// longer, still nothing reaches the terminal before half a second.
TEST(progress, says_nothing_for_a_short_run) {
  struct Case {
    const char *count;
    int status;
  };
  for (const Case c : {Case{"33", 0}, Case{kShort, 3}}) {
    Sandbox box("progress_short");
    const std::string out = (box.root() / "report.txt").string();
    const TerminalRun run =
        run_on_a_terminal({"--seed=5", "-o", box.root(), c.count}, out);
    EXPECT_EQ(c.status, run.status) << c.count;
    const std::vector<Update> updates = updates_of(run);
    if (run.seconds < 0.5) {
      EXPECT_TRUE(updates.empty()) << c.count << ": " << run.terminal;
      EXPECT_EQ(std::string::npos, run.terminal.find('%')) << c.count;
    }
    if (!updates.empty()) {
      EXPECT_GE(updates.front().at, 0.5) << c.count;
    }
    EXPECT_EQ(19u, lines_of(slurp(out)).size()) << c.count;
  }
  // The shortest shows not even a warning.
  Sandbox box("progress_shortest");
  const std::string out = (box.root() / "report.txt").string();
  EXPECT_EQ("", run_on_a_terminal({"-o", box.root(), "33"}, out).terminal);
}

// A file that cannot be written is said on a line of its own. Where no
// progress line was drawn, as on a dumb terminal or in a run too short for
// one, the message is all that reaches the terminal: no escape sequence
// for the terminal to show raw (the terminal turns the newline into "\r\n").
TEST(progress, a_lost_file_is_said_with_no_escape_where_no_line_was_drawn) {
  for (const char *type : {"dumb", "xterm"}) {
    Sandbox box(std::string("progress_lost_") + type);
    fs::create_directory(box.root() / "points_Y.vec");
    Terminal terminal;
    terminal.type = type;
    const TerminalRun run =
        run_on_a_terminal({"-o", box.root(), "33"},
                          (box.root() / "report.txt").string(), terminal);
    EXPECT_EQ(1, run.status) << type;
    EXPECT_EQ("regression: cannot write \"" +
                  (box.root() / "points_Y.vec").string() +
                  "\": Is a directory\r\n",
              run.terminal)
        << type;
  }
}

// Where the line shows, it is erased before the message, which then
// starts a line of its own. The set's FIFOs are written last, once every
// other file is whole: the run waits at points_X.vec, its line drawn, until
// the test reads it, and meanwhile points_Y.vec turns into a directory,
// which loses that file with the line on the terminal.
TEST(progress, a_lost_file_erases_the_line_drawn_before_it_is_said) {
  Sandbox box("progress_lost_drawn");
  const fs::path x = box.root() / "points_X.vec";
  const fs::path y = box.root() / "points_Y.vec";
  ASSERT_EQ(0, mkfifo(x.c_str(), 0600));
  ASSERT_EQ(0, mkfifo(y.c_str(), 0600));
  Terminal terminal;
  bool read_x = false;
  terminal.on_read = [&](int, const std::string &text) {
    if (read_x || text.find("writing the files") == std::string::npos) {
      return;
    }
    read_x = true;
    fs::remove(y);
    fs::create_directory(y);
    slurp(x);
  };
  const TerminalRun run =
      run_on_a_terminal({"-o", box.root(), "66000"},
                        (box.root() / "report.txt").string(), terminal);
  EXPECT_EQ(1, run.status) << run.terminal;
  ASSERT_TRUE(read_x) << run.terminal;
  const std::string message =
      "regression: cannot write \"" + y.string() + "\": Is a directory\r\n";
  const auto said = run.terminal.find(message);
  ASSERT_NE(std::string::npos, said) << run.terminal;
  EXPECT_EQ(run.terminal.rfind("\r\x1b[K", said) + 4, said) << run.terminal;
}

}  // namespace
