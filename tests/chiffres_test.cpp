// The figures that the README and the manual pages quote from runs, each
// held to the run that gives it: the figure is read out of the document by
// the words around it, the run is made as the document says, and the
// program's own figure, written in the document's notation, must be the
// document's. The ranges of the options are held to the program's
// refusals at their edges, and the README's report to the run it names.
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "figures.h"
#include "sandbox.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kReadme[] = README_PATH;
constexpr char kManPage[] = MAN_DIR "/regression.1";
constexpr char kPlotPage[] = MAN_DIR "/regression-plot.1";

// Reads the runs' outputs, given as three files a run (standard output,
// standard error, exit status), and prints each figure that the expression
// (argv[1]) makes of them, one a line: out[i] is run i's JSON document (a
// study's lines as a list), err[i] its standard error, text[i] its output
// as text, status[i] its exit status.
constexpr char kFigures[] = R"(
import json, math, re, sys
def document(t):
    try:
        return json.loads(t)
    except ValueError:
        try:
            return [json.loads(l) for l in t.splitlines()]
        except ValueError:
            return None
text = [open(p, encoding="utf-8").read() for p in sys.argv[2::3]]
err = [open(p, encoding="utf-8").read() for p in sys.argv[3::3]]
status = [int(open(p).read()) for p in sys.argv[4::3]]
out = [document(t) for t in text]
def kappa(fit):  # from Nesterov's momentum, (sqrt(k) - 1)/(sqrt(k) + 1)
    b = fit["momentum"]
    return ((1 + b) / (1 - b)) ** 2
value = eval(sys.argv[1])
for v in value if isinstance(value, tuple) else (value,):
    print(repr(v))
)";

struct Figure {
  const char *document;
  // The words around the figures, a regular expression over the plain
  // text; its groups are the figures (FIGURE matches a number).
  std::string sentence;
  // The runs the figures come from, as the document gives them.
  std::vector<std::vector<std::string>> runs;
  // A Python expression of the runs' outputs (kFigures), one value a group.
  const char *value;
};

// The figures of the runs, as the program printed them.
std::vector<std::string> figures_of_runs(const Figure &f) {
  Sandbox box("figures");
  std::vector<std::string> words = {"-c", kFigures, f.value};
  for (std::size_t i = 0; i < f.runs.size(); i++) {
    const Outcome r = box.run(REGRESSION_BINARY, f.runs[i]);
    const fs::path out = box.root() / ("run" + std::to_string(i) + ".out");
    const fs::path err = box.root() / ("run" + std::to_string(i) + ".err");
    const fs::path status =
        box.root() / ("run" + std::to_string(i) + ".status");
    std::ofstream(out, std::ios::binary) << r.out;
    std::ofstream(err, std::ios::binary) << r.err;
    std::ofstream(status) << r.status;
    words.push_back(out.string());
    words.push_back(err.string());
    words.push_back(status.string());
  }
  const Outcome python = box.run(kPython, words);
  EXPECT_EQ(0, python.status) << python.err;
  return lines_of(python.out);
}

TEST(figures, read_a_figure_in_the_document_s_own_notation) {
  const struct {
    const char *figure;
    double value;
    bool same;
  } cases[] = {
      {"876.5", 876.5290888869085, true},
      {"876.5", 876.56, false},
      {"1544", 1543.9973924336382, true},
      {"60 171", 60171, true},
      {"60 171", 60172, false},
      {"1.3e4", 12944.82, true},
      {"1.3e4", 13500, false},
      {"5e-6", 4.72e-06, true},
      {"7.5e-11", 7.500225e-11, true},
      {"-1.21e-4", -0.000121331, true},
      {"5.59e-06", 5.59e-6, true},
      {"0.803424", 0.8034244, true},
      {"1.0091715979357658", 1.0091715979357658, true},
      {"1.0091715979357658", 1.009171597935766, false},
  };
  for (const auto &c : cases) {
    char written[32];
    std::snprintf(written, sizeof written, "%.17g", c.value);
    EXPECT_EQ(c.same, same_figure(c.figure, written))
        << c.figure << " against " << written;
  }
  EXPECT_TRUE(same_figure("summary-2", "'summary-2'"));
  EXPECT_FALSE(same_figure("summary-2", "'summary-1'"));
  EXPECT_FALSE(same_figure("3", "'3'x"));
  // The plain text of the two kinds of documents.
  EXPECT_EQ("takes 60171 passes (Nesterov 1/λmax, √κ × 2)",
            plain_text(".TH X 1\n.PP\ntakes\n.B 60171\npasses\n.RB ( "
                       "\"Nesterov 1/\\(*lmax, \" \\(sr\\(*k\\~\\(mu\\~2 )\n"));
  EXPECT_EQ("of 585 passes at 1 - rate",
            plain_text("of `585`\npasses at **1 − rate**\n"));
}

