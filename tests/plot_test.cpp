// The plot as a user meets it: what it draws of a run, read back from an
// SVG rendering, and its edges: names that hold quotes,
// back-quotes, newlines, a leading dash or bytes that are not UTF-8 are
// only names; every way the plot can fail says so in one line, writes
// nothing to standard output and leaves an earlier picture as it was; a
// diverged line is a key entry without a line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "citation.h"
#include "full_device.h"
#include "sandbox.h"
#include "svg_plot.h"

using namespace regression;

namespace {

// Every path under `root`, hidden ones included, relative to it.
std::set<std::string> tree(const fs::path &root) {
  std::set<std::string> paths;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    paths.insert(entry.path().lexically_relative(root).string());
  }
  return paths;
}

// The picture's kind from its first bytes: a 1000 x 700 PNG or an SVG.
bool is_png(const std::string &picture) {
  static const std::string kHead(
      "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x03\xe8\0\0\x02\xbc", 24);
  return picture.compare(0, kHead.size(), kHead) == 0;
}
bool is_svg(const std::string &picture) {
  return picture.rfind("<?xml", 0) == 0 &&
         picture.find("</svg>") != std::string::npos;
}

TEST(plot, draws_the_last_run_to_a_png) {
  for (const char *word : {static_cast<const char *>(nullptr), "36", "0"}) {
    Sandbox box("plot");
    ASSERT_NE(2, box.run(REGRESSION_BINARY, words_of(word)).status);
    const Outcome r = box.run(PLOT_BINARY, {".."});
    EXPECT_EQ(0, r.status) << label(word) << r.err;
    // gnuplot says nothing when all is well
    EXPECT_EQ("", r.err) << label(word);
    EXPECT_EQ((box.root() / "regression.png").string() + "\n", r.out);
    EXPECT_TRUE(is_png(box.file("regression.png"))) << label(word);
  }
}

// What the plot draws of a run is what its files and its report say: each
// point where its coordinates are, each line with its colour along its slope
// and intercept, labelled with the report's figures, and no line at all,
// nor a sample in the key, for a diverged fit.
TEST(plot, draws_what_the_files_and_the_report_say) {
  const char *const stems[4] = {"complet", "0_1", "0_2", "1_2"};
  const char *const titles[4] = {"whole cloud", "pair 0-1", "pair 0-2",
                                 "pair 1-2"};
  const char *const colours[4] = {"rgb(  0,   0,   0)", "rgb(213,  94,   0)",
                                  "rgb(  0, 114, 178)", "rgb( 86, 180, 233)"};
  for (const char *word : {static_cast<const char *>(nullptr), "33", "36"}) {
    Sandbox box("plot_svg");
    const Outcome run = box.run(REGRESSION_BINARY, words_of(word));
    ASSERT_NE(2, run.status);
    const Outcome r = box.run(PLOT_BINARY, {"--output=picture.svg", ".."});
    ASSERT_EQ(0, r.status) << label(word) << r.err;
    EXPECT_EQ((box.run_dir() / "picture.svg").string() + "\n", r.out);
    const auto plots = plots_of(slurp(box.run_dir() / "picture.svg"));
    ASSERT_EQ(5u, plots.size()) << label(word);  // the points, four lines

    // The data pass places every point; its marks give the mapping from
    // the plane to the picture, which must hold for all of them.
    const auto xs = values_of(box.file("points_X.vec"));
    const auto ys = values_of(box.file("points_Y.vec"));
    const svg_plot &cloud = plots[0];
    EXPECT_EQ("points", cloud.title);
    ASSERT_EQ(xs.size(), cloud.marks.size()) << label(word);
    std::vector<double> pxs, pys;
    for (const auto &[px, py] : cloud.marks) {
      pxs.push_back(px);
      pys.push_back(py);
    }
    // Least squares over every point, each mark being rounded to 0.01.
    const auto [ox, sx] = map_of(xs, pxs);
    const auto [oy, sy] = map_of(ys, pys);
    for (std::size_t i = 0; i < xs.size(); i++) {
      EXPECT_NEAR(ox + sx * xs[i], cloud.marks[i].first, 0.02) << i;
      EXPECT_NEAR(oy + sy * ys[i], cloud.marks[i].second, 0.02) << i;
    }

    const auto report = lines_of(run.out);
    // Each line drawn carries a mark of its own, the whole cloud's a dot
    // (no shape of the others); the key stands below every line's path.
    std::set<std::string> shapes;
    std::size_t drawn = 0;
    double lowest_line = -1e300, highest_key = 1e300;
    for (std::size_t k = 1; k < 5; k++) {
      const svg_plot &line = plots[k];
      if (line.paths.empty()) continue;
      drawn++;
      if (k > 1) shapes.insert(line.key_mark);
      for (const auto &path : line.paths) {
        for (const auto &[px, py] : path.vertices) {
          lowest_line = std::max(lowest_line, py);
        }
      }
      for (const auto &[px, py] : line.key_sample.vertices) {
        highest_key = std::min(highest_key, py);
      }
    }
    EXPECT_EQ("", plots[1].key_mark) << label(word);
    EXPECT_EQ(drawn - (plots[1].paths.empty() ? 0 : 1), shapes.size())
        << label(word);
    EXPECT_FALSE(shapes.contains("")) << label(word);
    EXPECT_LT(lowest_line, highest_key) << label(word);
    for (int k = 0; k < 4; k++) {
      const double a = values_of(box.file(
          ("droite_nuage_" + std::string(stems[k]) + "_A.vec").c_str()))[0];
      const double b = values_of(box.file(
          ("droite_nuage_" + std::string(stems[k]) + "_B.vec").c_str()))[0];
      const svg_plot &data = plots[1 + k];
      const std::string what = label(word) + " " + titles[k];
      if (!std::isfinite(a) || !std::isfinite(b)) {
        EXPECT_EQ(std::string(titles[k]) + ": diverged", data.title) << what;
        EXPECT_TRUE(data.paths.empty()) << what;
        EXPECT_TRUE(data.key_sample.vertices.empty()) << what;
        continue;
      }
      // The label carries the report's figures.
      std::smatch m;
      ASSERT_TRUE(std::regex_search(report[1 + k], m,
                                    std::regex(": +(\\S+); (\\S+) ")));
      EXPECT_EQ(
          std::string(titles[k]) + ": a = " + m.str(1) + ", b = " + m.str(2),
          data.title);
      ASSERT_EQ(1u, data.paths.size()) << what;
      EXPECT_EQ(colours[k], data.paths[0].stroke) << what;
      ASSERT_GT(data.paths[0].vertices.size(), 50u) << what;
      for (const auto &[px, py] : data.paths[0].vertices) {
        const double x = (px - ox) / sx;
        EXPECT_NEAR(oy + sy * (a * x + b), py, 0.02) << what << " at " << x;
      }
      // The key shows a sample in the same colour, solid as the line.
      EXPECT_EQ(2u, data.key_sample.vertices.size()) << what;
      EXPECT_EQ(colours[k], data.key_sample.stroke) << what;
      EXPECT_EQ("", data.key_sample.dashes) << what;
      EXPECT_EQ("", data.paths[0].dashes) << what;
    }
  }
}

TEST(plot, says_where_the_files_are_written_when_they_are_missing) {
  Sandbox box("plot_missing");
  const Outcome r = box.run(PLOT_BINARY, {".."});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "regression-plot: \"..\" holds no points_X.vec nor 9 more of the ten "
      "files; regression writes them into the parent directory of its "
      "working directory, or into the directory given with --output-dir\n",
      r.err);
}

// Its command line follows the experiment's conventions: help on standard
// output and status 0, a usage error on standard error and status 2.
TEST(plot, answers_help_version_and_usage_errors) {
  Sandbox box("plot_usage");
  const struct {
    std::vector<std::string> words;
    int status;
    std::string out_starts, err;
  } cases[] = {
      {{"--help"}, 0, "Usage: regression-plot [OPTION]... [DIR]\n", ""},
      {{"--version"}, 0, "regression-plot " REGRESSION_VERSION "\n", ""},
      {{"-x"},
       2,
       "",
       "regression-plot: invalid option -- \"x\"\n"
       "Try 'regression-plot --help' for more information.\n"},
      {{"-o"},
       2,
       "",
       "regression-plot: option requires an argument -- 'o'\n"
       "Try 'regression-plot --help' for more information.\n"},
      {{"a", "b"},
       2,
       "",
       "regression-plot: one directory at most, not \"b\" as well\n"
       "Try 'regression-plot --help' for more information.\n"},
  };
  for (const auto &c : cases) {
    const Outcome r = box.run(PLOT_BINARY, c.words);
    const std::string what = c.words.back();
    EXPECT_EQ(c.status, r.status) << what;
    EXPECT_EQ(0u, r.out.rfind(c.out_starts, 0)) << what << ": " << r.out;
    if (c.out_starts.empty()) {
      EXPECT_EQ("", r.out) << what;
    }
    EXPECT_EQ(c.err, r.err) << what;
  }
}

// A sandbox whose root holds the files of one run, the picture of an
// earlier plot of them (regression.png) and an empty tmp/ that the plot is
// given as TMPDIR, so that whatever it leaves anywhere shows in tree().
class PlotTest : public testing::Test {
 protected:
  explicit PlotTest(const std::vector<std::string> &run = {})
      : box_("plot_edges") {
    const Outcome r = box_.run(REGRESSION_BINARY, run);
    EXPECT_NE(2, r.status) << r.err;
    fs::create_directory(box_.root() / "tmp");
    const Outcome first = plot({".."});
    EXPECT_EQ(0, first.status) << first.err;
    earlier_ = box_.file("regression.png");
    EXPECT_TRUE(is_png(earlier_));
  }

  Outcome plot(const std::vector<std::string> &words,
               const Options &options = {}) {
    return box_.finish(start_plot(words, options));
  }
  pid_t start_plot(const std::vector<std::string> &words, Options options) {
    options.environment.emplace_back("TMPDIR", (box_.root() / "tmp").string());
    return box_.start(PLOT_BINARY, words, options);
  }

  // A gnuplot of the test's own, found first on the PATH.
  Options with_gnuplot(const std::string &script) {
    const fs::path bin = box_.root() / "bin";
    fs::create_directory(bin);
    std::ofstream(bin / "gnuplot") << "#!/bin/sh\n" << script << "\n";
    fs::permissions(bin / "gnuplot", fs::perms::owner_all);
    Options options;
    options.environment = {{"PATH", bin.string() + ":/usr/bin:/bin"}};
    return options;
  }

  Sandbox box_;
  std::string earlier_;
};

// Output names and directory names that a shell or gnuplot would read as
// code if they ever reached one: read as code, each would create a file
// named marker in the working directory of the shell or of gnuplot.
const char *const kHostile[] = {
    "a`touch marker`b",
    "a$(touch marker)b",
    "quote\"d'oubles",
    "line\nbreak",
    "x\"\nsystem(\"touch marker\")\n\"",
    "x'\n!touch marker\n'",
    "-",
    "-leading",
    "back\\slash\\",
    "\xff\xfe not UTF-8 \xc3",
    "\x1b[31mred\t\r",
    // getopt quotes each word for a shell; read back, not evaluated
    "a' -- 'b",
    "'\\''",
    "--",
    "--help",
    "-o",
    " ",
    "plain",
};

TEST_F(PlotTest, an_output_name_is_only_a_name) {
  std::size_t k = 0;
  for (const std::string base : kHostile) {
    for (const std::string suffix : {"", ".png", ".svg", ".pdf"}) {
      const std::string name = base + suffix;
      const std::string what = citer(name);
      const auto before = tree(box_.root());
      // Every spelling of the option takes the name as it is, before or
      // after the directory.
      const std::vector<std::vector<std::string>> spellings = {
          {"-o", name, ".."},      {"--output=" + name, ".."},
          {"-o" + name, ".."},     {"..", "--outp", name},
          {"--out=" + name, ".."}, {"..", "-o", name}};
      const Outcome r = plot(spellings[k++ % spellings.size()]);
      ASSERT_EQ(0, r.status) << what << ": " << r.err;
      EXPECT_EQ("", r.err) << what;
      const fs::path picture = box_.run_dir() / name;
      EXPECT_EQ(echapper(picture.string()) + "\n", r.out) << what;
      const std::string drawn = slurp(picture);
      EXPECT_TRUE(suffix == ".svg"   ? is_svg(drawn)
                  : suffix == ".pdf" ? drawn.rfind("%PDF-", 0) == 0
                                     : is_png(drawn))
          << what;
      auto expected = before;
      expected.insert(fs::path("run") / name);
      EXPECT_EQ(expected, tree(box_.root())) << what;
      fs::remove(picture);
    }
  }
}

// A directory named like a hostile name holds a run; the picture goes into
// it under its default name. OLDPWD and CDPATH lead elsewhere, to a decoy
// that holds the same files under the same name: `cd -` or a search of
// CDPATH would find it.
TEST_F(PlotTest, a_directory_name_is_only_a_directory) {
  const fs::path decoy = box_.root() / "decoy";
  for (const std::string name : kHostile) {
    const std::string what = citer(name);
    for (const fs::path &where : {box_.run_dir() / name, decoy / name, decoy}) {
      fs::create_directories(where);
      for (const char *file : kFiles) fs::copy(box_.root() / file, where);
    }
    const auto before = tree(box_.root());
    Options options;
    options.environment = {{"OLDPWD", decoy.string()},
                           {"CDPATH", decoy.string()}};
    const Outcome r = plot({"--", name}, options);
    ASSERT_EQ(0, r.status) << what << ": " << r.err;
    EXPECT_EQ("", r.err) << what;
    const fs::path picture = box_.run_dir() / name / "regression.png";
    EXPECT_EQ(echapper(picture.string()) + "\n", r.out) << what;
    EXPECT_TRUE(is_png(slurp(picture))) << what;
    auto expected = before;
    expected.insert((fs::path("run") / name / "regression.png").string());
    EXPECT_EQ(expected, tree(box_.root())) << what;
    fs::remove_all(box_.run_dir() / name);
    fs::remove_all(decoy);
  }
}

// The environment holds no settings of the plot's: variables named like
// what the plot reads (a wait, a picture's name, a directory, a document,
// a temporary directory's), or like the words gnuplot's program uses,
// exported by the caller with values a shell would run, change nothing.
TEST_F(PlotTest, variables_of_the_caller_s_environment_change_nothing) {
  const char *const names[] = {
      "sortie",     "dir",     "document", "etude",      "attente",
      "wait",       "output",  "study",    "repertoire", "travail",
      "provisoire", "cible",   "image",    "programme",  "terminal",
      "svg",        "n",       "pas",      "dessines",   "xmin",
      "xmax",       "groupes", "hors",     "POSIXLY",    "REGRESSION_PLOT",
      "CDPATH",     "OLDPWD"};
  Options options;
  for (const char *name : names) {
    options.environment.emplace_back(name, "x`touch marker`");
  }
  const Outcome r = plot({".."}, options);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(earlier_, box_.file("regression.png"));
  EXPECT_FALSE(fs::exists(box_.run_dir() / "marker"));
}

// Every message quotes a name as regression's own messages do, whatever the
// locale: one line, nothing raw that a terminal would obey.
TEST_F(PlotTest, names_in_messages_are_quoted_on_one_line) {
  const std::string names[] = {
      "line\nbreak",
      "\t\r",
      "back\\slash",
      "\x1b[31mred",
      "\x7f",
      "\x80",
      "\xc3",
      "\xc0\xaf",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "\x9b",
      "\xc2\x9b",
      "r\xc3\xa9sultats \xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80",
      "a'b\"c`d$",
  };
  for (const char *locale : {"C", "C.UTF-8"}) {
    for (const std::string &name : names) {
      const std::string what = citer(name) + " in " + locale;
      Options options;
      options.environment = {{"LC_ALL", locale}};
      const auto before = tree(box_.root());

      const Outcome missing = plot({"--", name}, options);
      EXPECT_EQ(1, missing.status) << what;
      EXPECT_EQ("regression-plot: cannot read the run in " + citer(name) +
                    ": No such file or directory\n",
                missing.err)
          << what;

      fs::create_directory(box_.run_dir() / name);
      const Outcome empty = plot({"--", name}, options);
      EXPECT_EQ(1, empty.status) << what;
      EXPECT_EQ("regression-plot: " + citer(name) +
                    " holds no points_X.vec nor 9 more of the ten files; "
                    "regression writes them into the parent directory of "
                    "its working directory, or into the directory given "
                    "with --output-dir\n",
                empty.err)
          << what;
      fs::remove(box_.run_dir() / name);

      const Outcome nowhere = plot({"-o", "gone/" + name, ".."}, options);
      EXPECT_EQ(1, nowhere.status) << what;
      EXPECT_EQ("regression-plot: cannot write " +
                    citer((box_.run_dir() / "gone" / name).string()) +
                    ": No such file or directory\n",
                nowhere.err)
          << what;

      const Outcome option = plot({"--" + name}, options);
      EXPECT_EQ(2, option.status) << what;
      EXPECT_EQ("regression-plot: unrecognized option " + citer("--" + name) +
                    "\nTry 'regression-plot --help' for more information.\n",
                option.err)
          << what;

      for (const Outcome *r : {&missing, &empty, &nowhere, &option}) {
        EXPECT_EQ("", r->out) << what;
      }
      EXPECT_EQ(before, tree(box_.root())) << what;
    }
  }
}

