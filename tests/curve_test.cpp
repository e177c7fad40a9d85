// The curve of the descents (--curve=FILE) as a user meets it: its first and
// last estimates against the JSON document of the same run, the run's
// outputs unchanged by it, a curve that cannot be written or that a signal
// stops, and the README's recipes that read it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sstream>

#include "readme_block.h"
#include "sandbox.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// The runs of the tests: the default cloud; one that diverges; groups of
// one point, whose lines are not determined; the accurate descent; and one
// large enough for the fits to run on threads of their own.
const std::vector<std::vector<std::string>> &runs() {
  static const std::vector<std::vector<std::string>> kRuns = {
      {},
      {"300", "--seed=4"},
      {"3", "--seed=7"},
      {"3000", "--seed=5", "--method=nesterov"},
      {"300", "--seed=5", "--standardize", "--learning-rate=auto"},
      {"150000", "--seed=3", "--learning-rate=auto", "--max-passes=2500"},
  };
  return kRuns;
}

std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string> &more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Reads the curve beside the document and says each departure, one a line,
// or "agree": every fit's rows start at pass 0 from (2, 2) and end at the
// document's passes, slope and intercept (the same doubles, NaN and the
// infinities being the document's null), with the excess of its gap; a
// pair's reference is its left-out group's least squared error, and the
// other fits have no held-out figure.
constexpr char kCompare[] = R"(
import csv, json, math, sys
document = json.load(open(sys.argv[1]))
rows = list(csv.reader(open(sys.argv[2], newline="")))
header, rows = rows[0], rows[1:]
left_out = {"0-1": "G2", "0-2": "G1", "1-2": "G0"}
def same(field, value):
    if value is None:
        return not math.isfinite(float(field))
    return float(field) == value and repr(float(field)) == repr(float(value))
said = []
for key, fit in document["fits"].items():
    mine = [r for r in rows if r[0] == key]
    if not mine:
        said.append(key + ": no rows"); continue
    first, last = mine[0], mine[-1]
    if first[1:4] != ["0", "2", "2"]:
        said.append(key + ": starts at " + ",".join(first[1:4]))
    if int(last[1]) != fit["passes"]:
        said.append(key + ": ends at pass " + last[1])
    if not (same(last[2], fit["slope"]) and same(last[3], fit["intercept"])):
        said.append(key + ": ends at " + last[2] + "," + last[3])
    gap = fit["gap"]
    if not same(last[5], None if gap is None else gap["excess_error"]):
        said.append(key + ": excess " + last[5])
    passes = [int(r[1]) for r in mine]
    if passes != sorted(set(passes)):
        said.append(key + ": passes out of order")
    for r in mine:
        if key in left_out:
            ls = document["fits"][left_out[key]]["least_squares"]
            if not same(r[7], ls["squared_error"]):
                said.append(key + ": reference " + r[7]); break
        elif r[6:8] != ["nan", "nan"]:
            said.append(key + ": held out " + ",".join(r[6:8])); break
if len(rows) != sum(1 for r in rows if r[0] in document["fits"]):
    said.append("rows of no fit")
print("\n".join(said) if said else "agree")
)";

TEST(curve, starts_at_the_start_and_ends_at_the_documents_line) {
  for (const auto &words : runs()) {
    const std::string what = testing::PrintToString(words);
    Sandbox box("curve_json");
    const Outcome r =
        box.run(REGRESSION_BINARY,
                with(words, {"--json", "--no-files", "--curve=../curve.csv"}));
    ASSERT_NE(1, r.status) << what << r.err;
    const fs::path document = box.root() / "document.json";
    { std::ofstream(document) << r.out; }
    const Outcome read =
        box.run(kPython, {"-c", kCompare, document.string(),
                          (box.root() / "curve.csv").string()});
    EXPECT_EQ(0, read.status) << what << read.err;
    EXPECT_EQ("agree\n", read.out) << what;
    EXPECT_TRUE(box.file("curve.csv")
                    .starts_with("fit,pass,slope,intercept,squared_error,"
                                 "excess_error,held_out_squared_error,"
                                 "held_out_least_squares\n"))
        << what;
  }
}