// Every figure the documents quote from a run. A figure another test
// holds more closely (the recipes' figures, the JSON extract's bits) is
// left to it.
TEST(figures, each_figure_quoted_from_a_run_is_that_run_s) {
  const std::vector<std::string> json = {"--json", "--no-files"};
  const auto with = [&json](std::vector<std::string> words) {
    words.insert(words.begin(), json.begin(), json.end());
    return words;
  };
  const Figure figures[] = {
      {kReadme,
       "makes build/regression_([0-9.]+)_amd64.deb",
       {{"--version"}},
       "re.search(r'regression ([0-9.]+)', text[0]).group(1)"},
      // The descent's defaults, as the document of a run without options
      // gives them.
      {kReadme,
       "a number above 0, instead of " FIGURE
       "; auto gives each fit a rate of its own.*?a number of "
       "at least 0, instead of " FIGURE "; a tolerance of 0 needs.*?\\(1 to "
       "9223372036854775807\\) instead of " FIGURE " \\|",
       {json},
       "tuple(out[0]['descent'][k]"
       " for k in ('learning_rate', 'tolerance', 'max_passes'))"},
      {kManPage,
       "Descend with the learning rate R instead of " FIGURE
       "\\..*?a number of at least 0, instead of " FIGURE
       "\\..*?passes at most, instead of " FIGURE ";",
       {json},
       "tuple(out[0]['descent'][k]"
       " for k in ('learning_rate', 'tolerance', 'max_passes'))"},
      // The exact gradient does not save the default rate: the least count
      // of the two at which the whole cloud's fit diverges.
      {kReadme,
       "the default rate \\(which still diverges from " FIGURE " points on",
       {with({"--gradient=exact", "33"}), with({"--gradient=exact", "36"})},
       "out[1]['count']['used'] if [o['fits']['whole']['stop'] for o in out]"
       " == ['step', 'not_finite'] else None"},
      {kReadme,
       "prints a " FIGURE "-line report",
       {{"--no-files", "--seed=1"}},
       "len(text[0].splitlines())"},
      {kManPage,
       "prints a " FIGURE "-line report",
       {{"--no-files", "--seed=1"}},
       "len(text[0].splitlines())"},
      {kReadme,
       "The default cloud's whole fit stops after " FIGURE " passes",
       {json},
       "out[0]['fits']['whole']['passes']"},
      {kReadme,
       "ran \\(" FIGURE " for the whole default cloud\\)",
       {json},
       "out[0]['fits']['whole']['passes']"},
      {kReadme,
       "the default cloud's λmax is about " FIGURE
       ", but the whole cloud of 36 generated points has about " FIGURE,
       {with({"--learning-rate=auto"}), with({"--learning-rate=auto", "36"})},
       "(1 / out[0]['fits']['whole']['learning_rate'],"
       " 1 / out[1]['fits']['whole']['learning_rate'])"},
      // rate × λmax below 2, at the default rate.
      {kReadme,
       "At the default rate that is λmax above " FIGURE ":",
       {json},
       "2 / out[0]['descent']['learning_rate']"},
      // The first step is of length √2: at that tolerance no fit runs a
      // pass, below it every fit runs one at least.
      {kReadme,
       "below a tolerance of √2 every fit runs at least one pass \\(at √2 "
       "or above, none, and every line is \\(" FIGURE ", " FIGURE "\\)\\)",
       {with({"--tolerance=1.4142135623730951"}),
        with({"--tolerance=1.414213562373095"})},
       "(out[0]['fits']['whole']['slope'], "
       "out[0]['fits']['whole']['intercept'])"
       " if all(f['passes'] == 0 and f['slope'] == f['intercept'] == 2"
       " for f in out[0]['fits'].values())"
       " and all(g['passes'] >= 1 for g in out[1]['fits'].values()) else None"},
      {kReadme,
       "The default cloud takes " FIGURE " passes at its rate of 1/" FIGURE
       " instead of " FIGURE,
       {with({"--learning-rate=auto"}), json},
       "(out[0]['fits']['whole']['passes'],"
       " 1 / out[0]['fits']['whole']['learning_rate'],"
       " out[1]['fits']['whole']['passes'])"},
      {kReadme,
       "on 300 generated points its intercept stays about " FIGURE
       " above the line's",
       {with({"--learning-rate=auto", "300"})},
       "out[0]['fits']['whole']['intercept']"
       " - out[0]['fits']['whole']['least_squares']['intercept']"},
      // κ from the momentum Nesterov's method takes for it; one pass is
      // enough for the momentum to be said.
      {kReadme,
       "λmin/λmax is about " FIGURE " at 1200 points, " FIGURE " at 300 000",
       {with({"--method=nesterov", "--max-passes=1", "1200"}),
        with({"--method=nesterov", "--max-passes=1", "300000"})},
       "(1 / kappa(out[0]['fits']['whole']),"
       " 1 / kappa(out[1]['fits']['whole']))"},
      {kReadme,
       "at 300 000\\): the descent stops after two "
       "passes with the slope near " FIGURE " and the intercept still near "
       "its start, " FIGURE,
       {with({"--learning-rate=auto", "1200"})},
       "(out[0]['fits']['whole']['slope'], "
       "out[0]['fits']['whole']['intercept'])"
       " if all(f['passes'] == 2 for f in out[0]['fits'].values()) else None"},
      {kReadme,
       "generated clouds \\(about " FIGURE " at 300 points, " FIGURE
       " at 3 000, " FIGURE " at 300 000, " FIGURE " at 3 000 000\\)",
       {with({"--method=nesterov", "--max-passes=1", "300"}),
        with({"--method=nesterov", "--max-passes=1", "3000"}),
        with({"--method=nesterov", "--max-passes=1", "300000"}),
        with({"--method=nesterov", "--max-passes=1", "3000000"})},
       "tuple(kappa(o['fits']['whole']) for o in out)"},
      // The table's κ and its bound of passes, 50 sqrt(κ) + 1000.
      {kReadme,
       "\\| 300 \\| " FIGURE " \\| .*? \\| " FIGURE " \\| \\| 3 000 \\| " FIGURE
       " \\| .*? \\| " FIGURE " \\| \\| 300 000 \\| " FIGURE
       " \\| .*? \\| " FIGURE " \\| \\| 3 000 000 \\| " FIGURE
       " \\| .*? \\| " FIGURE " \\|",
       {with({"--method=nesterov", "--max-passes=1", "300"}),
        with({"--method=nesterov", "--max-passes=1", "3000"}),
        with({"--method=nesterov", "--max-passes=1", "300000"}),
        with({"--method=nesterov", "--max-passes=1", "3000000"})},
       "tuple(x for o in out for k in [kappa(o['fits']['whole'])]"
       " for x in (k, 50 * math.sqrt(k) + 1000))"},
      {kReadme,
       "a slow one, takes " FIGURE " passes",
       {with({"--learning-rate=auto", "--seed=11", "666"})},
       "out[0]['fits']['G1']['passes']"},
      {kManPage,
       "--learning-rate=auto --seed=11 666 takes " FIGURE " passes",
       {with({"--learning-rate=auto", "--seed=11", "666"})},
       "out[0]['fits']['G1']['passes']"},
      {kReadme,
       "the default cloud does after " FIGURE " passes",
       {with({"--tolerance=0", "--max-passes=1000000"})},
       "out[0]['fits']['whole']['passes']"},
      {kReadme,
       "\\(" FIGURE ", " FIGURE ", " FIGURE " and " FIGURE
       " for the whole default cloud\\)",
       {json},
       "tuple(out[0]['fits']['whole']['gap'][k] for k in ('excess_error',"
       " 'relative_excess', 'slope_error', 'intercept_error'))"},
      {kReadme,
       "regression: warning: the descents of ([^(]*) stopped short of the "
       "least-squares line \\(a relative excess of squared error of up "
       "to " FIGURE "\\) \\(--gradient=exact --seed=1\\)",
       {{"--no-files", "--gradient=exact", "--seed=1"}},
       "re.search(r'the descents of ([^(]*) stopped short .* up to (\\S+)\\)',"
       " err[0]).groups()"},
      {kReadme,
       "regression: warning: the descent of group G2 stopped at its limit "
       "of " FIGURE " passes \\(slope " FIGURE ", intercept " FIGURE
       "\\) \\(--max-passes=10 --seed=1, the default cloud\\)",
       {{"--no-files", "--max-passes=10", "--seed=1"}},
       "re.search(r'group G2 stopped at its limit of (\\d+) passes "
       "\\(slope (\\S+), intercept (\\S+)\\)', err[0]).groups()"},
      {kReadme,
       "the built-in " FIGURE " where --max-passes gave none",
       {json},
       "out[0]['descent']['max_passes']"},
      {kManPage,
       "\"max_passes\": " FIGURE "\\}",
       {json},
       "out[0]['descent']['max_passes']"},
      {kReadme,
       "The document says first which layout it has: \"schema\": " FIGURE,
       {json},
       "out[0]['schema']"},
      {kManPage, "Its layout is version " FIGURE, {json}, "out[0]['schema']"},
      {kManPage,
       "\"seed\": " FIGURE ", \"count\": \\{\"word\": \"33\", \"used\": " FIGURE
       ", .*?\"fits\": \\{\"whole\": \\{\"points\": " FIGURE
       ", \"slope\": ([0-9.]+)\\.\\.\\.",
       {with({"--seed=12", "33"})},
       "(out[0]['seed'], out[0]['count']['used'],"
       " out[0]['fits']['whole']['points'],"
       " str(out[0]['fits']['whole']['slope'])[:6])"},
      {kReadme,
       "\\| " FIGURE " \\| the run completed but a fit diverged .*? \\| "
       "regression: warning: the fit of the whole cloud diverged \\(slope "
       "(\\S+), intercept (\\S+)\\) \\(" FIGURE " points\\)",
       {with({"36"})},
       "(status[0],) + re.search(r'whole cloud diverged \\(slope (\\S+),"
       " intercept (\\S+)\\)', err[0]).groups()"
       " + (out[0]['count']['used'],)"},
      // A study's warnings, each from the run the README names.
      {kReadme,
       "a fit diverged in " FIGURE " of the " FIGURE
       " runs, the first of seed " FIGURE " \\(--runs=60 --seed=1 36\\)",
       {{"--runs=60", "--seed=1", "36"}},
       "tuple(int(g) for g in re.search(r'diverged in (\\d+) of the (\\d+) "
       "runs, the first of seed (\\d+)', err[0]).groups())"},
      {kReadme,
       "a fit stopped at its limit of passes in " FIGURE " of the " FIGURE
       " runs, the first of seed " FIGURE ",.*?a fit stopped short of the "
       "least-squares line in " FIGURE " of the " FIGURE
       " runs, the first of seed " FIGURE
       " \\(these two --runs=4 --seed=5 --method=momentum --max-passes=120 "
       "36\\)",
       {{"--runs=4", "--seed=5", "--method=momentum", "--max-passes=120",
         "36"}},
       "tuple(int(g) for g in re.search(r'limit of passes in (\\d+) of the "
       "(\\d+) runs, the first of seed (\\d+)\\n.*line in (\\d+) of the (\\d+)"
       " runs, the first of seed (\\d+)', err[0]).groups())"},
      {kReadme,
       "a fit has no determined line in " FIGURE " of the " FIGURE
       " runs, the first of seed " FIGURE " \\(--runs=4 --seed=11 3\\)",
       {{"--runs=4", "--seed=11", "3"}},
       "tuple(int(g) for g in re.search(r'no determined line in (\\d+) of the"
       " (\\d+) runs, the first of seed (\\d+)', err[0]).groups())"},
      // The summary's layout and the first comparison of the one the
      // manual page shows.
      {kReadme,
       "\\| schema \\| \"(summary-[0-9]+)\", the version of this layout",
       {{"--runs=2", "--seed=1", "--summary", "33"}},
       "out[0]['schema']"},
      {kManPage,
       "\\{\"schema\": \"(summary-[0-9]+)\", \"version\": "
       "\"@PROJECT_VERSION@\", "
       "\"runs\": " FIGURE ", \"seeds\": \\{\"first\": " FIGURE
       ", \"last\": " FIGURE "\\}.*?\"group_below_pair\": " FIGURE "\\}",
       {{"--runs=1000", "--seed=1", "--summary", "33"}},
       "(out[0]['schema'], out[0]['runs'], out[0]['seeds']['first'],"
       " out[0]['seeds']['last'],"
       " out[0]['comparisons'][0]['group_below_pair'])"},
      // The exact lines the plot labels, from the runs that the documents
      // name; the labels' words are the plot's tests'.
      {kReadme,
       "\\(pair 1-2 at the pass limit; exact least squares: a = " FIGURE
       ", b = " FIGURE "\\)",
       {with({"--seed=12", "--max-passes=800", "33"})},
       "tuple(out[0]['fits']['1-2']['least_squares'][k]"
       " for k in ('slope', 'intercept')"
       " if out[0]['fits']['1-2']['stop'] == 'max_passes')"},
      {kPlotPage,
       "pair 1-2 at the pass limit; exact least squares: a = " FIGURE
       ", b = " FIGURE " group G0 diverged; exact least squares: a = " FIGURE
       ", b = " FIGURE,
       {with({"--seed=12", "--max-passes=800", "33"}),
        with({"--seed=12", "90"})},
       "tuple(f['least_squares'][k] for f, stop in"
       " ((out[0]['fits']['1-2'], 'max_passes'),"
       " (out[1]['fits']['G0'], 'not_finite'))"
       " for k in ('slope', 'intercept') if f['stop'] == stop)"},
  };
  for (const Figure &f : figures) {
    const std::vector<std::string> quoted =
        figures_in(plain_text(slurp(f.document)), f.sentence);
    ASSERT_FALSE(quoted.empty())
        << f.document << " no longer says: " << f.sentence;
    const std::vector<std::string> computed = figures_of_runs(f);
    ASSERT_EQ(quoted.size(), computed.size()) << f.sentence;
    for (std::size_t k = 0; k < quoted.size(); k++) {
      EXPECT_TRUE(same_figure(quoted[k], computed[k]))
          << f.document << ": \"" << quoted[k] << "\" where the run gives "
          << computed[k] << ", in: " << f.sentence;
    }
  }
}