// Where the picture cannot be written: one line naming it, status 1,
// nothing on standard output (where gnuplot falls back when it cannot open
// its output), nothing left behind and the earlier picture as it was.
TEST_F(PlotTest, a_picture_that_cannot_be_written_fails_in_one_line) {
  const std::string &full = full_device();
  const struct {
    std::string output;  // as given, from the working directory
    std::string shown;   // as the message names it
    std::string reason;
  } cases[] = {
      {"../missing/picture.png",
       (box_.run_dir() / "../missing/picture.png").string(),
       "No such file or directory"},
      {"..", (box_.run_dir() / "..").string(), "Is a directory"},
      {"../points_X.vec/picture.png",
       (box_.run_dir() / "../points_X.vec/picture.png").string(),
       "Not a directory"},
      {full, full, "No space left on device"},
  };
  for (const auto &c : cases) {
    const auto before = tree(box_.root());
    const Outcome r = plot({"-o", c.output, ".."});
    EXPECT_EQ(1, r.status) << c.output;
    EXPECT_EQ("", r.out) << c.output;
    EXPECT_EQ("regression-plot: cannot write " + citer(c.shown) + ": " +
                  c.reason + "\n",
              r.err);
    EXPECT_EQ(before, tree(box_.root())) << c.output;
    EXPECT_EQ(earlier_, box_.file("regression.png")) << c.output;
  }
}

// The tests run as root, whom permission bits do not stop; sysfs refuses a
// new file even to root.
TEST_F(PlotTest, a_directory_that_takes_no_file_fails_in_one_line) {
  const int probe =
      open("/sys/regression_plot_probe", O_WRONLY | O_CREAT, 0644);
  if (probe >= 0) {
    close(probe);
    unlink("/sys/regression_plot_probe");
    GTEST_SKIP() << "/sys takes new files here";
  }
  const std::string reason = std::strerror(errno);
  const Outcome r = plot({"-o", "/sys/picture.svg", ".."});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "regression-plot: cannot write \"/sys/picture.svg\": " + reason + "\n",
      r.err);
}

// A vector file of n components (1.5 each), little-endian.
std::string vector_of(int n) {
  std::string file = {1, 8, static_cast<char>(n), 0, 0, 0};
  for (int i = 0; i < n; i++) file += std::string("\0\0\0\0\0\0\xf8\x3f", 8);
  return file;
}

// A fitted line is one slope and one intercept: a coefficient file of any
// other length, or one that is malformed, stops the plot before it draws.
TEST_F(PlotTest, a_coefficient_file_must_hold_exactly_one_component) {
  const struct {
    std::string content, message;
  } cases[] = {
      {vector_of(0), ": holds 0 components, not 1\n"},
      {vector_of(33), ": holds 33 components, not 1\n"},
      // vecdump's own reason, said again naming the file from here
      {vector_of(1).substr(0, 13), ": "},
  };
  for (int i = 2; i < 10; i++) {
    const fs::path file = box_.root() / kFiles[i];
    const std::string kept = slurp(file);
    for (const auto &c : cases) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
      const auto before = tree(box_.root());
      const Outcome r = plot({".."});
      const std::string what = kFiles[i] + c.message;
      EXPECT_EQ(1, r.status) << what;
      EXPECT_EQ("", r.out) << what;
      EXPECT_EQ(0u, r.err.rfind("regression-plot: \"../" +
                                    std::string(kFiles[i]) + "\"" + c.message,
                                0))
          << what << ": " << r.err;
      EXPECT_EQ(1u, lines_of(r.err).size()) << r.err;
      EXPECT_EQ(before, tree(box_.root())) << what;
      EXPECT_EQ(earlier_, box_.file("regression.png")) << what;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
  }
}

// gnuplot that fails, dies, draws nothing or is interrupted part way: the
// plot fails in one line and its half-drawn picture never takes the name.
TEST_F(PlotTest, a_failed_gnuplot_never_replaces_the_earlier_picture) {
  const struct {
    std::string script, message;
  } cases[] = {
      {"printf '\\211PNG half'; printf '\\nplot x\\n     ^\\nline 3: bad "
       "thing\\n\\n' >&2; exit 1",
       ": line 3: bad thing"},
      {"printf '\\211PNG half'; kill -9 $$", ": exit status 137"},
      {"exit 0", ""},
  };
  for (const auto &c : cases) {
    const Options options = with_gnuplot(c.script);
    const auto before = tree(box_.root());
    const Outcome r = plot({".."}, options);
    EXPECT_EQ(1, r.status) << c.script;
    EXPECT_EQ("", r.out) << c.script;
    const std::string picture = (box_.root() / "regression.png").string();
    EXPECT_EQ(c.message.empty() ? "regression-plot: gnuplot drew nothing for " +
                                      citer(picture) + "\n"
                                : "regression-plot: gnuplot could not draw " +
                                      citer(picture) + c.message + "\n",
              r.err);
    EXPECT_EQ(before, tree(box_.root())) << c.script;
    EXPECT_EQ(earlier_, box_.file("regression.png")) << c.script;
  }
}

// Whether the child `pid` has ended, leaving it to be reaped.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits until `event` holds, or until the child `pid` ends without it
// (false): however long a busy machine takes to get there, the wait ends
// on one or the other, never on a time.
bool until(pid_t pid, const std::function<bool()> &event) {
  while (!event()) {
    if (has_ended(pid)) return event();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A signal while gnuplot draws removes the hidden picture at once and ends
// the plot as the signal does.
TEST_F(PlotTest, a_signal_removes_the_picture_in_progress) {
  for (const int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
        SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
    Options options = with_gnuplot(
        "echo $$ >\"$0.pid\"; printf '\\211PNG half'; exec sleep 60");
    const auto before = tree(box_.root());
    options.shell_prefix = "ulimit -c 0; ";  // some would dump a core
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start_plot({".."}, options);
    // Wait for the hidden picture to hold gnuplot's first bytes.
    const bool drawing = until(pid, [this] {
      bool found = false;
      for (const auto &entry : fs::directory_iterator(box_.root())) {
        const std::string name = entry.path().filename().string();
        found |= name.rfind(".regression.png.", 0) == 0 &&
                 slurp(entry.path()).size() > 4;
      }
      return found;
    });
    kill(pid, signal);
    const Outcome r = box_.finish(pid);
    EXPECT_TRUE(drawing) << "no picture in progress appeared";
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(30))
        << "the plot waited for gnuplot to finish";
    EXPECT_EQ(128 + signal, r.status) << strsignal(signal);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err) << strsignal(signal);
    // gnuplot is stopped too, not left drawing for nobody: the plot kills
    // and reaps it before it ends, so that it is gone by now.
    const fs::path pid_file = box_.root() / "bin" / "gnuplot.pid";
    ASSERT_TRUE(fs::exists(pid_file)) << "gnuplot never started";
    const pid_t gnuplot = std::stoi(slurp(pid_file));
    fs::remove(pid_file);
    const bool gone = kill(gnuplot, 0) != 0;
    EXPECT_TRUE(gone) << "gnuplot still runs after " << strsignal(signal);
    if (!gone) kill(gnuplot, SIGKILL);
    EXPECT_EQ(before, tree(box_.root())) << strsignal(signal);
    EXPECT_EQ(earlier_, box_.file("regression.png"));
  }
}

// What a file of /proc holds, or nothing where it cannot be read: its
// process may end between the open and the read, of any process on the
// machine (other tests run beside this one), and the read then fails with
// ESRCH, which a stream would throw.
std::string read_proc(const fs::path &path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// The processes whose parent is `pid`, by name.
std::vector<pid_t> children_named(pid_t pid, const std::string &name) {
  std::vector<pid_t> found;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    const std::string number = entry.path().filename().string();
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_proc(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid && stat.substr(open + 1, close - open - 1) == name) {
      found.push_back(std::stoi(number));
    }
  }
  return found;
}

// The plot started from the sandbox, its outputs emptied first: one killed
// before it opens them leaves them as the last plot did.
pid_t start_afresh(const Sandbox &box, const char *binary,
                   const std::vector<std::string> &words,
                   const Options &options) {
  std::ofstream out(box.root().string() + ".stdout", std::ios::trunc);
  std::ofstream err(box.root().string() + ".stderr", std::ios::trunc);
  return box.start(binary, words, options);
}

// Whether `pid` ends, its outcome then in `r`. Its end is waited for as an
// event (a descriptor of the process, readable once it has ended); a plot
// that went on is killed after a minute, where a signalled one ends in
// milliseconds.
bool ends(const Sandbox &box, pid_t pid, Outcome *r) {
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = true;
  if (process >= 0) {
    pollfd readable{process, POLLIN, 0};
    ended = poll(&readable, 1, 60000) == 1;
    close(process);
  }
  if (!ended) kill(pid, SIGKILL);
  *r = box.finish(pid);
  return ended;
}