TEST(curve, changes_nothing_else_of_the_run) {
  // The report or the document, the warnings, the status and the ten files
  // are the same with the curve as without it, one run after the other in
  // the same directory.
  for (const auto &words : runs()) {
    for (const bool json : {false, true}) {
      const std::string what =
          testing::PrintToString(words) + (json ? " --json" : "");
      Sandbox box("unchanged");
      const std::vector<std::string> run =
          json ? with(words, {"--json"}) : words;
      const Outcome a = box.run(REGRESSION_BINARY, run);
      std::vector<std::string> files;
      for (const char *name : kFiles) files.push_back(box.file(name));
      const Outcome b =
          box.run(REGRESSION_BINARY, with(run, {"--curve=curve.csv"}));
      EXPECT_EQ(a.status, b.status) << what;
      EXPECT_EQ(a.out, b.out) << what;
      EXPECT_EQ(a.err, b.err) << what;
      for (std::size_t i = 0; i < std::size(kFiles); i++) {
        EXPECT_EQ(files[i], box.file(kFiles[i])) << what << kFiles[i];
      }
      EXPECT_TRUE(fs::exists(box.run_dir() / "curve.csv")) << what;
    }
  }
}

// Every name in a directory.
std::vector<std::string> names_in(const fs::path &directory) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(directory)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(curve, that_cannot_be_written_is_one_line_and_status_1) {
  // A directory the program may not write into (root writes anywhere, so
  // as root the program runs as nobody), and a close that fails: one line,
  // status 1 in the document too, and the earlier curve, where there was
  // one, left whole, with no hidden file beside it.
  Sandbox box("curve_lost");
  const fs::path locked = locked_directory(box);
  Options as_user;
  if (geteuid() == 0) {
    as_user.shell_prefix =
        "exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "
        "\"$0\" \"$@\"; ";
  }
  const Outcome denied =
      box.run(REGRESSION_BINARY,
              {"--no-files", "--json", "--curve=../locked/c.csv"}, as_user);
  EXPECT_EQ(1, denied.status);
  EXPECT_EQ("regression: cannot write \"../locked/c.csv\": Permission denied\n",
            denied.err);
  EXPECT_NE(std::string::npos, denied.out.find("\"status\": 1\n"));
  EXPECT_TRUE(fs::is_empty(locked));

  const std::string earlier = "an earlier curve\n";
  { std::ofstream(box.root() / "curve.csv") << earlier; }
  Options failing_close;
  failing_close.preload = IO_FAULTS_LIBRARY;
  failing_close.environment = {{"IO_FAIL_CLOSE", "curve.csv"}};
  const Outcome lost =
      box.run(REGRESSION_BINARY, {"--no-files", "--curve=../curve.csv", "33"},
              failing_close);
  EXPECT_EQ(1, lost.status);
  EXPECT_EQ("regression: cannot write \"../curve.csv\": Input/output error\n",
            lost.err);
  EXPECT_EQ(earlier, box.file("curve.csv"));
  EXPECT_EQ((std::vector<std::string>{"curve.csv", "locked", "run"}),
            names_in(box.root()));
  // Where it can be, it replaces the earlier one.
  const Outcome written =
      box.run(REGRESSION_BINARY, {"--no-files", "--curve=../curve.csv", "33"});
  EXPECT_EQ(0, written.status) << written.err;
  EXPECT_TRUE(box.file("curve.csv").starts_with("fit,pass,"));
}