// The ranges the README's table and the manual page give the options and
// the count, held to the program at their edges: the least and the most
// are taken, one below and one past refused as a usage error. The words
// after the value make a run that is over at once, even at the most.
TEST(figures, the_ranges_of_the_options_are_where_the_program_refuses) {
  Options full;  // a study of any size ends at its first line
  full.out_path = "/dev/full";
  Options small;  // a count of any size ends at its first allocation
  small.shell_prefix = "ulimit -v 100000; ";
  const struct {
    const char *document;
    std::string sentence;  // the least and the most
    std::string option;    // the value follows it
    std::vector<std::string> words;
    Options options;
  } ranges[] = {
      {kReadme,
       "--seed=N \\| seed the generator with N \\(" FIGURE " to " FIGURE "\\)",
       "--seed=",
       {"--no-files", "3"},
       {}},
      {kManPage,
       "--seed=N Seed the generator with N \\(a whole number "
       "from " FIGURE " to " FIGURE "\\)",
       "--seed=",
       {"--no-files", "3"},
       {}},
      {kReadme,
       "on N threads \\(" FIGURE " to " FIGURE "\\)",
       "--jobs=",
       {"--no-files", "3"},
       {}},
      {kManPage,
       "on N threads \\(" FIGURE " to " FIGURE "\\)",
       "--jobs=",
       {"--no-files", "3"},
       {}},
      {kReadme,
       "stop a descent after K passes at most \\(" FIGURE " to " FIGURE "\\)",
       "--max-passes=",
       {"--no-files", "3"},
       {}},
      {kManPage,
       "K is a whole number from " FIGURE " to " FIGURE "\\.",
       "--max-passes=",
       {"--no-files", "3"},
       {}},
      {kReadme,
       "a study: K runs \\(" FIGURE " to " FIGURE "\\)",
       "--runs=",
       {"3"},
       full},
      {kManPage,
       "K runs \\(" FIGURE " to " FIGURE "\\) of the same count",
       "--runs=",
       {"3"},
       full},
      {kReadme,
       "\\(" FIGURE " to " FIGURE " are accepted\\)",
       "",
       {"--no-files", "--jobs=1"},
       small},
      {kManPage,
       "Counts from " FIGURE " to " FIGURE " are accepted",
       "",
       {"--no-files", "--jobs=1"},
       small},
  };
  for (const auto &r : ranges) {
    const std::vector<std::string> edges =
        figures_in(plain_text(slurp(r.document)), r.sentence);
    ASSERT_EQ(2U, edges.size())
        << r.document << " no longer says: " << r.sentence;
    const unsigned long long least = std::stoull(edges[0]);
    const unsigned long long most = std::stoull(edges[1]);
    const struct {
      std::string value;
      bool taken;
    } values[] = {
        {std::to_string(least), true},
        {least == 0 ? "-1" : std::to_string(least - 1), false},
        {std::to_string(most), true},
        {std::to_string(most + 1), false},
    };
    for (const auto &v : values) {
#ifdef REGRESSION_SANITIZED
      // The sanitizers' runtime reserves more than the limit of the count.
      if (!r.options.shell_prefix.empty()) continue;
#endif
      std::vector<std::string> words = {r.option + v.value};
      words.insert(words.end(), r.words.begin(), r.words.end());
      Sandbox box("range");
      const Outcome o = box.run(REGRESSION_BINARY, words, r.options);
      const std::string what = r.document + (": " + words[0]);
      if (v.taken) {
        EXPECT_NE(2, o.status) << what << ": " << o.err;
        EXPECT_EQ(std::string::npos, o.err.find("Try 'regression --help'"))
            << what << ": " << o.err;
      } else {
        EXPECT_EQ(2, o.status) << what;
        EXPECT_NE(std::string::npos, o.err.find(edges[1])) << what << o.err;
      }
    }
  }
}