// The signals that end a program, sent to the plot alone.
const int kEnders[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

// SIGHUP, SIGINT, SIGQUIT, SIGPIPE and SIGTERM end the plot at each of the
// steps where it waits on something outside itself, with the status a
// shell gives a program killed by the signal (128 + its number), and leave
// nothing: no hidden picture, no program at work. Each step is held here,
// and the test knows the plot is in it from what the plot does there: the
// lock, held by the test itself as a run holds it, by the line that says
// the plot waits for it; the document, a FIFO whose writer writes nothing,
// by the plot's opening it (the test's open for writing then succeeds); the
// picture, a FIFO of one page whose reader takes nothing, by the page
// filled once gnuplot has drawn, the rest of the picture waiting to be
// written. (gnuplot is held apart, below and above.)
TEST_F(PlotTest, a_signal_ends_the_plot_at_each_step) {
  const fs::path document = box_.root() / "document.fifo";
  const fs::path picture = box_.root() / "picture.png";
  ASSERT_EQ(0, mkfifo(document.c_str(), 0644));
  ASSERT_EQ(0, mkfifo(picture.c_str(), 0644));
  enum Step { waiting_for_the_lock, reading_the_document, writing_in_place };
  const struct {
    Step step;
    std::vector<std::string> words;
  } steps[] = {
      {waiting_for_the_lock, {".."}},
      {reading_the_document, {"-d", "../document.fifo", ".."}},
      {writing_in_place, {"-o", "../picture.png", ".."}},
  };
  const std::string waiting = "regression-plot: waiting for the lock on " +
                              citer("..") + ", held by process " +
                              std::to_string(getpid()) + "\n";
  const std::string standard_error = box_.root().string() + ".stderr";
  for (const auto &s : steps) {
    for (const int signal : kEnders) {
      const std::string what =
          std::to_string(s.step) + " " + std::string(strsignal(signal));
      const auto before = tree(box_.root());
      int lock = -1, reader = -1, writer = -1;
      int room = 0;
      if (s.step == waiting_for_the_lock) {
        lock = open(box_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(0, flock(lock, LOCK_EX));
      }
      if (s.step == writing_in_place) {
        reader = open(picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        room = fcntl(reader, F_SETPIPE_SZ, 4096);
        ASSERT_LT(0, room) << what;
        ASSERT_LT(static_cast<std::size_t>(room), earlier_.size()) << what;
      }
      Options options;
      options.environment.emplace_back("TMPDIR",
                                       (box_.root() / "tmp").string());
      const pid_t pid = start_afresh(box_, PLOT_BINARY, s.words, options);
      const bool held = until(pid, [&] {
        switch (s.step) {
          case waiting_for_the_lock:
            return slurp(standard_error).ends_with("\n");
          case reading_the_document:
            writer = open(document.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
          case writing_in_place: {
            int waiting_bytes = 0;
            return ioctl(reader, FIONREAD, &waiting_bytes) == 0 &&
                   waiting_bytes == room;
          }
        }
        return false;
      });
      EXPECT_TRUE(held) << what << ": the step never came";
      // gnuplot has drawn and is gone before the picture is written.
      EXPECT_TRUE(children_named(pid, "gnuplot").empty()) << what;
      kill(pid, signal);
      Outcome r;
      EXPECT_TRUE(ends(box_, pid, &r)) << what << ": the plot went on";
      for (const int fd : {lock, reader, writer}) {
        if (fd >= 0) close(fd);
      }
      EXPECT_EQ(128 + signal, r.status) << what << ": " << r.err;
      EXPECT_EQ("", r.out) << what;
      EXPECT_EQ(s.step == waiting_for_the_lock ? waiting : "", r.err) << what;
      EXPECT_EQ(before, tree(box_.root())) << what;
      EXPECT_EQ(earlier_, box_.file("regression.png")) << what;
    }
  }
}

// The same signals, at several moments of the plot's first milliseconds
// (gnuplot, a stand-in that waits, cannot let it end first), end it with
// their status and leave nothing.
TEST_F(PlotTest, a_signal_in_the_first_milliseconds_ends_the_plot) {
  struct rlimit no_core = {0, 0};
  ASSERT_EQ(0, setrlimit(RLIMIT_CORE, &no_core));  // SIGQUIT would dump one
  const Options waiting = with_gnuplot("exec sleep 60");
  for (const int signal : kEnders) {
    for (const int delay : {0, 1, 2, 3, 5, 10, 20, 50}) {
      const std::string what = std::string(strsignal(signal)) + " after " +
                               std::to_string(delay) + " ms";
      const auto before = tree(box_.root());
      Options options = waiting;
      options.environment.emplace_back("TMPDIR",
                                       (box_.root() / "tmp").string());
      const pid_t pid = start_afresh(box_, PLOT_BINARY, {".."}, options);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      kill(pid, signal);
      Outcome r;
      EXPECT_TRUE(ends(box_, pid, &r)) << what << ": the plot went on";
      EXPECT_EQ(128 + signal, r.status) << what << ": " << r.err;
      EXPECT_EQ("", r.out) << what;
      EXPECT_EQ("", r.err) << what;
      EXPECT_EQ(before, tree(box_.root())) << what;
      EXPECT_EQ(earlier_, box_.file("regression.png")) << what;
    }
  }
}

// A copy of the plot elsewhere reads its gnuplot programs from
// ../share/regression beside its own directory, as an installed plot does,
// and says so when they are not there, having touched nothing.
TEST_F(PlotTest, finds_its_gnuplot_programs_beside_it) {
  const fs::path alone = box_.root() / "alone\nhere";
  fs::create_directories(alone / "bin");
  fs::copy(PLOT_BINARY, alone / "bin" / "regression-plot");
  const std::vector<std::string> words = {"-o", "../copy.png", ".."};
  const auto before = tree(box_.root());
  const std::string copy = (alone / "bin" / "regression-plot").string();
  const Outcome none = box_.run(copy.c_str(), words);
  EXPECT_EQ(1, none.status);
  EXPECT_EQ("", none.out);
  EXPECT_EQ(
      "regression-plot: cannot read " +
          citer((alone / "bin" / ".." / "share" / "regression" / "nuage.gp")
                    .string()) +
          ": No such file or directory\n",
      none.err);
  EXPECT_EQ(before, tree(box_.root()));

  fs::create_directories(alone / "share" / "regression");
  for (const char *program : {"nuage.gp", "etude.gp"}) {
    fs::copy(fs::path(GNUPLOT_PROGRAMS) / program,
             alone / "share" / "regression" / program);
  }
  const Outcome found = box_.run(copy.c_str(), words);
  EXPECT_EQ(0, found.status) << found.err;
  EXPECT_EQ(earlier_, box_.file("copy.png"));
}

TEST_F(PlotTest, says_when_gnuplot_is_missing) {
  const fs::path nowhere = box_.root() / "nowhere";
  fs::create_directory(nowhere);
  const auto before = tree(box_.root());
  Options options;
  options.environment = {{"PATH", nowhere.string()}};
  const Outcome r = plot({".."}, options);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "regression-plot: gnuplot is not installed (Debian: apt-get install "
      "gnuplot-nox)\n",
      r.err);
  EXPECT_EQ(before, tree(box_.root()));
}

// A FIFO at the picture's name is written to, not replaced: a reader of it
// gets the whole picture, and it stays a FIFO.
TEST_F(PlotTest, a_fifo_is_written_in_place) {
  const fs::path fifo = box_.root() / "picture.png";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  // Open for reading first, so that the plot's write finds a reader; the
  // picture is smaller than the pipe's buffer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Outcome r = plot({"-o", "../picture.png", ".."});
  EXPECT_EQ(0, r.status) << r.err;
  std::string picture;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) {
    picture.append(buffer, static_cast<std::size_t>(n));
  }
  close(reader);
  EXPECT_EQ(earlier_, picture);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A replaced picture keeps its permission bits, whether named or reached
// through a symbolic link, which stays a link to the file that gets the
// picture; a new picture gets 0666 less the umask. The replaced pictures are
// drawn under umask 077, and none of their modes is 0600, the mode the
// hidden picture is made with then: a plot that forgot to give the earlier
// mode back would show it.
TEST_F(PlotTest, a_picture_keeps_its_link_and_its_permissions) {
  const fs::path earlier = box_.root() / "regression.png";
  fs::create_symlink("regression.png", box_.root() / "link.svg");
  for (const mode_t mode : {0644, 0640, 0604, 0664, 0755}) {
    for (const char *name : {"../regression.png", "../link.svg"}) {
      ASSERT_EQ(0, chmod(earlier.c_str(), mode));
      Options umask077;
      umask077.shell_prefix = "umask 077; ";
      const Outcome r = plot({"-o", name, ".."}, umask077);
      ASSERT_EQ(0, r.status) << name << ": " << r.err;
      EXPECT_TRUE(fs::is_symlink(box_.root() / "link.svg"));
      EXPECT_EQ(std::string(name) == "../link.svg", is_svg(slurp(earlier)))
          << name;
      struct stat st;
      ASSERT_EQ(0, stat(earlier.c_str(), &st));
      EXPECT_EQ(mode, st.st_mode & 07777) << std::oct << mode << " " << name;
    }
  }
  for (const auto &[umask, mode] :
       {std::pair<const char *, mode_t>{"022", 0644},
        {"027", 0640},
        {"002", 0664},
        {"007", 0660}}) {
    Options options;
    options.shell_prefix = "umask " + std::string(umask) + "; ";
    const Outcome fresh = plot({"-o", "../fresh.png", ".."}, options);
    ASSERT_EQ(0, fresh.status) << fresh.err;
    struct stat st;
    ASSERT_EQ(0, stat((box_.root() / "fresh.png").c_str(), &st));
    EXPECT_EQ(mode, st.st_mode & 07777) << "umask " << umask;
    fs::remove(box_.root() / "fresh.png");
  }
}

// A name as long as the system allows one to be is a name the picture can
// have, given or reached through a link: the hidden picture's name is then
// no longer than it. One byte more fails as it would anywhere.
TEST_F(PlotTest, a_name_up_to_the_systems_limit_takes_the_picture) {
  const long longest = pathconf(box_.root().c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 16);
  const auto named = [](long length) {
    return std::string(static_cast<std::size_t>(length) - 4, 'n') + ".png";
  };
  for (const long length :
       {longest - 9, longest - 8, longest - 7, longest - 1, longest}) {
    const std::string name = named(length);
    const std::string what = std::to_string(length) + " bytes";
    for (const bool linked : {false, true}) {
      // The second time, an earlier picture at the name, reached through a
      // link, keeps its mode.
      if (linked) {
        fs::create_symlink(name, box_.root() / "link.png");
        ASSERT_EQ(0, chmod((box_.root() / name).c_str(), 0640));
      }
      const auto before = tree(box_.root());
      const Outcome r =
          plot({"-o", linked ? "../link.png" : "../" + name, ".."});
      ASSERT_EQ(0, r.status) << what << ": " << r.err;
      EXPECT_TRUE(is_png(box_.file(name.c_str()))) << what;
      auto expected = before;
      expected.insert(name);
      EXPECT_EQ(expected, tree(box_.root())) << what;
      if (linked) {
        EXPECT_TRUE(fs::is_symlink(box_.root() / "link.png")) << what;
        struct stat st;
        ASSERT_EQ(0, stat((box_.root() / name).c_str(), &st));
        EXPECT_EQ(0640u, st.st_mode & 07777) << what;
        fs::remove(box_.root() / "link.png");
      }
    }
    fs::remove(box_.root() / name);
  }
  const auto before = tree(box_.root());
  const Outcome r = plot({"-o", "../" + named(longest + 1), ".."});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("regression-plot: cannot write " +
                citer((box_.run_dir() / ".." / named(longest + 1)).string()) +
                ": File name too long\n",
            r.err);
  EXPECT_EQ(before, tree(box_.root()));
}

// A symbolic link at the picture's name is followed, through every link it
// leads to, and stays a link. One that leads nowhere yet is followed where
// the directory it leads into exists, and the picture is made there; where
// that directory does not exist, or the links go round, it is refused in
// one line, as an open of it would be, and nothing is made.
TEST_F(PlotTest, a_link_is_followed_where_it_leads_and_kept) {
  fs::create_directory(box_.root() / "sub");
  // A chain of `hops` links from link.png, made in sub/ and relative to it,
  // to `end`, which is relative to sub/.
  const auto chain = [this](int hops, const std::string &end) {
    std::string next = end;
    for (int k = hops - 1; k >= 1; k--) {
      const std::string name = "hop" + std::to_string(k);
      fs::create_symlink(next, box_.root() / "sub" / name);
      next = name;
    }
    fs::create_symlink(hops > 1 ? "sub/" + next : "sub/" + end,
                       box_.root() / "link.png");
  };
  const struct {
    int hops;
    std::string end;      // where the last link leads, from sub/
    std::string picture;  // where the picture lands, from the root, or ""
    std::string reason;
  } cases[] = {
      {1, "new.png", "sub/new.png", ""},
      {5, "new.png", "sub/new.png", ""},
      {39, "new.png", "sub/new.png", ""},
      {5, "../regression.png", "regression.png", ""},
      {39, "../regression.png", "regression.png", ""},
      {1, "nowhere/new.png", "", "No such file or directory"},
      {5, "nowhere/new.png", "", "No such file or directory"},
      {1, "../points_X.vec/new.png", "", "Not a directory"},
      {1, ".", "", "Is a directory"},
      {3, "hop1", "", "Too many levels of symbolic links"},
  };
  for (const auto &c : cases) {
    const std::string what = std::to_string(c.hops) + " links to " + c.end;
    chain(c.hops, c.end);
    const std::string earlier = box_.file("regression.png");
    const auto before = tree(box_.root());
    const Outcome r = plot({"-o", "../link.png", ".."});
    EXPECT_TRUE(fs::is_symlink(box_.root() / "link.png")) << what;
    auto expected = before;
    if (c.picture.empty()) {
      EXPECT_EQ(1, r.status) << what;
      EXPECT_EQ("regression-plot: cannot write " +
                    citer((box_.run_dir() / ".." / "link.png").string()) +
                    ": " + c.reason + "\n",
                r.err)
          << what;
      EXPECT_EQ(earlier, box_.file("regression.png")) << what;
    } else {
      EXPECT_EQ(0, r.status) << what << ": " << r.err;
      EXPECT_TRUE(is_png(box_.file(c.picture.c_str()))) << what;
      expected.insert(c.picture);
    }
    EXPECT_EQ(expected, tree(box_.root())) << what;
    if (c.picture != "regression.png" && !c.picture.empty()) {
      fs::remove(box_.root() / c.picture);
    }
    fs::remove(box_.root() / "link.png");
    for (const auto &entry : fs::directory_iterator(box_.root() / "sub")) {
      fs::remove(entry.path());
    }
  }
}

// Usage errors touch nothing; help and version that cannot be written fail.
TEST_F(PlotTest, refuses_empty_names_and_a_full_standard_output) {
  const auto before = tree(box_.root());
  const struct {
    std::vector<std::string> words;
    int status;
    std::string err;
  } cases[] = {
      {{"-o", "", ".."}, 2, "regression-plot: the picture's name is empty\n"},
      {{"--output=", ".."},
       2,
       "regression-plot: the picture's name is empty\n"},
      {{""}, 2, "regression-plot: the directory's name is empty\n"},
      {{"--help"}, 1, "regression-plot: cannot write to standard output\n"},
      {{"--version"}, 1, "regression-plot: cannot write to standard output\n"},
      {{".."}, 1, "regression-plot: cannot write to standard output\n"},
  };
  for (const auto &c : cases) {
    Options full;
    full.out_path = "/dev/full";
    const Outcome r = plot(c.words, full);
    EXPECT_EQ(c.status, r.status) << c.words[0];
    std::string err = c.err;
    if (c.status == 2) {
      err += "Try 'regression-plot --help' for more information.\n";
    }
    EXPECT_EQ(err, r.err) << c.words[0];
  }
  EXPECT_EQ(before, tree(box_.root()));
}

// The command line as GNU tools read theirs (getopt_long): options before or
// after the directory, a long option shortened to any prefix of it, -oFILE,
// "--" ending the options, the last -o given; the picture's kind from its
// name's suffix in any case, PNG for a name without one and a usage error
// for any other suffix. --help or --version before a usage error wins
// over it, after it does not; a value is only a value, even "--help". Usage
// errors are getopt's own words and touch nothing. POSIXLY_CORRECT stops the
// options at the first other word, as it does for any GNU tool, and
// GETOPT_COMPATIBLE, which would make getopt answer without quotes, changes
// nothing.
TEST_F(PlotTest, reads_its_command_line_as_gnu_tools_do) {
  enum Kind { png, pdf, svg, help, version, usage, fails };
  const std::string missing =
      "\".\" holds no points_X.vec nor 9 more of the ten files; regression "
      "writes them into the parent directory of its working directory, or "
      "into the directory given with --output-dir";
  const struct {
    std::vector<std::string> words;
    Kind kind;         // the picture's, where it draws one
    std::string what;  // the picture under the root, or the message
    std::vector<std::pair<std::string, std::string>> environment = {};
  } cases[] = {
      {{"..", "-o", "../a.png"}, png, "a.png"},
      {{"..", "--output", "../a.png"}, png, "a.png"},
      {{"--out=../a.svg", ".."}, svg, "a.svg"},
      {{"--outp", "../a.svg", ".."}, svg, "a.svg"},
      {{"..", "--o=../a.png"}, png, "a.png"},
      {{"-o../a.SVG", ".."}, svg, "a.SVG"},
      {{"..", "-o", "../a.Svg"}, svg, "a.Svg"},
      {{"-o", "../a.sVg", ".."}, svg, "a.sVg"},
      {{"-o", "../a.PNG", ".."}, png, "a.PNG"},
      {{"-o", "../a.pdf", ".."}, pdf, "a.pdf"},
      {{"..", "--output=../a.PdF"}, pdf, "a.PdF"},
      {{"-o", "../svg", ".."}, png, "svg"},
      {{"-o", "../.svg", ".."}, png, ".svg"},
      {{"-o", "../a.svgz", ".."},
       usage,
       "cannot draw a picture named \"../a.svgz\": its suffix \".svgz\" is "
       "none of .png, .pdf and .svg"},
      {{"-o", "../a.jpg", ".."},
       usage,
       "cannot draw a picture named \"../a.jpg\": its suffix \".jpg\" is "
       "none of .png, .pdf and .svg"},
      {{"-o", "../a.", ".."},
       usage,
       "cannot draw a picture named \"../a.\": its suffix \".\" is none of "
       ".png, .pdf and .svg"},
      {{"--residuals", ".."},
       usage,
       "--residuals needs the run's document (--document), which holds the "
       "whole cloud's exact line"},
      {{"--residuals", "--study=x"},
       usage,
       "--study draws a study, not a run: no --residuals"},
      {{"--residuals=1", ".."},
       usage,
       "option '--residuals' doesn't allow an argument"},
      {{"--size", ".."},
       usage,
       "invalid picture size \"..\": expected WxH, two whole numbers from "
       "200 to 8000"},
      {{"-o", "../a.svg", "..", "-o", "../b.png"}, png, "b.png"},
      {{"-o", "--", ".."}, png, "run/--"},
      {{"-o", "-h", ".."}, png, "run/-h"},
      {{"--output=--version", ".."}, png, "run/--version"},
      {{"--", ".."}, png, "regression.png"},
      {{"-o", "--help"}, fails, missing},
      {{"-o", "../a.png", "--", "-o"},
       fails,
       "cannot read the run in \"-o\": No such file or directory"},
      {{"--help", "--bogus"}, help, ""},
      {{"..", "-hx"}, help, ""},
      {{"--he"}, help, ""},
      {{"--h", "-o"}, help, ""},
      {{"..", "--ver", "-o"}, version, ""},
      {{"--version", "--help"}, version, ""},
      {{"--bogus", "--help"}, usage, "unrecognized option \"--bogus\""},
      {{"-xh"}, usage, "invalid option -- \"x\""},
      {{"..", "-o"}, usage, "option requires an argument -- 'o'"},
      {{"..", "--output"}, usage, "option '--output' requires an argument"},
      {{"..", "--outp"}, usage, "option '--output' requires an argument"},
      {{"--help=1"}, usage, "option '--help' doesn't allow an argument"},
      {{"--vers=1"}, usage, "option '--version' doesn't allow an argument"},
      {{"--outputs=a", ".."}, usage, "unrecognized option \"--outputs=a\""},
      {{"--=x"},
       usage,
       "option \"--=x\" is ambiguous; possibilities: '--help' '--version' "
       "'--output' '--wait' '--document' '--study' '--size' "
       "'--residuals' '--curve'"},
      {{"..", "-d"}, usage, "option requires an argument -- 'd'"},
      {{"-d", "", ".."}, usage, "the document's name is empty"},
      {{"--study="}, usage, "the study's name is empty"},
      {{"--stud=s", "-d", "x"},
       usage,
       "--study draws a study, not a run: no --document"},
      {{"--study", "s", ".."}, usage, "--study reads no directory, not \"..\""},
      {{"--doc=../nowhere", ".."},
       fails,
       "cannot read " + citer((box_.run_dir() / "../nowhere").string()) +
           ": No such file or directory"},
      {{"-d", "..", ".."},
       fails,
       "cannot read " + citer((box_.run_dir() / "..").string()) +
           ": Is a directory"},
      {{"..", "-o", "../a.png", "extra"},
       usage,
       "one directory at most, not \"extra\" as well"},
      {{"-o", "../a b.png", ".."},
       png,
       "a b.png",
       {{"GETOPT_COMPATIBLE", "1"}}},
      {{"-o", "../a.png", ".."}, png, "a.png", {{"POSIXLY_CORRECT", "1"}}},
      {{"..", "-o", "../a.png"},
       usage,
       "one directory at most, not \"-o\" as well",
       {{"POSIXLY_CORRECT", "1"}}},
  };
  for (const auto &c : cases) {
    std::string typed;
    for (const auto &word : c.words) typed += "[" + word + "]";
    for (const auto &[name, value] : c.environment) {
      typed += " ";
      typed += name;
      typed += "=";
      typed += value;
    }
    const auto before = tree(box_.root());
    const std::string earlier = box_.file("regression.png");
    Options options;
    options.environment = c.environment;
    const Outcome r = plot(c.words, options);
    switch (c.kind) {
      case png:
      case pdf:
      case svg: {
        ASSERT_EQ(0, r.status) << typed << ": " << r.err;
        EXPECT_EQ("", r.err) << typed;
        const fs::path picture = box_.root() / c.what;
        EXPECT_EQ(picture.lexically_normal(),
                  fs::path(lines_of(r.out).at(0)).lexically_normal())
            << typed;
        const std::string drawn = slurp(picture);
        EXPECT_TRUE(c.kind == svg   ? is_svg(drawn)
                    : c.kind == pdf ? drawn.rfind("%PDF-", 0) == 0
                                    : is_png(drawn))
            << typed;
        auto expected = before;
        expected.insert(c.what);
        EXPECT_EQ(expected, tree(box_.root())) << typed;
        if (c.what != "regression.png") fs::remove(picture);
        continue;
      }
      case help:
        EXPECT_EQ(0, r.status) << typed;
        EXPECT_EQ(0u,
                  r.out.rfind("Usage: regression-plot [OPTION]... [DIR]\n", 0))
            << typed << ": " << r.out;
        EXPECT_EQ("", r.err) << typed;
        break;
      case version:
        EXPECT_EQ(0, r.status) << typed;
        EXPECT_EQ("regression-plot " REGRESSION_VERSION "\n", r.out) << typed;
        EXPECT_EQ("", r.err) << typed;
        break;
      case usage:
        EXPECT_EQ(2, r.status) << typed;
        EXPECT_EQ("", r.out) << typed;
        EXPECT_EQ("regression-plot: " + c.what +
                      "\nTry 'regression-plot --help' for more information.\n",
                  r.err)
            << typed;
        break;
      case fails:
        EXPECT_EQ(1, r.status) << typed;
        EXPECT_EQ("", r.out) << typed;
        EXPECT_EQ("regression-plot: " + c.what + "\n", r.err) << typed;
        break;
    }
    EXPECT_EQ(before, tree(box_.root())) << typed;
    EXPECT_EQ(earlier, box_.file("regression.png")) << typed;
  }
}

// Under a limit on descriptors, on file size or on memory, the plot draws
// the picture it draws without one, byte for byte, or fails in one line
// that says why, with status 1, an earlier picture at the name as it was
// and nothing left behind. `limit` is the shell's ulimit option and its
// value; `outcome` the plot's, and the picture at `name` after it.
struct Limited {
  Outcome outcome;
  std::string picture;
};

class LimitedPlotTest : public PlotTest {
 protected:
  // The picture of each kind that the plot draws under no limit.
  std::string reference(const std::string &name) {
    const Outcome r = plot({"-o", "../" + name, ".."});
    EXPECT_EQ(0, r.status) << r.err;
    std::string picture = box_.file(name.c_str());
    fs::remove(box_.root() / name);
    return picture;
  }

  Limited under(const std::string &limit, const std::string &name,
                const std::string &prefix = "") {
    const fs::path picture = box_.root() / name;
    std::ofstream(picture) << "earlier picture\n";
    const auto before = tree(box_.root());
    Options options;
    options.shell_prefix = prefix + "ulimit " + limit + "; ";
    const Outcome r = plot({"-o", "../" + name, ".."}, options);
    const std::string what = "ulimit " + limit + " " + name;
    EXPECT_EQ(before, tree(box_.root())) << what;
    if (r.status == 0) {
      EXPECT_EQ((box_.run_dir() / ".." / name).string() + "\n", r.out) << what;
      EXPECT_EQ("", r.err) << what;
    } else {
      EXPECT_EQ(1, r.status) << what << ": " << r.err;
      EXPECT_EQ("", r.out) << what;
      EXPECT_EQ(1u, lines_of(r.err).size()) << what << ": " << r.err;
      EXPECT_EQ(0u, r.err.rfind("regression-plot: ", 0))
          << what << ": " << r.err;
    }
    Limited l{r, slurp(picture)};
    fs::remove(picture);
    return l;
  }
};

// Beside the standard three, the plot needs five more, and says so. (Under
// ulimit -n 3, the loader cannot open the plot's libraries, and it never
// starts.)
TEST_F(LimitedPlotTest, a_limit_on_descriptors_draws_or_fails_in_one_line) {
  for (const char *name : {"limited.png", "limited.svg"}) {
    const std::string drawn = reference(name);
    for (const int n : {4, 5, 6, 7, 8, 9, 10, 11, 12, 64}) {
      const std::string what = std::to_string(n) + " " + name;
      const Limited l = under("-n " + std::to_string(n), name);
      const int free = n - 3;
      if (free < 5) {
        EXPECT_EQ("regression-plot: too few file descriptors: " +
                      std::to_string(free) +
                      " free, the plot needs 5 (ulimit -n)\n",
                  l.outcome.err)
            << what;
        EXPECT_EQ("earlier picture\n", l.picture) << what;
      } else {
        EXPECT_EQ(0, l.outcome.status) << what << ": " << l.outcome.err;
        EXPECT_EQ(drawn, l.picture) << what;
      }
    }
  }
}

// A picture that the file-size limit cuts short is a failure, not a
// picture, whether the limit's signal kills gnuplot or was ignored from
// before the plot started (then gnuplot's writes fail unseen and it ends
// well). Which limits let each picture through follows from its size.
TEST_F(LimitedPlotTest, a_file_size_limit_draws_whole_pictures_or_none) {
  for (const char *name : {"limited.png", "limited.svg"}) {
    const std::string drawn = reference(name);
    int whole = 0, cut = 0;
    for (const std::size_t bytes : {2048u, 8192u, 16384u, 65536u, 1048576u}) {
      for (const char *prefix : {"", "trap '' XFSZ; "}) {
        // The shell's ulimit -f counts blocks of 512 bytes.
        const Limited l =
            under("-f " + std::to_string(bytes / 512), name, prefix);
        const std::string what =
            std::to_string(bytes) + " bytes " + prefix + name;
        if (bytes < 4096) {
          EXPECT_EQ("regression-plot: too small a file-size limit: " +
                        std::to_string(bytes) +
                        " bytes, where the picture alone takes several "
                        "thousand (ulimit -f)\n",
                    l.outcome.err)
              << what;
        } else if (drawn.size() < bytes) {
          EXPECT_EQ(0, l.outcome.status) << what << ": " << l.outcome.err;
          EXPECT_EQ(drawn, l.picture) << what;
          whole++;
          continue;
        } else {
          EXPECT_EQ("regression-plot: cannot write " +
                        citer((box_.run_dir() / ".." / name).string()) +
                        ": File too large\n",
                    l.outcome.err)
              << what;
          cut++;
        }
        EXPECT_EQ("earlier picture\n", l.picture) << what;
      }
    }
    EXPECT_GT(whole, 0) << name;
    EXPECT_GT(cut, 0) << name;
  }
}

// A standard output that has reached the file-size limit takes no path: the
// plot's own write past the limit is a failure like any other (status 1),
// not SIGXFSZ's end of it; the picture is already in place.
TEST_F(LimitedPlotTest,
       a_standard_output_at_the_file_size_limit_fails_in_one_line) {
  const fs::path log = box_.root() / "log";
  const std::string logged(1 << 20, 'x');
  std::ofstream(log) << logged;
  // 512 KiB (the shell counts blocks of 512 bytes): room for the picture,
  // none left in the log.
  Options options;
  options.shell_prefix = "ulimit -f 1024; exec >>" + log.string() + "; ";
  const Outcome r = plot({"-o", "../appended.png", ".."}, options);
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("regression-plot: cannot write to standard output\n", r.err);
  EXPECT_EQ(logged, slurp(log));
  EXPECT_TRUE(is_png(box_.file("appended.png")));
}

// Address space: just above what the plot takes to start, it says it has
// too little, before any allocation of its own fails; above that, gnuplot
// may not start, which is said in one line too; with enough, the picture
// is drawn. (Below what it takes to start, the loader refuses it, in its
// own words.)
TEST_F(LimitedPlotTest, a_memory_limit_draws_or_fails_in_one_line) {
#ifdef REGRESSION_SANITIZED
  // AddressSanitizer reserves terabytes of address space at the start, which
  // no limit of a few gigabytes leaves it.
  GTEST_SKIP() << "no memory limit under the sanitizers";
#endif
  // The least limit (kB) under which the plot starts and speaks.
  long least = 1, most = 1L << 22;
  while (least < most) {
    const long middle = (least + most) / 2;
    Options options;
    options.shell_prefix = "ulimit -v " + std::to_string(middle) + "; ";
    const Outcome r = box_.run(PLOT_BINARY, {"--version"}, options);
    if (r.status == 0 || r.err.rfind("regression-plot: ", 0) == 0) {
      most = middle;
    } else {
      least = middle + 1;
    }
  }
  ASSERT_LT(least, 1L << 22) << "the plot never starts";
  const long started = least;
  for (const char *name : {"limited.png", "limited.svg"}) {
    const std::string drawn = reference(name);
    int whole = 0;
    for (const long more : {600L, 3000L, 10000L, 30000L, 100000L, 400000L}) {
      const std::string what =
          "start + " + std::to_string(more) + " kB " + name;
      const Limited l = under("-v " + std::to_string(started + more), name);
      if (more == 600) {
        EXPECT_EQ(
            0u, l.outcome.err.rfind("regression-plot: too little memory: ", 0))
            << what << ": " << l.outcome.err;
      }
      if (l.outcome.status == 0) {
        EXPECT_EQ(drawn, l.picture) << what;
        whole++;
      } else {
        EXPECT_EQ("earlier picture\n", l.picture) << what;
      }
    }
#ifndef REGRESSION_SANITIZED
    // A sanitized plot reserves more address space than any of these.
    EXPECT_GT(whole, 0) << name;
#endif
  }
}

class DivergedPlotTest : public PlotTest {
 protected:
  DivergedPlotTest() : PlotTest({"--seed=1", "90"}) {}
};

// 90 points from seed 1: the fit of pair 0-1 ends at -nan; -nan. It keeps
// its place in the key, says it diverged, and draws nothing, neither across
// the plot nor as a sample in the key.
TEST_F(DivergedPlotTest, a_line_of_nan_is_a_key_entry_without_a_line) {
  for (const char *file :
       {"droite_nuage_0_1_A.vec", "droite_nuage_0_1_B.vec"}) {
    double v;
    std::memcpy(&v, box_.file(file).data() + 6, 8);
    ASSERT_TRUE(std::isnan(v) && std::signbit(v)) << file;
  }
  const Outcome r = plot({"-o", "../picture.svg", ".."});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const auto plots = plots_of(box_.file("picture.svg"));
  ASSERT_EQ(5u, plots.size());  // the points, four lines
  EXPECT_EQ("pair 0-1: diverged", plots[2].title);
  EXPECT_EQ(0u, plots[2].paths.size());
  EXPECT_TRUE(plots[2].key_sample.vertices.empty());
  EXPECT_TRUE(plots[2].marks.empty());
  EXPECT_EQ("", plots[2].key_mark);
  EXPECT_EQ("points", plots[0].title);
  EXPECT_EQ(90u, plots[0].marks.size());
}

// A vector file of the given components, in either byte order.
std::string vector_file(const std::vector<double> &values, bool big_endian) {
  const auto n = static_cast<std::uint32_t>(values.size());
  std::string file = {big_endian ? '\0' : '\1', 8};
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &n, 4);
  if (big_endian) std::reverse(bytes.begin(), bytes.end());
  file += bytes;
  for (const double v : values) {
    bytes.assign(8, '\0');
    std::memcpy(bytes.data(), &v, 8);
    if (big_endian) std::reverse(bytes.begin(), bytes.end());
    file += bytes;
  }
  return file;
}

// A large cloud is drawn from every k-th point in file order, k the smallest
// step that leaves at most 100000 marks, and its title says so; a cloud of
// 100000 points or fewer is drawn whole. The abscissas' range is still the
// whole cloud's, whose extreme points are left out of the sample.
//
// The test's own clouds put each point far from the one before it (so a
// mark drawn from a neighbour of its point shows) and their smallest and
// largest abscissas, -500 and 1500, where no sample of step 2 or more
// reaches; the generated runs are clouds as regression writes them. Every
// cloud gets the same finite lines, y = 0.5 x + 100, drawn across the range.
TEST(plot_at_scale, a_large_cloud_is_drawn_from_every_kth_point) {
  const struct {
    const char *count;  // regression's count word, or null for the test's
    std::size_t points;
    bool big_endian;
    std::size_t step, drawn;
    const char *every;  // the title's words, or null for the whole cloud
  } cases[] = {
      {nullptr, 100000, false, 1, 100000, nullptr},
      {nullptr, 100001, false, 2, 50001, "every 2nd drawn, 50001 in all"},
      {nullptr, 200000, true, 2, 100000, "every 2nd drawn, 100000 in all"},
      {nullptr, 200001, false, 3, 66667, "every 3rd drawn, 66667 in all"},
      {nullptr, 300001, true, 4, 75001, "every 4th drawn, 75001 in all"},
      {nullptr, 1100000, false, 11, 100000, "every 11th drawn, 100000 in all"},
      {nullptr, 1200001, false, 13, 92308, "every 13th drawn, 92308 in all"},
      {nullptr, 2000001, false, 21, 95239, "every 21st drawn, 95239 in all"},
      {"99999", 99999, false, 1, 99999, nullptr},
      {"100002", 100002, false, 2, 50001, "every 2nd drawn, 50001 in all"},
  };
  for (const auto &c : cases) {
    const std::string what = std::to_string(c.points) + " points";
    Sandbox box("plot_at_scale");
    std::vector<double> xs, ys;
    if (c.count != nullptr) {
      // A run this large diverges (status 3) and writes its files.
      ASSERT_EQ(3, box.run(REGRESSION_BINARY, {"--seed=7", c.count}).status)
          << what;
      xs = values_of(box.file("points_X.vec"));
      ys = values_of(box.file("points_Y.vec"));
    } else {
      for (std::size_t i = 0; i < c.points; i++) {
        const double t = static_cast<double>(i);
        xs.push_back(1000 * (t * 0.6180339887498949 -
                             std::floor(t * 0.6180339887498949)));
        ys.push_back(1000 * (t * 0.41421356237309503 -
                             std::floor(t * 0.41421356237309503)));
      }
      xs[1] = -500;
      xs[(c.points - 1) % c.step != 0 ? c.points - 1 : c.points - 2] = 1500;
      std::ofstream(box.root() / "points_X.vec", std::ios::binary)
          << vector_file(xs, c.big_endian);
      std::ofstream(box.root() / "points_Y.vec", std::ios::binary)
          << vector_file(ys, c.big_endian);
    }
    ASSERT_EQ(c.points, xs.size()) << what;
    for (int k = 2; k < 10; k++) {
      std::ofstream(box.root() / kFiles[k], std::ios::binary)
          << vector_file({k % 2 == 0 ? 0.5 : 100.0}, c.big_endian);
    }

    const Outcome r = box.run(PLOT_BINARY, {"-o", "../p.svg", ".."});
    ASSERT_EQ(0, r.status) << what << ": " << r.err;
    EXPECT_EQ("", r.err) << what;
    const std::string svg = box.file("p.svg");
    const std::string title =
        "Cloud of " + std::to_string(c.points) + " points " +
        (c.every == nullptr ? "" : "(" + std::string(c.every) + ") ") +
        "and the lines fitted by gradient descent";
    EXPECT_NE(std::string::npos, svg.find(">" + title + "</tspan>"))
        << what << ": no title \"" << title << "\"";

    const auto plots = plots_of(svg);
    ASSERT_EQ(5u, plots.size()) << what;  // the points, four lines
    const auto &marks = plots[0].marks;
    ASSERT_EQ(c.drawn, marks.size()) << what;
    EXPECT_LT(svg.size(), 11000000u) << what;
    // Mark j stands where point j * step is, under the one affine map that
    // carries the whole sample to its marks (each mark rounded to 0.01).
    std::vector<double> sx, sy, px, py;
    for (std::size_t j = 0; j < marks.size(); j++) {
      sx.push_back(xs[j * c.step]);
      sy.push_back(ys[j * c.step]);
      px.push_back(marks[j].first);
      py.push_back(marks[j].second);
    }
    const auto [ox, kx] = map_of(sx, px);
    const auto [oy, ky] = map_of(sy, py);
    std::size_t astray = 0;
    for (std::size_t j = 0; j < marks.size(); j++) {
      if (std::abs(ox + kx * sx[j] - px[j]) > 0.02 ||
          std::abs(oy + ky * sy[j] - py[j]) > 0.02) {
        astray++;
      }
    }
    EXPECT_EQ(0u, astray) << what << ": marks away from their points";

    // The whole-cloud line runs from the smallest abscissa to the largest,
    // half a unit beyond each, to the picture's hundredth of a pixel.
    ASSERT_EQ("whole cloud: a = 0.500000, b = 100.000000", plots[1].title);
    ASSERT_EQ(1u, plots[1].paths.size()) << what;
    const auto &line = plots[1].paths[0].vertices;
    ASSERT_GT(line.size(), 50u) << what;
    const auto [lowest, highest] = std::minmax_element(xs.begin(), xs.end());
    EXPECT_NEAR(*lowest - 0.5, (line.front().first - ox) / kx, 0.01 / kx)
        << what;
    EXPECT_NEAR(*highest + 0.5, (line.back().first - ox) / kx, 0.01 / kx)
        << what;
  }
}

// jq's answers (-r) to `filter` over the file `json`, one a line; the
// filter finds `key` as $k.
std::vector<std::string> jq(const Sandbox &box, const std::string &filter,
                            const fs::path &json, const std::string &key) {
  const Outcome r =
      box.run("/usr/bin/jq", {"-r", "--arg", "k", key, filter, json.string()});
  EXPECT_EQ(0, r.status) << filter << ": " << r.err;
  return lines_of(r.out);
}

// The figure jq prints (17 significant digits), as the double it reads back
// to, or NaN for null.
double figure_of(const std::string &printed) {
  return printed == "null" ? std::nan("")
                           : std::strtod(printed.c_str(), nullptr);
}

std::string fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

// A run of 33 points, its report, its JSON document in the sandbox's root as
// doc.json, and groups of the test's own in groupes.vec: unequal, and not in
// the cloud's order, so that a point drawn in another point's group shows.
struct GroupedRun {
  explicit GroupedRun(const std::vector<std::string> &words)
      : box("plot_groups") {
    const Outcome report = box.run(REGRESSION_BINARY, words);
    EXPECT_NE(2, report.status) << report.err;
    report_lines = lines_of(report.out);
    std::vector<std::string> json_words = {"--json"};
    json_words.insert(json_words.end(), words.begin(), words.end());
    const Outcome json = box.run(REGRESSION_BINARY, json_words);
    std::ofstream(box.root() / "doc.json") << json.out;
    xs = values_of(box.file("points_X.vec"));
    ys = values_of(box.file("points_Y.vec"));
    for (std::size_t i = 0; i < xs.size(); i++) {
      groups.push_back(static_cast<double>((i * 5 + i / 4) % 3));
    }
    std::ofstream(box.root() / "groupes.vec", std::ios::binary)
        << vector_file(groups, false);
  }
  // The picture's map from the run's coordinates to its own, read from the
  // points' marks, group by group: x's offset and scale, then y's.
  std::array<double, 4> map_of_marks(const std::vector<svg_plot> &plots) const {
    std::vector<double> xv, yv, pxs, pys;
    for (int g = 0; g < 3; g++) {
      std::size_t j = 0;
      for (std::size_t i = 0; i < xs.size(); i++) {
        if (groups[i] != g) continue;
        xv.push_back(xs[i]);
        yv.push_back(ys[i]);
        pxs.push_back(plots[static_cast<std::size_t>(g)].marks.at(j).first);
        pys.push_back(plots[static_cast<std::size_t>(g)].marks.at(j).second);
        j++;
      }
    }
    const auto [ox, sx] = map_of(xv, pxs);
    const auto [oy, sy] = map_of(yv, pys);
    return {ox, sx, oy, sy};
  }

  Sandbox box;
  std::vector<std::string> report_lines;
  std::vector<double> xs, ys, groups;
};

const char *const kLineTitles[7] = {"whole cloud", "pair 0-1", "pair 0-2",
                                    "pair 1-2",    "group G0", "group G1",
                                    "group G2"};
const char *const kFitKeys[7] = {"whole", "0-1", "0-2", "1-2",
                                 "G0",    "G1",  "G2"};
const char *const kGroupColours[3] = {
    "rgb(230, 159,   0)", "rgb(  0, 158, 115)", "rgb(204, 121, 167)"};

// Where the run wrote its groups, each point is drawn where it is, in its
// group's colour and mark, three that differ; with the run's document, each
// group's line too, in that colour, along the document's slope and
// intercept and labelled with the report's figures. Without the document,
// the lines are the four of the files.
TEST(plot_groups, draws_each_group_in_its_colour_with_its_line) {
  GroupedRun run({"--seed=12", "33"});
  for (const bool with_document : {true, false}) {
    std::vector<std::string> words = {"-o", "../picture.svg", ".."};
    if (with_document) words.insert(words.begin(), "--document=../doc.json");
    const Outcome r = run.box.run(PLOT_BINARY, words);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    const auto plots = plots_of(run.box.file("picture.svg"));
    const std::size_t lines = with_document ? 7 : 4;
    // three groups' points, the points of no group, the lines; twice
    ASSERT_EQ(4 + lines, plots.size());

    std::vector<double> xs, ys, pxs, pys;
    std::set<std::string> shapes;
    for (int g = 0; g < 3; g++) {
      const svg_plot &points = plots[static_cast<std::size_t>(g)];
      EXPECT_EQ("points of group G" + std::to_string(g), points.title);
      std::size_t in_group = 0;
      for (std::size_t i = 0; i < run.xs.size(); i++) {
        if (run.groups[i] != g) continue;
        ASSERT_LT(in_group, points.marks.size()) << "G" << g;
        xs.push_back(run.xs[i]);
        ys.push_back(run.ys[i]);
        pxs.push_back(points.marks[in_group].first);
        pys.push_back(points.marks[in_group].second);
        EXPECT_EQ(kGroupColours[g], points.mark_colours[in_group]) << g;
        shapes.insert(points.mark_shapes[in_group]);
        in_group++;
      }
      EXPECT_EQ(in_group, points.marks.size()) << "G" << g;
    }
    EXPECT_EQ(3u, shapes.size());
    EXPECT_TRUE(plots[3].marks.empty());  // every point is in a group
    const auto [ox, sx] = map_of(xs, pxs);
    const auto [oy, sy] = map_of(ys, pys);
    for (std::size_t i = 0; i < xs.size(); i++) {
      EXPECT_NEAR(ox + sx * xs[i], pxs[i], 0.02) << i;
      EXPECT_NEAR(oy + sy * ys[i], pys[i], 0.02) << i;
    }

    for (std::size_t k = 4; k < lines; k++) {
      const svg_plot &line = plots[4 + k];
      const std::string what = kLineTitles[k];
      std::smatch m;
      const std::string &reported = run.report_lines.at(k + 2);
      ASSERT_TRUE(
          std::regex_search(reported, m, std::regex(": +(\\S+); (\\S+) ")))
          << reported;
      EXPECT_EQ(what + ": a = " + m.str(1) + ", b = " + m.str(2), line.title);
      const auto ab = jq(run.box, ".fits[$k] | .slope, .intercept",
                         run.box.root() / "doc.json", kFitKeys[k]);
      const double a = figure_of(ab.at(0)), b = figure_of(ab.at(1));
      ASSERT_EQ(1u, line.paths.size()) << what;
      EXPECT_EQ(kGroupColours[k - 4], line.paths[0].stroke) << what;
      ASSERT_GT(line.paths[0].vertices.size(), 50u) << what;
      for (const auto &[px, py] : line.paths[0].vertices) {
        const double x = (px - ox) / sx;
        EXPECT_NEAR(oy + sy * (a * x + b), py, 0.02) << what << " at " << x;
      }
      EXPECT_EQ(kGroupColours[k - 4], line.key_sample.stroke)
          << what << " in the key";
    }
  }
}

// The groups a run wrote with --groups and its own document, drawn as
// they stand: as many points in each group's colour as groupes.vec puts in
// it, and the seven lines.
TEST(plot_groups, draws_the_groups_and_the_document_of_a_run) {
  Sandbox box("plot_run_groups");
  const Outcome json =
      box.run(REGRESSION_BINARY, {"--groups", "--json", "--seed=12", "33"});
  ASSERT_EQ(0, json.status) << json.err;
  std::ofstream(box.root() / "doc.json") << json.out;
  const std::vector<double> groups = values_of(box.file("groupes.vec"));
  ASSERT_EQ(33u, groups.size());
  const Outcome r =
      box.run(PLOT_BINARY, {"-d", "../doc.json", "-o", "../picture.svg", ".."});
  ASSERT_EQ(0, r.status) << r.err;
  const auto plots = plots_of(box.file("picture.svg"));
  ASSERT_EQ(4u + 7u, plots.size());
  for (int g = 0; g < 3; g++) {
    const auto in_group = std::count(groups.begin(), groups.end(), g);
    EXPECT_EQ(11, in_group) << "G" << g;
    EXPECT_EQ(static_cast<std::size_t>(in_group),
              plots[static_cast<std::size_t>(g)].marks.size())
        << "G" << g;
  }
  EXPECT_TRUE(plots[3].marks.empty());
}

// A point whose group is none of 0, 1 and 2 is drawn grey, under its own
// key entry, in none of the groups.
TEST(plot_groups, a_point_of_no_group_is_drawn_grey) {
  GroupedRun run({"--seed=12", "33"});
  std::vector<double> groups = run.groups;
  groups[4] = 7;
  groups[9] = std::nan("");
  std::ofstream(run.box.root() / "groupes.vec", std::ios::binary)
      << vector_file(groups, false);
  const Outcome r = run.box.run(PLOT_BINARY, {"-o", "../picture.svg", ".."});
  ASSERT_EQ(0, r.status) << r.err;
  const auto plots = plots_of(run.box.file("picture.svg"));
  ASSERT_EQ(8u, plots.size());
  EXPECT_EQ("points of no group", plots[3].title);
  EXPECT_EQ(2u, plots[3].marks.size());
  for (const auto &colour : plots[3].mark_colours) {
    EXPECT_EQ("rgb(127, 127, 127)", colour);
  }
  EXPECT_EQ(33u - 2u, plots[0].marks.size() + plots[1].marks.size() +
                          plots[2].marks.size());
}

// With the run's document, a descent that diverged or stopped at its pass
// limit is drawn as the exact least-squares line of its points, dashed (the
// line's path and its sample in the key both dashed, every vertex on that
// line) and labelled so; a line that converged stays solid, in the key as
// well. 33 points from seed 12 converge in 544 to 1679 passes: at 800 some
// do, some do not; 90 points from seed 1 diverge.
TEST(plot_groups, draws_the_exact_line_dashed_where_the_descent_did_not) {
  const std::vector<std::string> runs[] = {
      {"--max-passes=800", "--seed=12", "33"}, {"--seed=1", "90"}};
  for (const auto &words : runs) {
    GroupedRun run(words);
    const std::string what_run = words.front();
    const Outcome r = run.box.run(
        PLOT_BINARY, {"-d", "../doc.json", "-o", "../picture.svg", ".."});
    ASSERT_EQ(0, r.status) << what_run << ": " << r.err;
    const auto plots = plots_of(run.box.file("picture.svg"));
    ASSERT_EQ(11u, plots.size()) << what_run;
    const auto [ox, sx, oy, sy] = run.map_of_marks(plots);
    int dashed = 0, whole = 0;
    for (int k = 0; k < 7; k++) {
      const auto facts = jq(run.box,
                            ".fits[$k] | .converged, .stop, "
                            ".least_squares.slope, .least_squares.intercept",
                            run.box.root() / "doc.json", kFitKeys[k]);
      const std::string what = what_run + " " + kLineTitles[k];
      const svg_plot &line = plots[4 + k];
      ASSERT_EQ(2u, line.key_sample.vertices.size()) << what;
      ASSERT_FALSE(line.paths.empty()) << what;
      if (facts.at(0) == "true") {
        whole++;
        EXPECT_EQ("", line.key_sample.dashes) << what;
        for (const auto &path : line.paths) EXPECT_EQ("", path.dashes) << what;
        EXPECT_EQ(0u, line.title.find(std::string(kLineTitles[k]) + ": a = "))
            << what << ": " << line.title;
        continue;
      }
      dashed++;
      const double a = figure_of(facts.at(2)), b = figure_of(facts.at(3));
      EXPECT_EQ(std::string(kLineTitles[k]) +
                    (facts.at(1) == "max_passes" ? " at the pass limit"
                                                 : " diverged") +
                    "; exact least squares: a = " + fixed(a) +
                    ", b = " + fixed(b),
                line.title)
          << what;
      EXPECT_NE("", line.key_sample.dashes) << what;
      std::size_t vertices = 0;
      for (const auto &path : line.paths) {
        EXPECT_EQ(line.key_sample.dashes, path.dashes) << what;
        for (const auto &[px, py] : path.vertices) {
          const double x = (px - ox) / sx;
          EXPECT_NEAR(oy + sy * (a * x + b), py, 0.02) << what << " at " << x;
          vertices++;
        }
      }
      EXPECT_GT(vertices, 50u) << what;
    }
    EXPECT_GT(dashed, 0) << what_run;
    EXPECT_EQ(std::string(words.front()) == "--seed=1" ? 0 : 3, whole)
        << what_run;
  }
}

// The document as jq rewrites it with `filter`, the hostile string as $s.
std::string rewritten(const Sandbox &box, const std::string &filter,
                      const std::string &hostile = "") {
  const Outcome r = box.run(
      "/usr/bin/jq",
      {"--arg", "s", hostile, filter, (box.root() / "doc.json").string()});
  EXPECT_EQ(0, r.status) << filter << ": " << r.err;
  return r.out;
}

// The document is data: its strings reach neither a shell nor gnuplot, so a
// document whose strings are hostile draws the same picture, byte for byte.
// A groups file of another length, a document of another run or one that
// is not a run's is refused in one line, with status 1, nothing written and
// the earlier picture as it was.
TEST(plot_groups, a_document_is_data_and_must_be_the_run_s) {
  GroupedRun run({"--seed=12", "33"});
  const auto plot = [&](const std::string &document) {
    std::ofstream(run.box.root() / "given.json") << document;
    return run.box.run(PLOT_BINARY,
                       {"-d", "../given.json", "-o", "../picture.svg", ".."});
  };
  const std::string document = slurp(run.box.root() / "doc.json");
  ASSERT_EQ(0, plot(document).status);
  const std::string drawn = run.box.file("picture.svg");
  const char *const fields[] = {".files.directory", ".version", ".count.word",
                                ".comparisons[0].group"};
  std::size_t k = 0;
  for (const std::string hostile : kHostile) {
    const std::string field = fields[k++ % 4];
    const Outcome r = plot(rewritten(run.box, field + " = $s", hostile));
    EXPECT_EQ(0, r.status) << field << " " << citer(hostile) << r.err;
    EXPECT_EQ(drawn, run.box.file("picture.svg")) << field;
  }
  EXPECT_FALSE(fs::exists(run.box.run_dir() / "marker"));
  EXPECT_FALSE(fs::exists(run.box.root() / "marker"));

  const std::string given = (run.box.run_dir() / "../given.json").string();
  const std::string code = "x\"\nsystem(\"touch marker\")\n\"";
  const std::string not_a_run = citer(given) + ": not a run's JSON document: ";
  const std::string other =
      citer(given) + " is not the document of the run in \"..\": its ";
  Sandbox elsewhere("plot_other");
  const std::string other_seed =
      elsewhere.run(REGRESSION_BINARY, {"--json", "--seed=13", "33"}).out;
  const std::string other_count =
      elsewhere.run(REGRESSION_BINARY, {"--json", "--seed=12", "36"}).out;
  const struct {
    std::string document, message;
  } cases[] = {
      {other_seed, other + "whole-cloud line differs from the files'"},
      {other_count, other + "number of points differs from the files'"},
      {rewritten(run.box, ".count = $s", code),
       other + "number of points differs from the files'"},
      {rewritten(run.box, ".fits[\"0-2\"].intercept += 1"),
       other + "pair 0-2 line differs from the files'"},
      {"", not_a_run + "it is empty"},
      {document + document, not_a_run + "it holds more than one JSON value"},
      {rewritten(run.box, "del(.fits)"), not_a_run + "it has no fits"},
      {rewritten(run.box, "del(.fits.G2)"), not_a_run + "no fit G2"},
      {rewritten(run.box, ".fits.G1.stop = $s", code),
       not_a_run +
           "G1's stop is none of step, not_finite, gradient, max_passes"},
      {rewritten(run.box, ".fits.G0.slope = $s", code),
       not_a_run + "G0's slope is neither a number nor null"},
      {rewritten(run.box, ".fits.G0.least_squares.intercept = {}"),
       not_a_run + "G0's exact intercept is neither a number nor null"},
      {rewritten(run.box, ".fits.whole.converged = 1"),
       not_a_run + "whole's converged is not a boolean"},
      {rewritten(run.box, ".fits.G2.slope = null"),
       not_a_run + "G2 converged to null"},
  };
  std::ofstream(run.box.root() / "picture.svg") << "earlier picture\n";
  for (const auto &c : cases) {
    const Outcome r = plot(c.document);
    EXPECT_EQ(1, r.status) << c.message;
    EXPECT_EQ("", r.out) << c.message;
    EXPECT_EQ("regression-plot: " + c.message + "\n", r.err);
    EXPECT_EQ("earlier picture\n", run.box.file("picture.svg")) << c.message;
  }
  // jq's own reason for what is not JSON, on one line.
  const Outcome truncated = plot(document.substr(0, 100));
  EXPECT_EQ(1, truncated.status);
  EXPECT_EQ(0u, truncated.err.rfind("regression-plot: " + not_a_run, 0))
      << truncated.err;
  EXPECT_EQ(1u, lines_of(truncated.err).size()) << truncated.err;

  std::ofstream(run.box.root() / "groupes.vec", std::ios::binary)
      << vector_file(std::vector<double>(32, 1.0), false);
  const Outcome groups = plot(document);
  EXPECT_EQ(1, groups.status);
  EXPECT_EQ(
      "regression-plot: \"../groupes.vec\": holds 32 components, where the "
      "cloud "
      "has 33 points\n",
      groups.err);
  EXPECT_EQ("earlier picture\n", run.box.file("picture.svg"));
  EXPECT_FALSE(fs::exists(run.box.run_dir() / "marker"));
}

// The document as jq rewrites it with `filter`, each of `values` a JSON
// number as $v0, $v1...
std::string rewritten_with(const Sandbox &box, const std::string &filter,
                           const std::vector<double> &values) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < values.size(); i++) {
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", values[i]);
    words.insert(words.end(), {"--argjson", "v" + std::to_string(i), number});
  }
  words.push_back(filter);
  words.push_back((box.root() / "doc.json").string());
  const Outcome r = box.run("/usr/bin/jq", words);
  EXPECT_EQ(0, r.status) << filter << ": " << r.err;
  return r.out;
}

