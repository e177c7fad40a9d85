// The command line as a user types it: help and version, options that
// choose the seed, the files' directory and a description of the run, usage
// errors that touch nothing, and the warnings about loosely read words.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "sandbox.h"

namespace {

const char kTry[] = "Try 'regression --help' for more information.\n";

// Every file directly under a directory, by name, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path &dir) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[entry.path().filename().string()] = slurp(entry.path());
    }
  }
  return files;
}

std::string joined(const std::vector<std::string> &words) {
  std::string out;
  for (const auto &w : words)
    out += (out.empty() ? "" : " ") + label(w.c_str());
  return out;
}

// A sandbox holding the ten files of an earlier run, which a command that
// must touch nothing leaves as they are.
class AfterARun : public testing::Test {
 protected:
  AfterARun() : box_("after_a_run") {
    EXPECT_EQ(0, box_.run(REGRESSION_BINARY, {"9"}).status);
    EXPECT_EQ(10, box_.file_count());
    before_ = snapshot(box_.root());
  }
  void expect_untouched(const std::string &what) {
    EXPECT_EQ(before_, snapshot(box_.root())) << what;
  }

  Sandbox box_;
  std::map<std::string, std::string> before_;
};

TEST_F(AfterARun, help_and_version_print_and_touch_nothing) {
  const std::string version = "regression " REGRESSION_VERSION "\n";
  const struct {
    std::vector<std::string> words;
    bool help;
  } cases[] = {
      {{"--help"}, true}, {{"-h"}, true},         {{"33", "--help"}, true},
      {{"--he"}, true},   {{"--version"}, false}, {{"-v", "--version"}, false},
  };
  for (const auto &c : cases) {
    const Outcome r = box_.run(REGRESSION_BINARY, c.words);
    const std::string what = joined(c.words);
    EXPECT_EQ(0, r.status) << what;
    EXPECT_EQ("", r.err) << what;
    if (c.help) {
      EXPECT_EQ(0u, r.out.rfind("Usage: regression [OPTION]... [COUNT]\n", 0))
          << r.out;
      for (const char *text :
           {"-s, --seed=N", "-o, --output-dir=DIR", "-v, --verbose",
            "--learning-rate=R", "--tolerance=T", "--max-passes=K",
            "-h, --help", "--version", "lowered to a multiple of 3",
            "parent directory of the working directory",
            "Exit status:", "  3  the run completed but a fit diverged"}) {
        EXPECT_NE(std::string::npos, r.out.find(text)) << text;
      }
      // The files' paragraph, whose names come from the set's table.
      EXPECT_NE(std::string::npos,
                r.out.find("DIR: points_X.vec and points_Y.vec hold the cloud, "
                           "droite_nuage_complet_A.vec\nto "
                           "droite_nuage_1_2_B.vec the slope (A) and intercept "
                           "(B) fitted on the whole\ncloud and on each pair of "
                           "groups. Each is replaced on every run.\nWith "
                           "--groups, groupes.vec holds each point's group "
                           "too; a run without --groups\nremoves an earlier "
                           "groupes.vec with the rest of the set.\n\nExit "
                           "status:"))
          << r.out;
    } else {
      EXPECT_EQ(version, r.out) << what;
    }
    expect_untouched(what);
  }
}