// The report the README shows is the one of the run it names, every byte.
TEST(figures, the_readme_s_report_is_the_run_s) {
  const std::string readme = slurp(kReadme);
  const std::regex named(
      "here a run of the default cloud,\\s+`regression ([^`]*)`:\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(readme, m, named));
  std::string shown;
  std::size_t at = m.position(0) + m.length(0);
  for (std::size_t end;
       readme.compare(at, 1, "\n") == 0 || readme.compare(at, 4, "    ") == 0;
       at = end + 1) {
    end = readme.find('\n', at);
    shown += readme.compare(at, 1, "\n") == 0
                 ? "\n"
                 : readme.substr(at + 4, end - at - 4) + "\n";
  }
  while (shown.starts_with("\n")) shown.erase(0, 1);
  while (shown.ends_with("\n\n")) shown.pop_back();
  std::vector<std::string> words = {"--no-files"};
  std::istringstream named_words(m.str(1));
  for (std::string w; named_words >> w;) words.push_back(w);
  Sandbox box("report");
  const Outcome r = box.run(REGRESSION_BINARY, words);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(r.out, shown);
}

// The plot's limits as its manual page gives them: the address space it
// needs, as the plot says it in its refusal, and the least file-size
// limit it takes, held at the edge (the shell counts blocks of 512 bytes).
TEST(figures, the_plot_s_limits_are_those_it_keeps) {
  const std::vector<std::string> limits = figures_in(
      plain_text(slurp(kPlotPage)),
      "it says so too where the address space left \\(" FIGURE
      " kB\\) would not let it finish, and where the file-size limit leaves "
      "less than " FIGURE " bytes");
  ASSERT_EQ(2U, limits.size());
  Sandbox box("plot_limits");
  ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"33"}).status);
  const auto plot_under = [&box](const std::string &limit) {
    Options options;
    options.shell_prefix = "ulimit " + limit + "; ";
    return box.run(PLOT_BINARY, {"-o", "../limited.png", ".."}, options);
  };
  const long least = std::stol(limits[1]);
  const Outcome taken = plot_under("-f " + std::to_string(least / 512));
  EXPECT_EQ(std::string::npos, taken.err.find("too small a file-size limit"))
      << taken.err;
  const Outcome refused = plot_under("-f " + std::to_string(least / 512 - 1));
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(0U, refused.err.find("regression-plot: too small a file-size "
                                 "limit: " +
                                 std::to_string(least - 512) + " bytes"))
      << refused.err;
#ifndef REGRESSION_SANITIZED
  // The least limits under which the plot starts and finds itself short.
  const std::regex needs("the plot needs ([0-9]+) kB\n");
  std::smatch m;
  bool said = false;
  for (long kb = 6000; kb <= 20000 && !said; kb += 1000) {
    const Outcome r = plot_under("-v " + std::to_string(kb));
    said = std::regex_search(r.err, m, needs);
  }
  ASSERT_TRUE(said) << "the plot never said what it needs";
  EXPECT_EQ(limits[0], m.str(1));
#endif
}

}  // namespace