// A document whose pair 1-2 is not the files' pair 1-2, by as little as
// one unit in the last place of its slope or of its intercept, or null
// where the file holds a finite figure, is another run's: refused in one
// line, the earlier picture as it was.
TEST(plot_groups, a_document_whose_pair_1_2_differs_is_refused) {
  GroupedRun run({"--seed=12", "33"});
  const double a = values_of(run.box.file("droite_nuage_1_2_A.vec"))[0];
  const double b = values_of(run.box.file("droite_nuage_1_2_B.vec"))[0];
  const struct {
    std::string filter;
    std::vector<double> values;
  } cases[] = {
      {".fits[\"1-2\"].slope = $v0", {std::nextafter(a, INFINITY)}},
      {".fits[\"1-2\"].slope = $v0", {std::nextafter(a, -INFINITY)}},
      {".fits[\"1-2\"].intercept = $v0", {std::nextafter(b, INFINITY)}},
      {".fits[\"1-2\"].intercept = $v0", {-b}},
      {".fits[\"1-2\"] |= (.converged = false | .slope = null)", {}},
      {".fits[\"1-2\"] |= (.slope = $v0 | .intercept = $v1)", {b, a}},
  };
  const std::string given = (run.box.run_dir() / "../given.json").string();
  for (const auto &c : cases) {
    std::ofstream(run.box.root() / "given.json")
        << rewritten_with(run.box, c.filter, c.values);
    std::ofstream(run.box.root() / "picture.svg") << "earlier picture\n";
    const auto before = tree(run.box.root());
    const Outcome r = run.box.run(
        PLOT_BINARY, {"-d", "../given.json", "-o", "../picture.svg", ".."});
    EXPECT_EQ(1, r.status) << c.filter;
    EXPECT_EQ("", r.out) << c.filter;
    EXPECT_EQ(
        "regression-plot: " + citer(given) +
            " is not the document of the run in \"..\": its pair 1-2 line "
            "differs from the files'\n",
        r.err)
        << c.filter;
    EXPECT_EQ(before, tree(run.box.root())) << c.filter;
    EXPECT_EQ("earlier picture\n", run.box.file("picture.svg")) << c.filter;
  }
  // The document as the run wrote it is the run's.
  const Outcome r = run.box.run(
      PLOT_BINARY, {"-d", "../doc.json", "-o", "../picture.svg", ".."});
  EXPECT_EQ(0, r.status) << r.err;
}