TEST(curve, stopped_while_it_is_written_leaves_the_earlier_one) {
  // A signal while the curve is written, the ten files written before it
  // or not: the hidden file goes, the earlier curve stays whole, and the
  // run ends by the signal. (The curve is named .vec here so that the
  // preloaded faults write it slowly, in pieces.)
  const struct {
    std::vector<std::string> words;
    int signal;
  } cases[] = {{{"--no-files"}, SIGTERM},
               {{"--no-files"}, SIGINT},
               {{}, SIGHUP},
               {{"--json"}, SIGTERM}};
  for (const auto &c : cases) {
    const std::string what =
        testing::PrintToString(c.words) + " " + strsignal(c.signal);
    Sandbox box("curve_stopped");
    const std::string earlier = "an earlier curve\n";
    { std::ofstream(box.root() / "curve.vec") << earlier; }
    Options slow;
    slow.preload = IO_FAULTS_LIBRARY;
    slow.environment = {{"IO_SLOW_WRITE_US", "20000"}};
    const pid_t pid = box.start(REGRESSION_BINARY,
                                with(c.words, {"--curve=../curve.vec"}), slow);
    ASSERT_TRUE(wait_for_hidden_file(box.root(), "curve.vec")) << what;
    kill(pid, c.signal);
    const Outcome r = box.finish(pid);
    EXPECT_EQ(128 + c.signal, r.status) << what << r.err;
    EXPECT_EQ(earlier, box.file("curve.vec")) << what;
    const auto hidden = hidden_files(box.root());
    EXPECT_TRUE(hidden.empty()) << what << ": " << hidden.front();
  }
}

// The fields of the CSV's rows, the header left out.
std::vector<std::vector<std::string>> rows_of(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = lines_of(text);
  for (std::size_t i = 1; i < lines.size(); i++) {
    std::vector<std::string> fields;
    std::istringstream in(lines[i]);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

TEST(readme, the_numpy_recipe_of_the_curve_reads_it_as_written) {
  // The block run as it stands by Python in the curve's directory, after a
  // run that diverges (infinities and NaNs among the figures): it prints
  // how many rows and columns loadtxt read, then the whole cloud's last
  // pass and excess as genfromtxt read them, which must be the file's.
  const std::string recipe = readme_block("<!-- recipe: curve numpy -->");
  ASSERT_FALSE(recipe.empty());
  for (const auto &words : {std::vector<std::string>{},
                            std::vector<std::string>{"90", "--seed=1"}}) {
    const std::string what = testing::PrintToString(words);
    Sandbox box("curve_numpy");
    box.run(REGRESSION_BINARY,
            with(words, {"--no-files", "--curve=../curve.csv"}));
    const std::vector<std::vector<std::string>> rows =
        rows_of(box.file("curve.csv"));
    ASSERT_FALSE(rows.empty());
    const Outcome r = box.run(
        "/bin/sh", {"-c", "cd .. && exec \"$0\" -c \"$1\"", kPython, recipe});
    ASSERT_EQ(0, r.status) << what << r.err;
    EXPECT_EQ("", r.err) << what;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(2U, lines.size()) << what << r.out;
    EXPECT_EQ(std::to_string(rows.size()) + " 7", lines[0]) << what;
    std::vector<std::string> last_whole;
    for (const auto &row : rows) {
      if (row[0] == "whole") last_whole = row;
    }
    ASSERT_EQ(8U, last_whole.size());
    std::istringstream in(lines[1]);
    std::string pass, excess;
    in >> pass >> excess;
    EXPECT_EQ(last_whole[1], pass) << what;
    EXPECT_EQ(std::strtod(last_whole[5].c_str(), nullptr) ==
                      std::strtod(excess.c_str(), nullptr) ||
                  (last_whole[5] == "nan" && excess == "nan"),
              true)
        << what << " " << last_whole[5] << " against " << excess;
  }
}

TEST(readme, the_gnuplot_recipe_of_the_curve_draws_each_fit) {
  // The block given to gnuplot as it stands, its output to an SVG: one
  // curve a fit, each titled with its key.
  const std::string recipe = readme_block("<!-- recipe: curve gnuplot -->");
  ASSERT_FALSE(recipe.empty());
  Sandbox box("curve_gnuplot");
  box.run(REGRESSION_BINARY, {"--no-files", "--curve=../curve.csv", "33"});
  { std::ofstream(box.root() / "curve.gp") << recipe; }
  const Outcome r =
      box.run("/bin/sh", {"-c",
                          "cd .. && exec gnuplot -e 'set terminal svg; "
                          "set output \"c.svg\"' curve.gp"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const std::string svg = box.file("c.svg");
  for (const char *key : {"whole", "0-1", "0-2", "1-2", "G0", "G1", "G2"}) {
    EXPECT_NE(std::string::npos,
              svg.find(std::string("<title>") + key + "</title>"))
        << key;
  }
}

}  // namespace