// Each option's lines, from its short and long forms to the end of its
// description, with the descriptions in one column.
TEST(help, lists_each_option_with_its_description_in_one_column) {
  Sandbox box("help");
  const Outcome r = box.run(REGRESSION_BINARY, {"--help"});
  ASSERT_EQ(0, r.status);
  const std::size_t start = r.out.find("  -s, --seed");
  const std::string last = "version information and exit\n";
  const std::size_t end = r.out.find(last) + last.size();
  ASSERT_NE(std::string::npos, start) << r.out;
  EXPECT_EQ(
      "  -s, --seed=N          seed the generator with N (0 to 4294967295) "
      "instead\n"
      "                          of the clock second; 0 and 1 give the same "
      "run\n"
      "                          (the C library takes 0 for 1)\n"
      "  -o, --output-dir=DIR  write the files into DIR, which must exist,\n"
      "                          instead of the parent of the working "
      "directory\n"
      "  -j, --jobs=N          draw and write on N threads (1 to 1024) "
      "instead of\n"
      "                          one a processor; the results are the same "
      "for every N\n"
      "      --learning-rate=R descend with the learning rate R (above 0) "
      "instead of\n"
      "                          0.0015, or with auto at 1 over the largest "
      "eigenvalue\n"
      "                          of each fit's matrix, which never diverges\n"
      "      --tolerance=T     stop a descent once a step is no longer than "
      "T (0 or\n"
      "                          more; 0 needs --max-passes) instead of "
      "1e-5\n"
      "      --max-passes=K    stop a descent after K passes at most (1 or "
      "more)\n"
      "                          instead of 1000000000\n"
      "      --method=M        descend by M: fixed (the fixed step, the "
      "default),\n"
      "                          momentum (Polyak's heavy ball) or nesterov\n"
      "                          (Nesterov's accelerated gradient); these two "
      "take the\n"
      "                          rate and the momentum at auto and stop on the "
      "gradient\n"
      "      --momentum=B      give the momentum the weight B (0 or more, "
      "below 1)\n"
      "                          instead of auto, the best for each fit's "
      "matrix\n"
      "      --standardize     descend on abscissas centred on each fit's mean "
      "and\n"
      "                          scaled to unit spread, its line mapped back "
      "at the end\n"
      "      --gradient=G      form the gradient from the four sums in double "
      "(sums,\n"
      "                          the default of the fixed step) or from each "
      "fit's\n"
      "                          exact sums, with the iterates in "
      "double-double (exact)\n"
      "      --stop=S          stop a descent once a step is no longer than "
      "the\n"
      "                          tolerance (step, the fixed step's default) or "
      "once the\n"
      "                          gradient is no longer than the tolerance "
      "times the\n"
      "                          first (gradient; the tolerance is then each "
      "fit's own)\n"
      "      --json            print the results as one JSON object, every "
      "figure at\n"
      "                          full precision, instead of the report\n"
      "      --no-files        write none of the ten files and touch no "
      "directory\n"
      "                          for them (--curve's file is still written)\n"
      "      --groups          also write groupes.vec, the group (0, 1 or 2) "
      "that the\n"
      "                          shuffle put each point in, in cloud order\n"
      "      --curve=FILE      write each fit's slope, intercept and squared "
      "errors\n"
      "                          at passes 0 to 1000, then 100 a decade, and "
      "at the\n"
      "                          last, to FILE as CSV with a header line\n"
      "      --runs=K          make K runs (1 to 2147483647) of the seeds N, "
      "N+1,\n"
      "                          ..., printing each as a line of JSON, in "
      "seed\n"
      "                          order; write no file\n"
      "      --seeds=FILE      make one run of each seed in FILE (one a "
      "line,\n"
      "                          0 to 4294967295), as --runs does, in seed "
      "order\n"
      "      --summary         with --runs or --seeds, print one JSON "
      "summary of\n"
      "                          the runs' figures instead of their lines\n"
      "      --summarize       print the summary of the runs' lines in the "
      "FILEs\n"
      "                          (standard input without one, or for -), as "
      "--summary\n"
      "                          prints it; nothing is run\n"
      "      --wait=SECONDS    give up after SECONDS (a decimal number, 0 "
      "or more)\n"
      "                          when another run or a plot holds the "
      "directory,\n"
      "                          instead of waiting as long as it takes\n"
      "  -v, --verbose         say the seed, the point count and the files' "
      "directory\n"
      "                          on standard error before the report\n"
      "      --progress        where standard error is no terminal, write "
      "the progress\n"
      "                          as a plain line on it every ten seconds, for "
      "a log\n"
      "  -h, --help            display this help and exit\n"
      "      --version         output version information and exit\n",
      r.out.substr(start, end - start));
}

TEST_F(AfterARun, help_and_version_into_a_full_device_fail) {
  for (const char *word : {"--help", "--version"}) {
    Options options;
    options.out_path = "/dev/full";
    const Outcome r = box_.run(REGRESSION_BINARY, {word}, options);
    EXPECT_EQ(1, r.status) << word;
    EXPECT_EQ(
        "regression: cannot write to standard output: No space left on "
        "device\n",
        r.err)
        << word;
    expect_untouched(word);
  }
}