// Lines that fall, or that cross the axis below the origin, are lines like
// any other: a run whose files and document give every fit a negative
// slope, a negative intercept or both is drawn with its document, each
// line along its own figures and labelled with them, signs and all.
TEST(plot_groups, a_run_of_negative_slopes_and_intercepts_is_drawn) {
  GroupedRun run({"--seed=12", "33"});
  // The seven fits' slopes and intercepts, made negative by turns.
  const double slopes[7] = {-0.75, -1.5, 0.25, -2e-3, -3.25, 1.125, -0.5};
  const double intercepts[7] = {-12.5, 3.75, -0.125, -10, 7.5, -2.25, -4};
  const char *const stems[4] = {"complet", "0_1", "0_2", "1_2"};
  for (int k = 0; k < 4; k++) {
    const std::string stem = "droite_nuage_" + std::string(stems[k]);
    std::ofstream(run.box.root() / (stem + "_A.vec"), std::ios::binary)
        << vector_file({slopes[k]}, false);
    std::ofstream(run.box.root() / (stem + "_B.vec"), std::ios::binary)
        << vector_file({intercepts[k]}, false);
  }
  std::string filter = ".";
  std::vector<double> values;
  for (int k = 0; k < 7; k++) {
    filter.append(" | .fits[\"")
        .append(kFitKeys[k])
        .append("\"] |= (.converged = true | .stop = \"step\" | .slope = $v")
        .append(std::to_string(2 * k))
        .append(" | .intercept = $v")
        .append(std::to_string(2 * k + 1))
        .append(")");
    values.push_back(slopes[k]);
    values.push_back(intercepts[k]);
  }
  std::ofstream(run.box.root() / "given.json")
      << rewritten_with(run.box, filter, values);
  const Outcome r = run.box.run(
      PLOT_BINARY, {"-d", "../given.json", "-o", "../picture.svg", ".."});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const auto plots = plots_of(run.box.file("picture.svg"));
  ASSERT_EQ(11u, plots.size());
  const auto [ox, sx, oy, sy] = run.map_of_marks(plots);
  for (std::size_t k = 0; k < 7; k++) {
    const svg_plot &line = plots[4 + k];
    const std::string what = kLineTitles[k];
    EXPECT_EQ(
        what + ": a = " + fixed(slopes[k]) + ", b = " + fixed(intercepts[k]),
        line.title);
    ASSERT_EQ(1u, line.paths.size()) << what;
    ASSERT_GT(line.paths[0].vertices.size(), 50u) << what;
    for (const auto &[px, py] : line.paths[0].vertices) {
      const double x = (px - ox) / sx;
      EXPECT_NEAR(oy + sy * (slopes[k] * x + intercepts[k]), py, 0.02)
          << what << " at " << x;
    }
  }
}

// A study of `runs` runs of `count` points from seed `first` on (wrapping
// past 4294967295), each run's --json document made one line by jq, in the
// sandbox's root as study.jsonl.
void write_study(const Sandbox &box, std::uint64_t first, int runs,
                 const std::string &count) {
  const std::string loop =
      "i=0; while [ $i -lt \"$2\" ]; do \"$0\" --json --no-files "
      "--seed=$((($1 + i) % 4294967296)) \"$3\" | jq -c . || exit 1; "
      "i=$((i + 1)); done >\"$4\"";
  const Outcome r =
      box.run("/bin/sh", {"-c", loop, REGRESSION_BINARY, std::to_string(first),
                          std::to_string(runs), count,
                          (box.root() / "study.jsonl").string()});
  ASSERT_EQ(0, r.status) << r.err;
}

// The bins of one column of the study's picture, shared by its three
// panels: ceil(sqrt(n)) equal bins, n the largest count of finite values
// among the panels, 50 at most, from the column's smallest value to its
// largest, each closed on the left, the largest value in the last; and
// each panel's counts in them.
struct column_bins {
  double lo = 0, width = 0;
  std::vector<std::vector<int>> counts;  // a panel's, a bin each
};
column_bins bins_of(const std::vector<std::vector<double>> &panels) {
  column_bins c;
  double hi = 0;
  std::size_t most = 0;
  bool first = true;
  for (const auto &values : panels) {
    for (const double v : values) {
      c.lo = first || v < c.lo ? v : c.lo;
      hi = first || v > hi ? v : hi;
      first = false;
    }
    most = std::max(most, values.size());
  }
  const int bins = std::min(
      50, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(most)))));
  c.width = (hi - c.lo) / bins;
  for (const auto &values : panels) {
    std::vector<int> counts(static_cast<std::size_t>(bins), 0);
    for (const double v : values) {
      const int k = std::min(static_cast<int>(std::floor((v - c.lo) / c.width)),
                             bins - 1);
      counts[static_cast<std::size_t>(k)]++;
    }
    c.counts.push_back(counts);
  }
  return c;
}

// Each panel's finite figures, read by jq from the study: G2's slope
// difference, its squared-error difference, then G1's and G0's; and how
// many runs left out of each.
std::vector<std::vector<double>> figures_of(const Sandbox &box,
                                            const fs::path &study,
                                            std::vector<int> *left_out) {
  const char *const groups[3] = {"G2", "G1", "G0"};
  std::vector<std::vector<double>> panels;
  for (std::size_t j = 0; j < 6; j++) {
    const auto printed =
        jq(box,
           ".comparisons[] | select(.group == $k) | " +
               std::string(j % 2 == 0 ? ".slope" : ".squared_error"),
           study, groups[j / 2]);
    std::vector<double> finite;
    int nulls = 0;
    for (const auto &p : printed) {
      if (p == "null") {
        nulls++;
      } else {
        finite.push_back(figure_of(p));
      }
    }
    panels.push_back(finite);
    left_out->push_back(nulls);
  }
  return panels;
}

// The least and the largest abscissa of a plot's vertices at the height
// `level`: the ends of a horizontal bar there (the key's sample, elsewhere,
// left out).
std::pair<double, double> span_of(const svg_plot &plot, double level) {
  double lo = 1e300, hi = -1e300;
  for (const auto &path : plot.paths) {
    for (const auto &[x, y] : path.vertices) {
      if (std::abs(y - level) > 0.011) continue;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  return {lo, hi};
}

// For each comparison, the distribution over the runs of the difference of
// slopes and of squared errors: six histograms whose bars, read back from
// the SVG, stand side by side, as tall as the test's own counts of the
// runs' figures; the runs whose figure is null are counted in the key, and
// the title gives the runs, their points and their first and last seeds.
// The three panels of a column share their bins and their axes: one affine
// map carries every bar's bin to its place and every count to its height,
// in all three; and each panel marks its mean, with a bar from the mean
// minus the standard deviation to the mean plus it, where that map puts
// them.
TEST(plot_study, draws_each_comparison_s_differences_as_histograms) {
  const struct {
    std::uint64_t first;
    int runs;
    const char *count, *title;
    const char *filter;  // jq's rewriting of each run, or null
  } studies[] = {
      {1, 20, "39", "Study of 20 runs of 39 points, seeds 1 to 20", nullptr},
      {4294967290, 9, "36",
       "Study of 9 runs of 36 points, seeds 4294967290 to 2", nullptr},
      // G0's slope in five runs only: the column's bins are still those of
      // its largest count.
      {1, 20, "33", "Study of 20 runs of 33 points, seeds 1 to 20",
       "if .seed > 5 then .comparisons[2].slope = null else . end"},
  };
  for (const auto &study : studies) {
    Sandbox box("plot_study");
    write_study(box, study.first, study.runs, study.count);
    if (study.filter != nullptr) {
      const Outcome rewritten =
          box.run("/usr/bin/jq",
                  {"-c", study.filter, (box.root() / "study.jsonl").string()});
      ASSERT_EQ(0, rewritten.status) << rewritten.err;
      std::ofstream(box.root() / "study.jsonl") << rewritten.out;
    }
    const Outcome r =
        box.run(PLOT_BINARY, {"--study", "../study.jsonl", "-o", "s.svg"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ((box.run_dir() / "s.svg").string() + "\n", r.out);
    const std::string svg = slurp(box.run_dir() / "s.svg");
    EXPECT_NE(std::string::npos, svg.find(">" + std::string(study.title) + "<"))
        << study.title;
    const auto plots = plots_of(svg);
    ASSERT_EQ(12u, plots.size()) << study.title;  // bars and mean, six times
    std::vector<int> left_out;
    const auto panels = figures_of(box, box.root() / "study.jsonl", &left_out);
    int nulls = 0;
    for (std::size_t column = 0; column < 2; column++) {
      const column_bins bins =
          bins_of({panels[column], panels[column + 2], panels[column + 4]});
      // Every bar of the column: its bin's number and its count, its left
      // edge and its height.
      std::vector<double> numbers, lefts, counts, heights;
      for (std::size_t row = 0; row < 3; row++) {
        const std::size_t j = column + 2 * row;
        const std::string what =
            std::string(study.title) + " panel " + std::to_string(j);
        nulls += left_out[j];
        ASSERT_GE(panels[j].size(), 2u) << what;
        const svg_plot &bars = plots[2 * j];
        EXPECT_EQ(std::to_string(panels[j].size()) + " runs" +
                      (left_out[j] > 0 ? ", " + std::to_string(left_out[j]) +
                                             " not finite left out"
                                       : ""),
                  bars.title)
            << what;
        // A bar a bin that holds a value, left to right: an empty bin is a
        // gap.
        std::size_t bar = 0;
        for (std::size_t b = 0; b < bins.counts[row].size(); b++) {
          if (bins.counts[row][b] == 0) continue;
          ASSERT_LT(bar, bars.paths.size()) << what;
          const auto &v = bars.paths[bar++].vertices;
          ASSERT_EQ(5u, v.size()) << what;
          double top = v[0].second, bottom = v[0].second, left = v[0].first;
          for (const auto &[x, y] : v) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
          }
          numbers.push_back(static_cast<double>(b));
          counts.push_back(bins.counts[row][b]);
          lefts.push_back(left);
          heights.push_back(bottom - top);
        }
        EXPECT_EQ(bar, bars.paths.size()) << what;
      }
      const auto [offset, scale] = map_of(numbers, lefts);
      const auto [zero, per_run] = map_of(counts, heights);
      for (std::size_t k = 0; k < numbers.size(); k++) {
        EXPECT_NEAR(offset + scale * numbers[k], lefts[k], 0.02)
            << study.title << " column " << column << " bar " << k;
        EXPECT_NEAR(zero + per_run * counts[k], heights[k], 0.02)
            << study.title << " column " << column << " bar " << k;
      }
      EXPECT_NEAR(0, zero, 0.02) << study.title << " column " << column;
      // The mean and one standard deviation each side, on the same map.
      const double at = offset, per_bin = scale;
      const auto place = [&](double v) {
        return at + per_bin * (v - bins.lo) / bins.width;
      };
      for (std::size_t row = 0; row < 3; row++) {
        const std::size_t j = column + 2 * row;
        const std::string what =
            std::string(study.title) + " panel " + std::to_string(j);
        const auto &values = panels[j];
        double mean = 0;
        for (const double v : values) mean += v;
        mean /= static_cast<double>(values.size());
        double squares = 0;
        for (const double v : values) squares += (v - mean) * (v - mean);
        const double sd =
            std::sqrt(squares / static_cast<double>(values.size() - 1));
        const svg_plot &marked = plots[2 * j + 1];
        EXPECT_EQ("mean ± sd", marked.title) << what;
        ASSERT_EQ(1u, marked.marks.size()) << what;
        EXPECT_NEAR(place(mean), marked.marks[0].first, 0.02) << what;
        const auto [low, high] = span_of(marked, marked.marks[0].second);
        EXPECT_NEAR(place(mean - sd), low, 0.02) << what;
        EXPECT_NEAR(place(mean + sd), high, 0.02) << what;
      }
    }
    EXPECT_GT(nulls, 0) << study.title;
  }
}

// A study that is not one is refused in one line naming the run at fault,
// with status 1 and no picture; its strings are data, never gnuplot's code.
TEST(plot_study, refuses_what_is_not_a_study_in_one_line) {
  Sandbox box("plot_study_refused");
  write_study(box, 5, 3, "33");
  const std::string lines = slurp(box.root() / "study.jsonl");
  const std::string first = lines.substr(0, lines.find('\n') + 1);
  const fs::path given = box.root() / "given.jsonl";
  const std::string name = "\"../given.jsonl\"";  // named as it was typed
  const auto jq_c = [&](const std::string &filter, const std::string &s) {
    std::ofstream(given) << first;
    const Outcome r =
        box.run("/usr/bin/jq", {"-c", "--arg", "s", s, filter, given.string()});
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  };
  const std::string code = "x\"\nsystem(\"touch marker\")\n\"";
  const struct {
    std::string study, message;
  } cases[] = {
      {"", name + " holds no run"},
      {lines + "[1]\n",
       name + ": not a study's JSON Lines: run 4 is not a run's JSON document"},
      {jq_c("del(.seed)", ""),
       name + ": not a study's JSON Lines: run 1 has no seed"},
      {jq_c(".count = $s", code),
       name + ": not a study's JSON Lines: run 1 has no count"},
      {lines + jq_c(".comparisons[1].group = $s", code),
       name + ": not a study's JSON Lines: run 4 has no comparison of G1 "
              "against pair 0-2"},
      {jq_c(".comparisons[2].slope = $s", code),
       name + ": not a study's JSON Lines: run 1: G0's slope difference is "
              "neither a number nor null"},
      // Lines of another study, by the file's line, blank lines counted.
      {lines + jq_c(".count.used = 36", ""),
       name + " line 4: a run of another study than line 1's: 36 points, "
              "not 33"},
      {"\n" + lines + "\n" + jq_c(".descent.tolerance = 1e-6", ""),
       name + " line 6: a run of another study than line 2's: other "
              "settings of the descent"},
      {lines + jq_c(".descent.max_passes = 10", ""),
       name + " line 4: a run of another study than line 1's: other "
              "settings of the descent"},
      {lines + jq_c(".version = $s", code),
       name + " line 4: a run of another study than line 1's: version " +
           citer(code) + ", not \"" REGRESSION_VERSION "\""},
      {lines + jq_c(".schema = -1", ""),
       name +
           " line 4: a run of another study than line 1's: schema -1, "
           "not " +
           jq(box, ".schema", box.root() / "study.jsonl", "").at(0)},
  };
  for (const auto &c : cases) {
    std::ofstream(given) << c.study;
    const Outcome r =
        box.run(PLOT_BINARY, {"--study", "../given.jsonl", "-o", "s.png"});
    EXPECT_EQ(1, r.status) << c.message;
    EXPECT_EQ("", r.out) << c.message;
    EXPECT_EQ("regression-plot: " + c.message + "\n", r.err);
    EXPECT_FALSE(fs::exists(box.run_dir() / "s.png")) << c.message;
  }
  // Hostile strings where the plot reads none draw the study as it is; the
  // default picture is study.png in the working directory.
  const std::string hostile =
      jq_c(".files = {directory: $s} | .count.word = $s", code);
  std::ofstream(given) << lines << hostile;
  const Outcome r = box.run(PLOT_BINARY, {"--study=../given.jsonl"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((box.run_dir() / "study.png").string() + "\n", r.out);
  const std::string png = box.file("run/study.png");
  EXPECT_EQ(0u, png.rfind(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"
                                      "\0\0\x03\xe8\0\0\x03\xe8",
                                      24),
                          0));
  EXPECT_FALSE(fs::exists(box.run_dir() / "marker"));
}

// The edges of a study. Where a panel's values are all equal (one run,
// or runs that agree), it draws them as one mark at their value, as tall
// as their count: a vertical line and a point, where its mean is too, on
// the axis it shares with its column, and its key gives the value. 2600
// values make 50 bins, not the 51 of their square root; the marks of the
// other panels of that column stand where its bins' map puts their values.
// A panel with no finite value says so in words and draws nothing.
TEST(plot_study, draws_equal_values_as_a_mark_and_says_when_there_is_none) {
  Sandbox box("plot_study_edges");
  write_study(box, 7, 1, "33");
  const std::string run = slurp(box.root() / "study.jsonl");
  const Outcome many = box.run(
      "/usr/bin/jq", {"-c", "range(2600) as $i | .comparisons[0].slope = $i",
                      (box.root() / "study.jsonl").string()});
  ASSERT_EQ(0, many.status) << many.err;
  const Outcome none = box.run(
      "/usr/bin/jq",
      {"-c", ".comparisons[] |= (.slope = null | .squared_error = null)",
       (box.root() / "study.jsonl").string()});
  ASSERT_EQ(0, none.status) << none.err;
  const struct {
    std::string study, title;
    int runs;
  } cases[] = {
      {run, "Study of 1 run of 33 points, seeds 7 to 7", 1},
      {run + run + run, "Study of 3 runs of 33 points, seeds 7 to 7", 3},
      {many.out, "Study of 2600 runs of 33 points, seeds 7 to 7", 2600},
  };
  for (const auto &c : cases) {
    const fs::path given = box.root() / "given.jsonl";
    std::ofstream(given) << c.study;
    const Outcome r =
        box.run(PLOT_BINARY, {"--study", "../given.jsonl", "-o", "s.svg"});
    ASSERT_EQ(0, r.status) << c.title << ": " << r.err;
    const std::string svg = box.file("run/s.svg");
    EXPECT_NE(std::string::npos, svg.find(">" + c.title + "<")) << c.title;
    std::vector<int> left_out;
    const auto panels = figures_of(box, given, &left_out);
    const auto plots = plots_of(svg);
    const bool spread = c.runs == 2600;
    // Three plots a panel of equal values, two for the first of 2600.
    ASSERT_EQ(spread ? 17u : 18u, plots.size()) << c.title;
    std::pair<double, double> map{0, 0};
    column_bins bins;
    if (spread) {
      EXPECT_EQ(50u, plots[0].paths.size()) << c.title;
      bins = bins_of({panels[0], panels[2], panels[4]});
      std::vector<double> numbers, lefts;
      for (std::size_t b = 0; b < plots[0].paths.size(); b++) {
        numbers.push_back(static_cast<double>(b));
        lefts.push_back(plots[0].paths[b].vertices.at(0).first);
      }
      map = map_of(numbers, lefts);
    }
    for (std::size_t j = spread ? 1 : 0; j < 6; j++) {
      const std::string what = c.title + " panel " + std::to_string(j);
      const std::size_t at = spread ? 2 + 3 * (j - 1) : 3 * j;
      const svg_plot &line = plots[at], &point = plots[at + 1],
                     &mean = plots[at + 2];
      ASSERT_EQ(static_cast<std::size_t>(c.runs), panels[j].size()) << what;
      const double v = panels[j][0];
      char value[32];
      std::snprintf(value, sizeof value, "%.6g", v);
      EXPECT_EQ(std::to_string(c.runs) + (c.runs == 1 ? " run" : " runs") +
                    ", all " + value,
                line.title)
          << what;
      ASSERT_EQ(1u, line.paths.size()) << what;
      ASSERT_EQ(1u, point.marks.size()) << what;
      ASSERT_EQ(1u, mean.marks.size()) << what;
      const double x = point.marks[0].first;
      for (const auto &[px, py] : line.paths[0].vertices) {
        EXPECT_NEAR(x, px, 0.02) << what;
      }
      EXPECT_NEAR(x, mean.marks[0].first, 0.02) << what;
      if (spread && j % 2 == 0) {
        EXPECT_NEAR(map.first + map.second * (v - bins.lo) / bins.width, x,
                    0.02)
            << what;
      }
    }
  }
  // Every figure null: each panel's words, and nothing drawn.
  std::ofstream(box.root() / "given.jsonl") << none.out;
  const Outcome r =
      box.run(PLOT_BINARY, {"--study", "../given.jsonl", "-o", "s.svg"});
  ASSERT_EQ(0, r.status) << r.err;
  const std::string svg = box.file("run/s.svg");
  const std::string words =
      ">no finite value: the figure is null in the one "
      "run<";
  std::size_t said = 0;
  for (auto at = svg.find(words); at != std::string::npos;
       at = svg.find(words, at + 1)) {
    said++;
  }
  EXPECT_EQ(6u, said);
  for (const auto &plot : plots_of(svg)) {
    EXPECT_TRUE(plot.paths.empty() && plot.marks.empty()) << plot.title;
  }
}

// The size a picture says it has, from its own bytes: a PNG's IHDR (and
// its colour type: 2 or 6 for true colour, 3 for a palette's), a PDF's
// MediaBox (in points), an SVG's width and height; {0, 0} where it says
// none.
struct picture_size {
  unsigned width = 0, height = 0;
  int colour_type = -1;  // a PNG's only
};
picture_size size_of(const std::string &picture) {
  picture_size s;
  const auto big = [&](std::size_t at) {
    unsigned v = 0;
    for (std::size_t i = 0; i < 4; i++) {
      v = v << 8 | static_cast<unsigned char>(picture.at(at + i));
    }
    return v;
  };
  if (picture.rfind("\x89PNG\r\n\x1a\n", 0) == 0 &&
      picture.compare(12, 4, "IHDR") == 0) {
    s.width = big(16);
    s.height = big(20);
    s.colour_type = static_cast<unsigned char>(picture.at(25));
  } else if (picture.rfind("%PDF-", 0) == 0) {
    const auto box = picture.find("/MediaBox [ 0 0 ");
    if (box != std::string::npos) {
      char *end = nullptr;
      s.width = static_cast<unsigned>(
          std::strtoul(picture.c_str() + box + 16, &end, 10));
      s.height = static_cast<unsigned>(std::strtoul(end, nullptr, 10));
    }
  } else if (is_svg(picture)) {
    const auto width = picture.find(" width=\"");
    const auto height = picture.find(" height=\"");
    if (width != std::string::npos && height != std::string::npos) {
      s.width = static_cast<unsigned>(
          std::strtoul(picture.c_str() + width + 8, nullptr, 10));
      s.height = static_cast<unsigned>(
          std::strtoul(picture.c_str() + height + 9, nullptr, 10));
    }
  }
  return s;
}

// Every picture in the kind its suffix names, at the size --size asks for
// (x or the multiplication sign between its numbers), or at the default,
// 1000 by 700 for a run and 1000 by 1000 for a study: pixels for a PNG,
// which is in true colour, and an SVG; points for a PDF.
void write_curve(Sandbox &box, const std::vector<std::string> &settings);

TEST(plot_pictures, draws_each_kind_at_its_size) {
  Sandbox box("plot_pictures");
  ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"--seed=3", "33"}).status);
  write_study(box, 1, 3, "33");
  write_curve(box, {"--seed=3", "33"});
  const struct {
    std::vector<std::string> words;
    std::string name;
    unsigned width, height;
  } cases[] = {
      {{".."}, "p.png", 1000, 700},
      {{"--size=640x480", ".."}, "p.png", 640, 480},
      {{"..", "--size", "1200\u00d7900"}, "p.PNG", 1200, 900},
      {{"--size=200x8000", ".."}, "p.png", 200, 8000},
      {{"--size=640x480", ".."}, "p.pdf", 640, 480},
      {{".."}, "p.pdf", 1000, 700},
      {{"--size=00640x0480", ".."}, "p.svg", 640, 480},
      // Each number read as every option's number is.
      {{"--size=6.4e2x+480", ".."}, "p.png", 640, 480},
      {{"--study=../study.jsonl"}, "s.png", 1000, 1000},
      {{"--study=../study.jsonl", "--size=800x600"}, "s.png", 800, 600},
      {{"--study=../study.jsonl", "--size=800x600"}, "s.pdf", 800, 600},
      {{"--study=../study.jsonl", "--size=800x600"}, "s.svg", 800, 600},
      {{"--curve=c.csv", "-d", "run.json"}, "c.png", 1200, 1000},
      {{"--curve=c.csv", "-d", "run.json", "--size=900x700"},
       "c.png",
       900,
       700},
      {{"--curve=c.csv", "-d", "run.json", "--size=900x700"},
       "c.pdf",
       900,
       700},
      {{"--curve=c.csv", "-d", "run.json"}, "c.svg", 1200, 1000},
  };
  for (const auto &c : cases) {
    std::vector<std::string> words = c.words;
    words.push_back("--output=" + c.name);
    std::string what = c.name;
    for (const auto &w : c.words) what += " " + w;
    const Outcome r = box.run(PLOT_BINARY, words);
    ASSERT_EQ(0, r.status) << what << ": " << r.err;
    EXPECT_EQ("", r.err) << what;
    const std::string picture = slurp(box.run_dir() / c.name);
    const picture_size s = size_of(picture);
    EXPECT_EQ(c.width, s.width) << what;
    EXPECT_EQ(c.height, s.height) << what;
    const std::string suffix = c.name.substr(c.name.size() - 3);
    if (suffix == "png" || suffix == "PNG") {
      EXPECT_TRUE(s.colour_type == 2 || s.colour_type == 6)
          << what << ": colour type " << s.colour_type;
    } else if (suffix == "pdf") {
      EXPECT_EQ(0u, picture.rfind("%PDF-", 0)) << what;
    } else {
      EXPECT_TRUE(is_svg(picture)) << what;
    }
    fs::remove(box.run_dir() / c.name);
  }
}

// A size that is not two whole numbers from 200 to 8000 is a usage error:
// one line, status 2, nothing written.
TEST(plot_pictures, refuses_a_size_it_cannot_draw) {
  Sandbox box("plot_sizes");
  ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"--seed=3", "33"}).status);
  const auto before = tree(box.root());
  for (const std::string size :
       {"", "640", "640x", "x480", "199x480", "640x199", "8001x480", "640x8001",
        "640x480x2", "640 x480", "640X480", "6.5e2.5x480", "-640x480",
        "640x-480", "640*480", "99999999999x480", "640\u00d7",
        "640\u00d7\u00d7480"}) {
    const Outcome r = box.run(PLOT_BINARY, {"--size=" + size, ".."});
    EXPECT_EQ(2, r.status) << size;
    EXPECT_EQ("", r.out) << size;
    EXPECT_EQ("regression-plot: invalid picture size " + citer(size) +
                  ": expected WxH, two whole numbers from 200 to 8000\n"
                  "Try 'regression-plot --help' for more information.\n",
              r.err)
        << size;
    EXPECT_EQ(before, tree(box.root())) << size;
  }
}