TEST_F(AfterARun, usage_errors_name_the_word_and_touch_nothing) {
  { std::ofstream(box_.root() / "plain") << "not a directory"; }
  before_ = snapshot(box_.root());
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"-x"}, "regression: invalid option -- \"x\""},
      {{"-vx", "9"}, "regression: invalid option -- \"x\""},
      {{"9", "--frobnicate"},
       "regression: unrecognized option \"--frobnicate\""},
      {{"--v"},
       "regression: option \"--v\" is ambiguous; possibilities: '--verbose' "
       "'--version'"},
      // Whether an option takes an argument, for each kind: a letter too,
      // or the long name alone, given in full or as a prefix.
      {{"--help=1"}, "regression: option '--help' doesn't allow an argument"},
      {{"--verb=yes"},
       "regression: option '--verbose' doesn't allow an argument"},
      {{"--json=1"}, "regression: option '--json' doesn't allow an argument"},
      {{"9", "--no-files="},
       "regression: option '--no-files' doesn't allow an argument"},
      {{"--version=2"},
       "regression: option '--version' doesn't allow an argument"},
      {{"--wait"}, "regression: option '--wait' requires an argument"},
      {{"-vj"}, "regression: option requires an argument -- 'j'"},
      {{"33", "--seed"}, "regression: option '--seed' requires an argument"},
      {{"-s"}, "regression: option requires an argument -- 's'"},
      {{"-o"}, "regression: option requires an argument -- 'o'"},
      {{"--seed=abc"},
       "regression: invalid seed \"abc\": expected a whole number from 0 to "
       "4294967295"},
      {{"--seed", "4294967296"},
       "regression: invalid seed \"4294967296\": expected a whole number from "
       "0 to 4294967295"},
      {{"-s", "-1", "9"},
       "regression: invalid seed \"-1\": expected a whole number from 0 to "
       "4294967295"},
      {{"--seed="},
       "regression: invalid seed \"\": expected a whole number from 0 to "
       "4294967295"},
      {{"-o", "../missing"},
       "regression: cannot write into \"../missing\": No such file or "
       "directory"},
      {{"9", "--output-dir=../plain"},
       "regression: cannot write into \"../plain\": Not a directory"},
      {{"-j", "0"},
       "regression: invalid number of jobs \"0\": expected a whole number "
       "from 1 to 1024"},
      {{"--jobs=-2", "9"},
       "regression: invalid number of jobs \"-2\": expected a whole number "
       "from 1 to 1024"},
      {{"-jx"},
       "regression: invalid number of jobs \"x\": expected a whole number "
       "from 1 to 1024"},
      {{"--jobs=1025"},
       "regression: invalid number of jobs \"1025\": expected a whole "
       "number from 1 to 1024"},
      {{"--jobs="},
       "regression: invalid number of jobs \"\": expected a whole number "
       "from 1 to 1024"},
      {{"33", "--max-passes"},
       "regression: option '--max-passes' requires an argument"},
      {{"--tolerance"},
       "regression: option '--tolerance' requires an argument"},
      // A tolerance of 0 whichever way it is written, and wherever the
      // limit would have stood.
      {{"--tolerance=0"},
       "regression: a tolerance of 0 needs --max-passes: the steps of a "
       "descent may never fall to exactly 0"},
      {{"--tolerance", "-0.0e3", "9"},
       "regression: a tolerance of 0 needs --max-passes: the steps of a "
       "descent may never fall to exactly 0"},
      // A study: its number of runs, what it needs and what it refuses.
      {{"--runs=0"},
       "regression: invalid number of runs \"0\": expected a whole number "
       "from 1 to 2147483647"},
      {{"--runs", "-3", "9"},
       "regression: invalid number of runs \"-3\": expected a whole number "
       "from 1 to 2147483647"},
      {{"--runs=many"},
       "regression: invalid number of runs \"many\": expected a whole "
       "number from 1 to 2147483647"},
      {{"--runs=2147483648"},
       "regression: invalid number of runs \"2147483648\": expected a whole "
       "number from 1 to 2147483647"},
      {{"--runs=99999999999999999999"},
       "regression: invalid number of runs \"99999999999999999999\": "
       "expected a whole number from 1 to 2147483647"},
      {{"--runs=12x"},
       "regression: invalid number of runs \"12x\": expected a whole number "
       "from 1 to 2147483647"},
      {{"--runs="},
       "regression: invalid number of runs \"\": expected a whole number "
       "from 1 to 2147483647"},
      {{"--summary", "9"}, "regression: --summary needs --runs or --seeds"},
      // The runs' seeds from a file, instead of a first seed and a count.
      {{"--seeds=s", "--runs=3"},
       "regression: --seeds gives the runs' seeds: --runs does not go with "
       "it"},
      {{"--seed=4", "--seeds=s"},
       "regression: --seeds gives the runs' seeds: --seed does not go with "
       "it"},
      {{"--seeds="},
       "regression: invalid seeds file \"\": expected the name of a file"},
      // The summary of lines takes every setting from the lines, and its
      // words are files: each option it cannot honour is named.
      {{"--summarize", "--seed=3", "a"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--seed does not go with it"},
      {{"--runs=3", "--summarize"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--runs does not go with it"},
      {{"--summarize", "--summary"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--summary does not go with it"},
      {{"--summarize", "--json", "-"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--json does not go with it"},
      {{"--summarize", "--groups"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--groups does not go with it"},
      {{"-o", "..", "--summarize"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--output-dir does not go with it"},
      {{"--summarize", "--curve=c.csv"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--curve does not go with it"},
      {{"--summarize", "--method=nesterov"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--method does not go with it"},
      {{"--summarize", "-j", "2"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--jobs does not go with it"},
      {{"--seeds=s", "--summarize"},
       "regression: --summarize reads the runs' settings from their lines: "
       "--seeds does not go with it"},
      {{"--runs=3", "-o", ".."},
       "regression: a study (--runs) writes no files: --output-dir does not "
       "go with it"},
      {{"--output-dir=..", "--no-files", "--runs=3"},
       "regression: a study (--runs) writes no files: --output-dir does not "
       "go with it"},
      {{"--summary=1"},
       "regression: option '--summary' doesn't allow an argument"},
      // --seed and --summary are each a prefix of another option: given in
      // full they are themselves, and shortened, neither.
      {{"--summ"},
       "regression: option \"--summ\" is ambiguous; possibilities: "
       "'--summary' '--summarize'"},
      {{"--see=5"},
       "regression: option \"--see=5\" is ambiguous; possibilities: "
       "'--seed' '--seeds'"},
      // The groups' file is a file, in either order.
      {{"--groups", "--no-files"},
       "regression: --groups writes a file, and --no-files writes none"},
      {{"--no-files", "9", "--groups"},
       "regression: --groups writes a file, and --no-files writes none"},
      {{"--runs=3", "--groups"},
       "regression: a study (--runs) writes no files: --groups does not go "
       "with it"},
      // The curve is a file of its own, which no study writes, and which
      // standard output, holding the report, is not.
      {{"--runs=3", "--curve=../curve.csv"},
       "regression: a study (--runs) writes no files: --curve does not go "
       "with it"},
      {{"--curve=c.csv", "--no-files", "9", "--runs=2", "--summary"},
       "regression: a study (--runs) writes no files: --curve does not go "
       "with it"},
      {{"--curve=-"},
       "regression: invalid curve file \"-\": expected the name of a file "
       "(./- for one named -)"},
      {{"--curve="},
       "regression: invalid curve file \"\": expected the name of a file "
       "(./- for one named -)"},
      // Words that hold what would split a message or reach the terminal
      // raw are quoted.
      {{"--fr\nob"}, "regression: unrecognized option \"--fr\\nob\""},
      {{"--v\x9b"}, "regression: unrecognized option \"--v\\x9b\""},
      {{"-\x1b"}, "regression: invalid option -- \"\\x1b\""},
      {{"-v\n"}, "regression: invalid option -- \"\\n\""},
      {{"--seed=1\r2"},
       "regression: invalid seed \"1\\r2\": expected a whole number from 0 "
       "to 4294967295"},
      {{"-o", "../mis\tsing\xff"},
       "regression: cannot write into \"../mis\\tsing\\xff\": No such file "
       "or directory"},
  };
  for (const auto &c : cases) {
    const Outcome r = box_.run(REGRESSION_BINARY, c.words);
    const std::string what = joined(c.words);
    EXPECT_EQ(2, r.status) << what;
    EXPECT_EQ("", r.out) << what;
    EXPECT_EQ(c.message + "\n" + kTry, r.err) << what;
    expect_untouched(what);
  }
}

// The descent's settings take a number and nothing around it: no blank,
// no hexadecimal, infinite or NaN form, nothing that overflows, and no
// fraction for a number of passes.
TEST_F(AfterARun, descent_values_it_cannot_take_are_refused) {
  const struct {
    const char *option;
    std::string message;  // before the word
    std::string expected;
    std::vector<std::string> words;
  } options[] = {
      {"--learning-rate",
       "invalid learning rate",
       "a finite decimal number above 0, or \"auto\"",
       {"0", "-1", "-0", "1e-400", "nan", "inf", "", "1e999", "0.1x", " 0.1",
        "0.1 ", "auto ", "Auto", "0x1p-9", "1,5", "e5", "."}},
      {"--tolerance",
       "invalid tolerance",
       "a finite decimal number of at least 0",
       {"-1", "-1e-9", "nan", "-inf", "", "1e999", "1e-5x", " 1e-5", "auto",
        "0x1p-9", "1e", "1.2.3", "--1"}},
      {"--max-passes",
       "invalid number of passes",
       "a whole number from 1 to 9223372036854775807",
       {"0", "-0", "-1", "1.5", "1e-1", "2.5e0", "", " 5", "5 ", "0x10", "5e",
        "9223372036854775808", "9.3e18", "99999999999999999999", "1e999"}},
      {"--method",
       "invalid method",
       "fixed, momentum or nesterov",
       {"", "Fixed", "heavy-ball", "nesterov ", "momentu", "auto"}},
      {"--momentum",
       "invalid momentum",
       "a finite decimal number of at least 0 and below 1, or \"auto\"",
       {"1", "1.0", "-0.1", "2", "nan", "inf", "", "0.5x", " 0.5", "AUTO",
        "0x1p-1", "-1e-300"}},
      {"--gradient",
       "invalid gradient",
       "sums or exact",
       {"", "Exact", "double", "exact "}},
      {"--stop",
       "invalid stop",
       "step or gradient",
       {"", "grad", "Step", "passes"}},
  };
  for (const auto &o : options) {
    for (const std::string &word : o.words) {
      const std::vector<std::string> words = {std::string(o.option) + "=" +
                                              word};
      const Outcome r = box_.run(REGRESSION_BINARY, words);
      const std::string what = joined(words);
      EXPECT_EQ(2, r.status) << what;
      EXPECT_EQ("", r.out) << what;
      EXPECT_EQ("regression: " + o.message + " \"" + word + "\": expected " +
                    o.expected + "\n" + kTry,
                r.err)
          << what;
      expect_untouched(what);
    }
  }
}

// Every option that takes a number reads it the same way: a number
// written otherwise, with a sign, an exponent or zeros that change nothing,
// gives the same run, byte for byte, as its plainest form.
TEST(numbers, one_number_written_two_ways_gives_the_same_run) {
  const struct {
    std::vector<std::string> plain, other;
  } cases[] = {
      {{"--seed=1700000000", "33"}, {"--seed=1.7e9", "33"}},
      {{"--seed=0", "33"}, {"--seed=-0", "33"}},
      {{"--seed=25", "33"}, {"--seed=+2.50e1", "33"}},
      {{"--max-passes=1000", "33"}, {"--max-passes=1e3", "33"}},
      {{"--max-passes=25", "33"}, {"--max-passes=250e-1", "33"}},
      {{"--max-passes=9223372036854775807", "33"},
       {"--max-passes=9.223372036854775807e18", "33"}},
      {{"--runs=2", "--seed=3", "33"}, {"--runs=2.0", "--seed=3", "33"}},
      {{"--jobs=2", "33"}, {"--jobs=0.2E1", "33"}},
      {{"--learning-rate=0.001", "33"}, {"--learning-rate=+1E-3", "33"}},
      {{"--tolerance=0.01", "33"}, {"--tolerance=.1e-1", "33"}},
      {{"--tolerance=0", "--max-passes=50", "33"},
       {"--tolerance=-1e-400", "--max-passes=50", "33"}},
      {{"--tolerance=0", "--max-passes=50", "33"},
       {"--tolerance=1e-400", "--max-passes=50", "33"}},
      {{"--method=momentum", "--momentum=0.5", "33"},
       {"--method=momentum", "--momentum=5e-1", "33"}},
      {{"--wait=1000", "33"}, {"--wait=1e3", "33"}},
      {{"--wait=25", "33"}, {"--wait=2.5e1", "33"}},
      {{"33"}, {"--wait=1e999", "33"}},
  };
  for (const auto &c : cases) {
    Sandbox plain("plain"), other("other");
    const Outcome expected = plain.run(REGRESSION_BINARY, c.plain, at_clock(5));
    const Outcome r = other.run(REGRESSION_BINARY, c.other, at_clock(5));
    const std::string what = joined(c.other);
    EXPECT_NE(2, expected.status) << joined(c.plain) << expected.err;
    EXPECT_EQ(expected.status, r.status) << what;
    EXPECT_EQ(expected.out, r.out) << what;
    EXPECT_EQ(expected.err, r.err) << what;
    EXPECT_NE("", r.out) << what;
    for (const char *name : kFiles) {
      EXPECT_EQ(plain.file(name), other.file(name)) << what << " " << name;
    }
  }
}

TEST_F(AfterARun, a_negative_count_stays_a_count) {
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"-5"}, {"-v", "-12"}, {"--", "-3"}}) {
    const Outcome r = box_.run(REGRESSION_BINARY, words);
    EXPECT_EQ(2, r.status) << joined(words);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0u, r.err.rfind("regression: invalid point count \"-", 0))
        << r.err;
    expect_untouched(joined(words));
  }
}

TEST(options, a_long_option_may_be_shortened_to_a_prefix_of_it_alone) {
  // {shortened, in full}: the same run, byte for byte.
  const std::vector<std::string> cases[][2] = {
      {{"--ru=2", "--summary", "--seed=4", "33"},
       {"--runs=2", "--summary", "--seed=4", "33"}},
      {{"--learning=auto", "--max=300", "--js", "--no-f", "--seed", "7", "90"},
       {"--learning-rate=auto", "--max-passes=300", "--json", "--no-files",
        "--seed", "7", "90"}},
      {{"--tol=1e-3", "--grou", "--seed=5", "33"},
       {"--tolerance=1e-3", "--groups", "--seed=5", "33"}},
  };
  for (const auto &[shortened, full] : cases) {
    Sandbox a("shortened"), b("in_full");
    const Outcome r = a.run(REGRESSION_BINARY, shortened);
    const Outcome f = b.run(REGRESSION_BINARY, full);
    EXPECT_EQ(f.status, r.status) << joined(shortened);
    EXPECT_EQ(f.out, r.out) << joined(shortened);
    EXPECT_EQ(f.err, r.err) << joined(shortened);
    EXPECT_NE("", r.out) << joined(shortened);
  }
  // A prefix of two options is neither.
  Sandbox box("ambiguous");
  const Outcome r = box.run(REGRESSION_BINARY, {"--s=5"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(0u, r.err.rfind("regression: option \"--s=5\" is ambiguous", 0))
      << r.err;
}

TEST(seed, a_given_seed_replays_the_run_of_that_clock_second) {
  const struct {
    std::vector<std::string> count;
    long second;
  } cases[] = {{{}, 1700000000},
               {{"33"}, 1700000000},
               {{"33"}, 42},
               {{"12"}, 4294967295},
               {{"12"}, 0}};
  for (const auto &c : cases) {
    Sandbox clock("clock");
    const Outcome expected =
        clock.run(REGRESSION_BINARY, c.count, at_clock(c.second));
    ASSERT_EQ(0, expected.status);
    const std::string seed = std::to_string(c.second);
    for (const std::vector<std::string> &form :
         {std::vector<std::string>{"--seed=" + seed},
          {"--seed", seed},
          {"-s", seed},
          {"-s" + seed}}) {
      std::vector<std::string> words = form;
      words.insert(words.begin(), c.count.begin(), c.count.end());
      Sandbox seeded("seeded");
      // Another clock second: the seed alone decides.
      const Outcome r = seeded.run(REGRESSION_BINARY, words, at_clock(7));
      const std::string what = joined(words);
      EXPECT_EQ(0, r.status) << what;
      EXPECT_EQ("", r.err) << what;
      EXPECT_EQ(expected.out, r.out) << what;
      for (const char *name : kFiles) {
        EXPECT_EQ(clock.file(name), seeded.file(name)) << what << " " << name;
      }
    }
  }
}

TEST(seed, zero_and_one_give_the_same_run) {
  Sandbox zero("zero"), one("one");
  const Outcome a = zero.run(REGRESSION_BINARY, {"--seed=0", "33"});
  const Outcome b = one.run(REGRESSION_BINARY, {"--seed=1", "33"});
  EXPECT_EQ(0, a.status);
  EXPECT_EQ(b.out, a.out);
  for (const char *name : kFiles) {
    EXPECT_EQ(one.file(name), zero.file(name)) << name;
  }
}

TEST(descent, a_slow_fit_at_auto_takes_tens_of_thousands_of_passes) {
  // The figure the manual page and the README give beside the built-in
  // limit of passes, which it stays far below.
  Sandbox box("slow_fit");
  const Outcome r = box.run(
      REGRESSION_BINARY,
      {"--json", "--no-files", "--learning-rate=auto", "--seed=11", "666"});
  ASSERT_EQ(0, r.status) << r.err;
  const std::regex g1("\"G1\": \\{[^}]*\"passes\": ([0-9]+),");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, g1)) << r.out;
  EXPECT_EQ("60171", m.str(1));
}

TEST(descent, the_default_settings_given_in_full_change_no_byte) {
  for (const std::vector<std::string> &count :
       {std::vector<std::string>{}, {"33"}, {"36"}}) {
    Sandbox plain("plain");
    const Outcome expected = plain.run(REGRESSION_BINARY, count);
    for (const std::vector<std::string> &settings :
         {std::vector<std::string>{"--learning-rate=0.0015",
                                   "--tolerance=1e-5"},
          {"--learning-rate", "15e-4", "--tolerance", "0.00001",
           "--max-passes=1000000000"},
          {"--method=fixed", "--gradient=sums", "--stop=step",
           "--momentum=auto"}}) {
      std::vector<std::string> words = settings;
      words.insert(words.end(), count.begin(), count.end());
      Sandbox given("given");
      const Outcome r = given.run(REGRESSION_BINARY, words);
      const std::string what = joined(words);
      EXPECT_EQ(expected.status, r.status) << what;
      EXPECT_EQ(expected.out, r.out) << what;
      EXPECT_EQ(expected.err, r.err) << what;
      for (const char *name : kFiles) {
        EXPECT_EQ(plain.file(name), given.file(name)) << what << " " << name;
      }
    }
  }
}

TEST(descent, each_setting_changes_the_fits_as_asked) {
  const struct {
    std::vector<std::string> words;
    int status;  // 3 where a fit diverged
    // The default cloud's whole-cloud line, worked out apart from the
    // program by the same passes in Python's doubles.
    std::string whole;
  } cases[] = {
      {{"--max-passes=1"}, 0, "0.417200; 1.730000 148.285743"},
      {{"--tolerance=1e-2"}, 0, "0.888247; 1.217213 8.343073"},
      {{"--learning-rate", "auto"}, 0, "1.009132; 0.459193 3.338635"},
      {{"--learning-rate=0.001"}, 0, "1.009110; 0.459330 3.338638"},
      // The exact fixed point of the descent: the least-squares line.
      {{"--tolerance=0", "--max-passes=1000000"},
       0,
       "1.009293; 0.458182 3.338626"},
      {{"--max-passes=1000000", "--tolerance=0"},
       0,
       "1.009293; 0.458182 3.338626"},
      // From 36 points the default rate diverges, and auto does not; the
      // last rate given holds.
      {{"36"}, 3, ""},
      {{"36", "--learning-rate=auto"}, 0, ""},
      {{"--learning-rate=0.001", "36"}, 0, ""},
      {{"--learning-rate=auto", "--learning-rate=0.0015", "36"}, 3, ""},
      {{"--learning-rate=0.0015", "--learning-rate=auto", "36"}, 0, ""},
      // The fits on threads of their own.
      {{"--learning-rate=auto", "65538", "--jobs=4"}, 0, ""},
  };
  for (const auto &c : cases) {
    Sandbox box("descent");
    const Outcome r = box.run(REGRESSION_BINARY, c.words);
    const std::string what = joined(c.words);
    EXPECT_EQ(c.status, r.status) << what;
    EXPECT_EQ(c.status == 3, r.err.find("diverged") != std::string::npos)
        << what << ": " << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_EQ(19u, lines.size()) << what;
    if (!c.whole.empty()) {
      const std::regex figures(
          "Gradient nuage complet: (.*)       Erreur quadratique: (.*)");
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[1], m, figures)) << lines[1];
      EXPECT_EQ(c.whole, m.str(1) + " " + m.str(2)) << what;
    }
  }
}

TEST(verbose, says_enough_to_replay_the_run) {
  const struct {
    std::vector<std::string> words;
    std::string points;  // as said: after lowering
  } cases[] = {{{"-v"}, "30"},
               {{"33", "--verbose"}, "33"},
               {{"34", "-v"}, "33"},
               {{"-v", "0"}, "0"}};
  for (const auto &[words, points] : cases) {
    Sandbox first("first");
    const Outcome r = first.run(REGRESSION_BINARY, words, at_clock(123456));
    ASSERT_EQ(0, r.status);
    const std::regex said(
        "regression: seed ([0-9]+), (generated|the default cloud of) ([0-9]+) "
        "points, files in \"(.*)\"\n");
    std::smatch m;
    // The empty cloud's fits are then named as undetermined.
    const std::string first_line = r.err.substr(0, r.err.find('\n') + 1);
    ASSERT_TRUE(std::regex_match(first_line, m, said)) << r.err;
    EXPECT_EQ("123456", m.str(1));
    EXPECT_EQ(points, m.str(3)) << joined(words);
    EXPECT_EQ(fs::canonical(first.root()).string(), m.str(4));

    std::vector<std::string> again = {"--seed=" + m.str(1)};
    if (m.str(2) == "generated") again.push_back(m.str(3));
    Sandbox second("second");
    const Outcome replay = second.run(REGRESSION_BINARY, again);
    EXPECT_EQ(r.out, replay.out) << joined(words);
    for (const char *name : kFiles) {
      EXPECT_EQ(first.file(name), second.file(name)) << joined(words);
    }
  }
}

TEST(verbose, says_no_files_for_a_run_that_writes_none) {
  Sandbox box("verbose_no_files");
  const Outcome r =
      box.run(REGRESSION_BINARY, {"-v", "--no-files", "33"}, at_clock(8));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("regression: seed 8, generated 33 points, no files\n", r.err);
  EXPECT_EQ(0, box.file_count());
}

TEST(output_dir, writes_the_files_there_and_nowhere_else) {
  Sandbox clean("clean");
  ASSERT_EQ(0, clean.run(REGRESSION_BINARY, {"33"}).status);
  for (const std::string dir : {"../out", "../out/", "ABSOLUTE"}) {
    Sandbox box("output_dir");
    fs::create_directory(box.root() / "out");
    const std::string given =
        dir == "ABSOLUTE" ? (box.root() / "out").string() : dir;
    const Outcome r =
        box.run(REGRESSION_BINARY, {"-o", given, "33", "--verbose"});
    EXPECT_EQ(0, r.status) << given;
    EXPECT_NE(std::string::npos,
              r.err.find("files in \"" +
                         fs::canonical(box.root() / "out").string() + "\""))
        << r.err;
    EXPECT_EQ(0, box.file_count()) << given;
    for (const char *name : kFiles) {
      EXPECT_EQ(clean.file(name), slurp(box.root() / "out" / name))
          << given << " " << name;
    }
  }
}

TEST(output_dir, messages_name_the_files_within_it) {
  const struct {
    std::string dir, shown, leaf;  // the leaf as the description shows it
  } cases[] = {{"../out", "../out", "out"},
               {"../out/", "../out", "out"},
               {"../o\nut\t", "../o\\nut\\t", "o\\nut\\t"}};
  for (const auto &c : cases) {
    Sandbox box("output_dir_failure");
    fs::create_directories(box.run_dir() / c.dir / "points_Y.vec");
    const Outcome r =
        box.run(REGRESSION_BINARY, {"--output-dir=" + c.dir, "-v"});
    EXPECT_EQ(1, r.status);
    // One line each, whatever the directory's name holds.
    const auto lines = lines_of(r.err);
    ASSERT_EQ(2u, lines.size()) << r.err;
    const std::string where = "files in \"" +
                              fs::canonical(box.root()).string() + "/" +
                              c.leaf + "\"";
    EXPECT_EQ(where, lines[0].substr(lines[0].find("files in "))) << r.err;
    EXPECT_EQ("regression: cannot write \"" + c.shown +
                  "/points_Y.vec\": Is a directory",
              lines[1]);
  }
}

TEST(count_word, warns_how_a_loose_word_was_read) {
  const struct {
    std::vector<std::string> words;
    std::string warnings;
    std::size_t points;
  } cases[] = {
      {{"30"}, "", 30},
      {{"+9"}, "", 9},
      {{"12abc"}, "read the point count \"12abc\" as 12\n", 12},
      {{"abc"}, "read the point count \"abc\" as 0\n", 0},
      {{"1e3"}, "read the point count \"1e3\" as 1\n", 0},
      {{""}, "read the point count \"\" as 0\n", 0},
      {{" 7"}, "read the point count \" 7\" as 7\n", 6},
      {{"30", "60"}, "ignoring \"60\"\n", 30},
      {{"4x", "60", "-v"},
       "read the point count \"4x\" as 4\n"
       "ignoring \"60\"\n",
       3},
      {{"--", "-v", "--seed"},
       "read the point count \"-v\" as 0\n"
       "ignoring \"--seed\"\n",
       0},
      {{"6\n\x1b[2J", "a\\b\nc"},
       "read the point count \"6\\n\\x1b[2J\" as 6\n"
       "ignoring \"a\\\\b\\nc\"\n",
       6},
  };
  for (const auto &c : cases) {
    Sandbox box("count_word");
    const Outcome r = box.run(REGRESSION_BINARY, c.words);
    std::string expected;
    for (const auto &line : lines_of(c.warnings)) {
      expected += "regression: warning: " + line + "\n";
    }
    const std::string what = joined(c.words);
    EXPECT_EQ(0, r.status) << what;
    // "-v" before "--" asks for the description of the run as well, and
    // the fits of the smallest clouds are named as undetermined.
    std::string err;
    for (const auto &line : lines_of(r.err)) {
      if (line.find("regression: seed") == std::string::npos &&
          line.find("distinct abscissas") == std::string::npos) {
        err += line + "\n";
      }
    }
    EXPECT_EQ(expected, err) << what;
    EXPECT_EQ(19u, lines_of(r.out).size()) << what;
    EXPECT_EQ(6 + 8 * c.points, box.file("points_X.vec").size()) << what;
  }
}

}  // namespace