// A fit whose points determine no line is drawn as no line: nothing in the
// plot, nothing in the key but its label, which says so. With the
// document, every fit the document says is not determined (3 points of
// one abscissa: all seven, though the descents ended on lines of slope 2);
// without it, the four of the files, the cloud having fewer than two
// abscissas.
TEST(plot_lines, a_line_that_is_not_determined_is_not_drawn) {
  Sandbox box("plot_undetermined");
  const Outcome json = box.run(REGRESSION_BINARY, {"--json", "3"});
  ASSERT_NE(2, json.status) << json.err;
  std::ofstream(box.root() / "doc.json") << json.out;
  const auto determined =
      jq(box, "[.fits[] | .determined] | all", box.root() / "doc.json", "");
  ASSERT_EQ("false", determined.at(0));
  const auto slopes = jq(box, ".fits[] | .slope", box.root() / "doc.json", "");
  ASSERT_EQ(7u, slopes.size());
  for (const auto &slope : slopes) ASSERT_NE("null", slope);
  for (const bool with_document : {true, false}) {
    std::vector<std::string> words = {"-o", "../picture.svg", ".."};
    if (with_document) words.insert(words.begin(), "--document=../doc.json");
    const Outcome r = box.run(PLOT_BINARY, words);
    ASSERT_EQ(0, r.status) << r.err;
    const auto plots = plots_of(box.file("picture.svg"));
    const std::size_t lines = with_document ? 7 : 4;
    ASSERT_EQ(1 + lines, plots.size()) << with_document;
    EXPECT_EQ(3u, plots[0].marks.size());
    for (std::size_t k = 0; k < lines; k++) {
      const svg_plot &line = plots[1 + k];
      const std::string what =
          std::string(kLineTitles[k]) + (with_document ? " with" : " without");
      EXPECT_EQ(std::string(kLineTitles[k]) + ": not determined", line.title)
          << what;
      EXPECT_TRUE(line.paths.empty()) << what;
      EXPECT_TRUE(line.marks.empty()) << what;
      EXPECT_TRUE(line.key_sample.vertices.empty()) << what;
      EXPECT_EQ("", line.key_mark) << what;
    }
  }
  // Nor has it any residuals: their line is the whole cloud's.
  const Outcome r = box.run(PLOT_BINARY, {"--residuals", "-d", "../doc.json",
                                          "-o", "../r.png", ".."});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "regression-plot: no residuals to draw: the whole cloud's points "
      "determine no line\n",
      r.err);
  EXPECT_FALSE(fs::exists(box.root() / "r.png"));
}

// The residuals' picture: in its upper panel, each point drawn at its x and
// its distance from the whole cloud's exact line, y - (a x + b), in its
// group's colour; in the lower one, on the same abscissas, each line drawn
// as its distance from that line, (a_k - a) x + (b_k - b), on a scale of
// its own, in its colour, labelled as in the cloud's picture.
TEST(plot_lines,
     draws_each_point_and_line_as_its_distance_from_the_exact_line) {
  GroupedRun run({"--seed=12", "--max-passes=800", "33"});
  const Outcome r = run.box.run(
      PLOT_BINARY,
      {"--residuals", "-d", "../doc.json", "-o", "../picture.svg", ".."});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const auto plots = plots_of(run.box.file("picture.svg"));
  // Upper: three groups, no group, seven lines; lower: the points' four
  // key entries, seven lines.
  ASSERT_EQ(4u + 7u + 4u + 7u, plots.size());
  const auto exact =
      jq(run.box, ".fits.whole.least_squares | .slope, .intercept",
         run.box.root() / "doc.json", "");
  const double ea = figure_of(exact.at(0)), eb = figure_of(exact.at(1));
  // The points, group by group, through one affine map.
  std::vector<double> xs, rs, pxs, pys;
  for (int g = 0; g < 3; g++) {
    const svg_plot &points = plots[static_cast<std::size_t>(g)];
    std::size_t j = 0;
    for (std::size_t i = 0; i < run.xs.size(); i++) {
      if (run.groups[i] != g) continue;
      ASSERT_LT(j, points.marks.size()) << "G" << g;
      xs.push_back(run.xs[i]);
      rs.push_back(run.ys[i] - (ea * run.xs[i] + eb));
      pxs.push_back(points.marks[j].first);
      pys.push_back(points.marks[j].second);
      EXPECT_EQ(kGroupColours[g], points.mark_colours[j]) << "G" << g;
      j++;
    }
    EXPECT_EQ(j, points.marks.size()) << "G" << g;
  }
  const auto [ox, sx] = map_of(xs, pxs);
  const auto [oy, sy] = map_of(rs, pys);
  for (std::size_t i = 0; i < xs.size(); i++) {
    EXPECT_NEAR(ox + sx * xs[i], pxs[i], 0.02) << i;
    EXPECT_NEAR(oy + sy * rs[i], pys[i], 0.02) << i;
  }
  // The lines of the lower panel, all through one map of their own, whose
  // abscissas are the upper panel's.
  std::vector<double> model, pls;
  std::vector<std::pair<std::size_t, double>> at;  // line, x
  for (std::size_t k = 0; k < 7; k++) {
    const svg_plot &upper = plots[4 + k], &lower = plots[15 + k];
    const std::string what = kLineTitles[k];
    EXPECT_EQ(0u, lower.title.find(what)) << lower.title;
    const auto facts = jq(run.box,
                          ".fits[$k] | .converged, .slope, .intercept, "
                          ".least_squares.slope, .least_squares.intercept",
                          run.box.root() / "doc.json", kFitKeys[k]);
    const bool converged = facts.at(0) == "true";
    const double a = figure_of(facts.at(converged ? 1 : 3)),
                 b = figure_of(facts.at(converged ? 2 : 4));
    ASSERT_FALSE(upper.paths.empty()) << what;
    ASSERT_FALSE(lower.paths.empty()) << what;
    // Over the points, on their own map.
    for (const auto &path : upper.paths) {
      for (const auto &[px, py] : path.vertices) {
        const double x = (px - ox) / sx;
        EXPECT_NEAR(oy + sy * ((a - ea) * x + (b - eb)), py, 0.02)
            << what << " at " << x;
      }
    }
    for (const auto &path : lower.paths) {
      for (const auto &[px, py] : path.vertices) {
        const double x = (px - ox) / sx;
        model.push_back((a - ea) * x + (b - eb));
        pls.push_back(py);
      }
    }
    if (k >= 4) {
      EXPECT_EQ(kGroupColours[k - 4], lower.paths[0].stroke) << what;
    }
  }
  ASSERT_GT(model.size(), 7u * 50u);
  const auto [ol, sl] = map_of(model, pls);
  std::size_t astray = 0;
  for (std::size_t i = 0; i < model.size(); i++) {
    astray += std::abs(ol + sl * model[i] - pls[i]) > 0.02 ? 1 : 0;
  }
  EXPECT_EQ(0u, astray);
  for (std::size_t g = 0; g < 3; g++) {
    EXPECT_EQ("points of group G" + std::to_string(g), plots[11 + g].title);
  }
}

// A curve (regression --curve) as the tests read it: its rows, split at
// the commas, under the header.
struct curve_row {
  std::string fit;
  double pass, slope, intercept, error, excess, held_out, reference;
};
std::vector<curve_row> rows_of(const std::string &csv) {
  std::vector<curve_row> rows;
  const auto lines = lines_of(csv);
  for (std::size_t i = 1; i < lines.size(); i++) {
    std::stringstream in(lines[i]);
    curve_row r{};
    std::getline(in, r.fit, ',');
    double *const fields[] = {&r.pass,   &r.slope,    &r.intercept, &r.error,
                              &r.excess, &r.held_out, &r.reference};
    for (double *f : fields) {
      std::string word;
      std::getline(in, word, ',');
      *f = std::strtod(word.c_str(), nullptr);
    }
    rows.push_back(r);
  }
  return rows;
}

// A run's curve and its document, written into the run's directory as
// c.csv and run.json.
void write_curve(Sandbox &box, const std::vector<std::string> &settings) {
  std::vector<std::string> words = {"--no-files", "--json", "--curve=c.csv"};
  words.insert(words.end(), settings.begin(), settings.end());
  const Outcome run = box.run(REGRESSION_BINARY, words);
  ASSERT_NE(2, run.status) << run.err;
  std::ofstream(box.run_dir() / "run.json") << run.out;
}

// The distance from p to the segment from u to v.
double distance_to(const xy &p, const xy &u, const xy &v) {
  const double dx = v.first - u.first, dy = v.second - u.second;
  const double l = dx * dx + dy * dy;
  const double t =
      l > 0 ? std::clamp(
                  ((p.first - u.first) * dx + (p.second - u.second) * dy) / l,
                  0.0, 1.0)
            : 0.0;
  return std::hypot(p.first - (u.first + t * dx),
                    p.second - (u.second + t * dy));
}

// What the curve's picture draws is the curve's rows: (a) each fit's
// excess against the pass from pass 1, log-log, every row whose excess a
// logarithmic axis can place, in the fit's colour; (b) each pair's
// held-out error the same way, with its group's own least squared error as
// a flat line at its value; (c) the whole cloud's path through every
// estimate, each estimate the contours go through lying on its contour.
TEST(plot_curve, draws_the_rows_of_the_curve) {
  const char *const colours[7] = {"rgb(  0,   0,   0)", "rgb(213,  94,   0)",
                                  "rgb(  0, 114, 178)", "rgb( 86, 180, 233)",
                                  "rgb(230, 159,   0)", "rgb(  0, 158, 115)",
                                  "rgb(204, 121, 167)"};
  const std::vector<std::string> runs[] = {
      {},
      {"--method=nesterov", "--seed=5", "300"},
      {"--method=momentum", "--seed=5", "--max-passes=150", "3000"},
      {"--seed=5", "3000"},  // diverges
  };
  for (const auto &settings : runs) {
    std::string what;
    for (const auto &w : settings) what += w + " ";
    Sandbox box("plot_curve");
    write_curve(box, settings);
    const auto rows = rows_of(slurp(box.run_dir() / "c.csv"));
    const Outcome r = box.run(
        PLOT_BINARY, {"--curve=c.csv", "--document=run.json", "-o", "c.svg"});
    ASSERT_EQ(0, r.status) << what << r.err;
    EXPECT_EQ("", r.err) << what;
    const auto plots = plots_of(slurp(box.run_dir() / "c.svg"));
    ASSERT_EQ(20u, plots.size()) << what;

    // (a) and (b): each drawn curve, vertex for vertex, is the rows with
    // a pass of 1 or more and a figure above 0, on one log-log map a panel.
    for (const bool held_out : {false, true}) {
      std::vector<double> lx, ly, px, py;
      const std::size_t first = held_out ? 1 : 0, last = held_out ? 4 : 7;
      for (std::size_t k = first; k < last; k++) {
        const svg_plot &plot = plots[held_out ? 7 + k - 1 : k];
        std::vector<xy> drawn;
        for (const auto &path : plot.paths) {
          drawn.insert(drawn.end(), path.vertices.begin(), path.vertices.end());
          EXPECT_EQ(colours[k], path.stroke) << what << k;
        }
        std::size_t i = 0;
        for (const curve_row &row : rows) {
          const double y = held_out ? row.held_out : row.excess;
          if (row.fit != kFitKeys[k] || row.pass < 1 || !(y > 0) ||
              !(y <= 1e300)) {
            continue;
          }
          ASSERT_LT(i, drawn.size()) << what << kFitKeys[k];
          lx.push_back(std::log10(row.pass));
          ly.push_back(std::log10(y));
          px.push_back(drawn[i].first);
          py.push_back(drawn[i].second);
          i++;
        }
        EXPECT_EQ(i, drawn.size()) << what << kFitKeys[k];
      }
      if (lx.empty()) continue;  // all diverged at once
      const auto [ox, sx] = map_of(lx, px);
      const auto [oy, sy] = map_of(ly, py);
      std::size_t astray = 0;
      for (std::size_t i = 0; i < lx.size(); i++) {
        astray += std::abs(ox + sx * lx[i] - px[i]) > 0.02 ||
                          std::abs(oy + sy * ly[i] - py[i]) > 0.02
                      ? 1
                      : 0;
      }
      EXPECT_EQ(0u, astray) << what << (held_out ? "held out" : "excess");
      if (held_out && sy != 0) {
        // Each group's own least squares, flat at its value.
        for (std::size_t k = 1; k < 4; k++) {
          double reference = 0;
          for (const curve_row &row : rows) {
            if (row.fit == kFitKeys[k]) reference = row.reference;
          }
          const svg_plot &flat = plots[10 + k - 1];
          ASSERT_FALSE(flat.paths.empty()) << what << k;
          EXPECT_EQ(colours[k], flat.paths[0].stroke) << what << k;
          EXPECT_NE("", flat.paths[0].dashes) << what << k;
          for (const auto &[x, y] : flat.paths[0].vertices) {
            EXPECT_NEAR(oy + sy * std::log10(reference), y, 0.02) << what;
          }
        }
      }
    }

    // (c) The path: the map from the plane given by the estimates marked
    // and the exact line; every vertex an estimate of the whole cloud, and
    // every estimate in the window a vertex (two that fall on one point of
    // the picture draw one).
    const svg_plot &path = plots[17], &marked = plots[18], &exact = plots[19];
    ASSERT_EQ(1u, exact.marks.size()) << what;
    std::vector<double> as, bs, pas, pbs;
    std::vector<const curve_row *> whole;
    for (const curve_row &row : rows) {
      if (row.fit == "whole") whole.push_back(&row);
    }
    std::size_t m = 0;
    std::vector<double> passes = {0};
    double decade = 1;
    for (int k = 0; k < 18; k++) {
      passes.insert(passes.end(), {decade, 2 * decade, 5 * decade});
      decade *= 10;
    }
    for (const double pass : passes) {
      for (const curve_row *row : whole) {
        if (row->pass >= pass && std::isfinite(row->excess) &&
            row->excess > 0) {
          if (m > 0 && row->slope == as.back() && row->intercept == bs.back()) {
            break;
          }
          if (m >= marked.marks.size()) break;
          as.push_back(row->slope);
          bs.push_back(row->intercept);
          pas.push_back(marked.marks[m].first);
          pbs.push_back(marked.marks[m].second);
          m++;
          break;
        }
      }
    }
    EXPECT_EQ(m, marked.marks.size()) << what;
    ASSERT_GE(m, 1u) << what;
    const auto [oa, sa] = map_of(as, pas);
    const auto [ob, sb] = map_of(bs, pbs);
    if (m >= 2) {
      // The exact line marked where the document puts it.
      const double ea = std::stod(jq(box, ".fits.whole.least_squares.slope",
                                     box.run_dir() / "run.json", "")
                                      .at(0));
      const double eb = std::stod(jq(box, ".fits.whole.least_squares.intercept",
                                     box.run_dir() / "run.json", "")
                                      .at(0));
      EXPECT_NEAR(oa + sa * ea, exact.marks[0].first, 0.03) << what;
      EXPECT_NEAR(ob + sb * eb, exact.marks[0].second, 0.03) << what;
      std::size_t astray = 0;
      for (const auto &p : path.paths) {
        for (const auto &[x, y] : p.vertices) {
          bool found = false;
          for (const curve_row *row : whole) {
            found = found || (std::abs(oa + sa * row->slope - x) <= 0.02 &&
                              std::abs(ob + sb * row->intercept - y) <= 0.02);
          }
          astray += found ? 0 : 1;
        }
      }
      EXPECT_EQ(0u, astray) << what;
      // Each estimate marked lies on a contour, to within a pixel.
      const svg_plot &contours = plots[16];
      for (const auto &mark : marked.marks) {
        double nearest = 1e300;
        for (const auto &p : contours.paths) {
          for (std::size_t i = 1; i < p.vertices.size(); i++) {
            nearest = std::min(
                nearest, distance_to(mark, p.vertices[i - 1], p.vertices[i]));
          }
        }
        EXPECT_LT(nearest, 1.0) << what << mark.first << "," << mark.second;
      }
    }
  }
}

// What a logarithmic axis cannot place is left out, and each fit's key
// entry says so: rows of excess 0 with the first pass of them, rows past
// 1e300 or not finite.
TEST(plot_curve, leaves_out_what_a_log_axis_cannot_place_and_says_so) {
  Sandbox box("plot_curve_edges");
  write_curve(box, {"--seed=3", "33"});
  auto lines = lines_of(slurp(box.run_dir() / "c.csv"));
  // The row of pass `pass` of `fit` with its excess made `excess`.
  const auto set = [&](const std::string &fit, int pass,
                       const std::string &excess) {
    const std::string head = fit + "," + std::to_string(pass) + ",";
    for (auto &line : lines) {
      if (line.rfind(head, 0) != 0) continue;
      std::vector<std::string> fields;
      std::stringstream in(line);
      for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
      fields.resize(8);
      fields[5] = excess;
      line.clear();
      for (const auto &f : fields) line += (line.empty() ? "" : ",") + f;
      return;
    }
    FAIL() << head;
  };
  set("whole", 40, "0");
  set("whole", 41, "0");
  set("whole", 60, "0");
  set("0-1", 7, "1e301");
  set("0-1", 8, "nan");
  set("0-1", 9, "inf");
  std::string text;
  for (const auto &line : lines) text += line + "\n";
  std::ofstream(box.run_dir() / "e.csv") << text;
  const Outcome r = box.run(
      PLOT_BINARY, {"--curve=e.csv", "--document=run.json", "-o", "e.svg"});
  ASSERT_EQ(0, r.status) << r.err;
  const auto plots = plots_of(slurp(box.run_dir() / "e.svg"));
  ASSERT_EQ(20u, plots.size());
  EXPECT_EQ("whole cloud, 3 passes at excess 0 from pass 40 not drawn",
            plots[0].title);
  EXPECT_EQ("pair 0-1, 3 passes past 1e300 or not finite (diverged)",
            plots[1].title);
  EXPECT_EQ("pair 0-2", plots[2].title);
  // Without -o, the picture is curve.png in the working directory.
  const Outcome named =
      box.run(PLOT_BINARY, {"--curve=e.csv", "--document=run.json"});
  EXPECT_EQ(0, named.status) << named.err;
  EXPECT_EQ((box.run_dir() / "curve.png").string() + "\n", named.out);
  EXPECT_EQ(0u, slurp(box.run_dir() / "curve.png").rfind("\x89PNG", 0));
  const auto rows = rows_of(text);
  for (std::size_t k = 0; k < 2; k++) {
    std::size_t drawable = 0, drawn = 0;
    for (const curve_row &row : rows) {
      drawable += row.fit == kFitKeys[k] && row.pass >= 1 ? 1 : 0;
    }
    for (const auto &path : plots[k].paths) drawn += path.vertices.size();
    EXPECT_EQ(drawable - 3, drawn) << kFitKeys[k];
  }
}

// A curve that is not the program's own CSV is refused in one line that
// names the file and the line at fault, status 1, with no picture; so is a
// document of another run than the curve's.
TEST(plot_curve, refuses_a_bad_curve_by_its_line) {
  Sandbox box("plot_curve_refused");
  write_curve(box, {"--seed=3", "33"});
  const std::string good = slurp(box.run_dir() / "c.csv");
  const auto lines = lines_of(good);
  ASSERT_GT(lines.size(), 10u);
  // The text with line `n` (from 1) replaced by `by`.
  const auto with = [&](std::size_t n, const std::string &by) {
    std::string t;
    for (std::size_t i = 0; i < lines.size(); i++) {
      t += (i + 1 == n ? by : lines[i]) + "\n";
    }
    return t;
  };
  const std::string row3 = lines[2];
  const std::string tail3 = row3.substr(row3.find(',', 6));  // from slope's
  const struct {
    std::string text;
    int line;
    std::string reason;
  } cases[] = {
      {"", 1, "the file is empty, not a curve"},
      {with(1, "fit,pass,slope"), 1,
       "the header is not fit,pass,slope,intercept,squared_error,"
       "excess_error,held_out_squared_error,held_out_least_squares"},
      {good.substr(0, good.size() - 1), static_cast<int>(lines.size()),
       "the line has no end"},
      {with(3, row3 + ",1"), 3, "more than 8 fields"},
      {with(3, row3.substr(0, row3.rfind(','))), 3, "7 fields, not 8"},
      {with(3, "whole,x" + tail3), 3,
       "pass \"x\" is not a whole number of passes"},
      {with(3, "whole,-1" + tail3), 3,
       "pass \"-1\" is not a whole number of passes"},
      {with(3, "whole,1.5" + tail3), 3,
       "pass \"1.5\" is not a whole number of passes"},
      {with(3, "whole,0" + tail3), 3, "pass 0 after pass 0"},
      {with(3, "G3,1" + tail3), 3, "no fit is named \"G3\""},
      {with(3, "whole,1,1e,2,3,4,nan,nan"), 3, "slope \"1e\" is not a number"},
      {with(3, "whole,1,1,+2,3,4,nan,nan"), 3,
       "intercept \"+2\" is not a number"},
      {with(3, "whole,1,1,2,infinity,4,nan,nan"), 3,
       "squared_error \"infinity\" is not a number"},
      {with(3, "whole,1,1,2,3,NaN,nan,nan"), 3,
       "excess_error \"NaN\" is not a number"},
      {with(3, "whole,1,1,2,3,4, 5,nan"), 3,
       "held_out_squared_error \" 5\" is not a number"},
      {with(3, "whole,1,1,2,3,4,5,"), 3,
       "held_out_least_squares \"\" is not a number"},
      {with(2, "0-1,0" + lines[1].substr(lines[1].find(',', 6))), 3,
       "fit \"whole\" comes after \"0-1\""},
  };
  for (const auto &c : cases) {
    std::ofstream(box.run_dir() / "bad.csv") << c.text;
    const Outcome r = box.run(
        PLOT_BINARY, {"--curve=bad.csv", "--document=run.json", "-o", "c.png"});
    EXPECT_EQ(1, r.status) << c.reason;
    EXPECT_EQ("", r.out) << c.reason;
    EXPECT_EQ("regression-plot: \"bad.csv\", line " + std::to_string(c.line) +
                  ": not a curve of regression --curve: " + c.reason + "\n",
              r.err);
    EXPECT_FALSE(fs::exists(box.run_dir() / "c.png")) << c.reason;
  }
  // A curve that leaves a fit out, named at the line after the last.
  std::string no_g2;
  for (const auto &line : lines) {
    if (line.rfind("G2,", 0) != 0) no_g2 += line + "\n";
  }
  std::ofstream(box.run_dir() / "bad.csv") << no_g2;
  Outcome r = box.run(
      PLOT_BINARY, {"--curve=bad.csv", "--document=run.json", "-o", "c.png"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("regression-plot: \"bad.csv\", line " +
                std::to_string(lines_of(no_g2).size() + 1) +
                ": not a curve of regression --curve: no row of fit \"G2\"\n",
            r.err);
  // The document of another run, or of the same count stopped elsewhere.
  for (const std::vector<std::string> &other :
       {std::vector<std::string>{"--seed=4", "33"},
        std::vector<std::string>{"--seed=3", "36"},
        std::vector<std::string>{"--seed=3", "--max-passes=100", "33"}}) {
    const Outcome o = box.run(REGRESSION_BINARY, [&] {
      std::vector<std::string> w = {"--no-files", "--json"};
      w.insert(w.end(), other.begin(), other.end());
      return w;
    }());
    std::ofstream(box.run_dir() / "other.json") << o.out;
    r = box.run(PLOT_BINARY,
                {"--curve=c.csv", "--document=other.json", "-o", "c.png"});
    EXPECT_EQ(1, r.status) << other.back();
    EXPECT_EQ(0u, r.err.find("regression-plot: \"other.json\" is not the "
                             "document of the run of \"c.csv\": its whole "
                             "cloud's "))
        << r.err;
    EXPECT_EQ(1u, lines_of(r.err).size()) << r.err;
    EXPECT_FALSE(fs::exists(box.run_dir() / "c.png"));
  }
  // The run's document with another exact line: the curve's start is not
  // at the excess its quadratic gives there.
  const Outcome moved =
      box.run("/usr/bin/jq", {".fits.whole.least_squares.slope += 0.01",
                              (box.run_dir() / "run.json").string()});
  std::ofstream(box.run_dir() / "other.json") << moved.out;
  r = box.run(PLOT_BINARY,
              {"--curve=c.csv", "--document=other.json", "-o", "c.png"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "regression-plot: \"other.json\" is not the document of the run "
      "of \"c.csv\": its whole cloud's exact line, at the curve's "
      "first pass, differs\n",
      r.err);
  // Not a document at all.
  std::ofstream(box.run_dir() / "other.json") << "[1]";
  r = box.run(PLOT_BINARY,
              {"--curve=c.csv", "--document=other.json", "-o", "c.png"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "regression-plot: \"other.json\": not a run's JSON document: no "
      "whole cloud's fit\n",
      r.err);
}

// --curve draws a run's curve with its document, and nothing else: each
// other use is a usage error, status 2, that touches nothing.
TEST(plot_curve, usage_errors_touch_nothing) {
  Sandbox box("plot_curve_usage");
  write_curve(box, {"--seed=3", "33"});
  const auto before = tree(box.root());
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--curve=c.csv"},
       "--curve needs the run's document (--document), which holds the "
       "whole cloud's exact line"},
      {{"--curve=c.csv", "-d", "run.json", "--study=s.jsonl"},
       "--curve draws a run's curve, not a study: no --study"},
      {{"--curve=c.csv", "-d", "run.json", "--residuals"},
       "--curve draws a run's curve: no --residuals"},
      {{"--curve=c.csv", "-d", "run.json", ".."},
       "--curve reads no directory, not \"..\""},
      {{"--curve=", "-d", "run.json"}, "the curve's name is empty"},
  };
  for (const auto &c : cases) {
    const Outcome r = box.run(PLOT_BINARY, c.words);
    EXPECT_EQ(2, r.status) << c.message;
    EXPECT_EQ("", r.out) << c.message;
    EXPECT_EQ("regression-plot: " + c.message +
                  "\nTry 'regression-plot --help' for more information.\n",
              r.err);
    EXPECT_EQ(before, tree(box.root())) << c.message;
  }
}

}  // namespace
