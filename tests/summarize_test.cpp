// The summary of a study from its lines (--summarize) and the runs of the
// seeds a file lists (--seeds): the same bytes as one --runs=K --summary,
// the lines shuffled, split over files and read from standard input; every
// line it cannot take refused in one line that names its file and line;
// seeds in several ranges named, and the missing ones counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

// Each test starts the regression program in a sandbox and compares its standard output, standard
// error and exit status with fixed text or with a second run that must come out the same. The
// helpers build the inputs: one joins argument lists, others write files, turn lines into text and
// feed a file to standard input. Studies are run first, and their lines are then reordered, split,
// spoiled or merged before they go back in through --summarize. The --seeds tests compare a file
// of seeds with the same runs asked for by --seed and --runs. Many checks are byte for byte, so a
// change to a message's wording or to the layout of the output must be made here too.
constexpr char kPython[] = "/usr/bin/python3";
// SUPPORT_DIR has to be a string literal, since the two are joined at compile time.
constexpr char kSummaryChecker[] = SUPPORT_DIR "/check_summary.py";

// Takes `a` by value, so the caller's list stays as it was and can be joined again; the words of
// `b` come last.
std::vector<std::string> joined(std::vector<std::string> a,
                                const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

fs::path write(const Sandbox &box, const std::string &name,
               const std::string &text) {
  // A name used twice in one box is overwritten, since opening the stream truncates the file.
  fs::path path = box.root() / name;
  // The stream is a temporary, closed at the end of this statement, so all bytes are on disk
  // before a program is started on the path. Binary mode and the string's own length keep
  // newlines, NULs and bytes that are not UTF-8 as given.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Ends each line with a newline, the last one too, because --summarize refuses a last line without
// one. No lines give an empty text.
std::string text_of(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// Standard input from `path`, through the shell that starts the program.
Options from(const fs::path &path) {
  Options options;
  // An `exec` with a redirection and no command changes the shell's own standard input, which the
  // program started after it inherits. The single quotes let the path hold blanks, but not a
  // single quote.
  options.shell_prefix = "exec <'" + path.string() + "'; ";
  return options;
}

// The summary checker's word on `summary` beside the lines it summarises.
std::string checked(const Sandbox &box, const std::string &summary,
                    const std::string &lines) {
  // Both files go to fixed names in the box, so a second call there replaces them. Standard error
  // is joined to the output, so a comparison with "agree\n" also fails on any complaint and shows
  // its text.
  const Outcome check =
      box.run(kPython, {kSummaryChecker, write(box, "s.json", summary).string(),
                        write(box, "l.jsonl", lines).string()});
  return check.out + check.err;
}

TEST(summarize, gives_the_bytes_of_the_study_summary) {
  // Each entry is one command line. The first study has the seeds 4294967290 to 4294967295, which
  // are six, and then 0 to 18, which are nineteen: 25 runs that must still count as one unbroken
  // range.
  const std::vector<std::vector<std::string>> studies = {
      {"--runs=25", "--seed=4294967290", "33"},  // the seeds wrapping to 0
      {"--runs=8", "--seed=3", "36"},            // diverged: status 3
      {"--runs=3"},                              // the default cloud
      {"--runs=4", "3"},                         // no line determined
      {"--runs=1", "--seed=2", "12"},            // one run
      {"--runs=6", "--seed=9", "--method=momentum", "--standardize",
       "--momentum=0.5", "--stop=step", "300"},
      {"--runs=40", "--seed=2", "--learning-rate=auto", "--max-passes=400",
       "90"},
      // Some runs stopped short and some at their limit, the first of each
      // not the first run.
      {"--runs=6", "--seed=5", "--method=momentum", "--max-passes=120", "36"},
      // A count word that is not UTF-8, written back as the lines hold it.
      {"--runs=3", "--seed=4",
       "3\xff"
       "3"},
  };
  // A fixed seed makes a failure repeat on the next run. The generator lives outside the loop, so
  // its state carries over from one study's shuffle to the next.
  std::mt19937 shuffler(5);
  for (const auto &study : studies) {
    Sandbox box("summarize_bytes");
    const std::string what = study[0] + " " + study.back();
    const Outcome lines = box.run(REGRESSION_BINARY, study);
    // --summary goes after the count word, so options are taken on either side of it.
    const Outcome summary =
        box.run(REGRESSION_BINARY, joined(study, {"--summary"}));
    // Without this check two runs that both failed with empty output would compare as equal below.
    // The schema is the one for a single range, which the wrapping study has to give as well.
    ASSERT_EQ(0u, summary.out.rfind("{\n  \"schema\": \"summary-3\"", 0))
        << what;
    std::vector<std::string> shuffled = lines_of(lines.out);
    std::ranges::shuffle(shuffled, shuffler);
    // The shuffled lines in three files, the second also through standard
    // input among them.
    const std::size_t third = (shuffled.size() + 2) / 3;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < 3; i++) {
      // Clamped, because a start can pass the end: one line gives a third of 1, and the last part
      // would start at 2 in a list of size 1.
      const auto start = std::min(shuffled.size(), i * third);
      const auto end = std::min(shuffled.size(), start + third);
      // A part may be empty, as two of the three are for the study of one run; an empty file among
      // others must then be passed over without an error.
      parts.push_back(text_of({shuffled.begin() + static_cast<long>(start),
                               shuffled.begin() + static_cast<long>(end)}));
    }
    const std::string a = write(box, "a.jsonl", parts[0]).string();
    const std::string b = write(box, "b.jsonl", parts[1]).string();
    const std::string c = write(box, "c.jsonl", parts[2]).string();
    const fs::path all = write(box, "all.jsonl", text_of(shuffled));
    // The same lines reach the program in four ways. The files are named out of order, and "-"
    // puts standard input between two of them, so a result that hung on the order of reading would
    // differ.
    const struct {
      const char *how;
      std::vector<std::string> words;
      Options options;
    } readings[] = {
        {"one file", {"--summarize", all.string()}, {}},
        {"standard input alone", {"--summarize"}, from(all)},
        {"three files", {"--summarize", c, a, b}, {}},
        {"files and standard input", {"--summarize", a, "-", c}, from(b)},
    };
    for (const auto &reading : readings) {
      const Outcome r =
          box.run(REGRESSION_BINARY, reading.words, reading.options);
      EXPECT_EQ(summary.out, r.out) << what << ", " << reading.how;
      // The status is compared with the study's and not with 0, as a study with diverged runs ends
      // with 3 and its merged lines must do the same.
      EXPECT_EQ(summary.status, r.status) << what << ", " << reading.how;
      // The study's warnings too, each with its first seed; not the
      // command line's own, which the lines' reader has no count word for.
      EXPECT_EQ(std::regex_replace(summary.err,
                                   std::regex("regression: warning: read the "
                                              "point count [^\n]*\n"),
                                   ""),
                r.err)
          << what << ", " << reading.how;
    }
  }
}

// The lines of a small study, to spoil one way or another.
struct Lines {
  // Must stay declared before `lines`: members are initialised in this order, and the lines come
  // from a run in this box.
  Sandbox box{"summarize_refused"};
  // Four runs from seed 5 have the seeds 5 to 8, so lines[2] is the run of seed 7 and lines[3]
  // that of seed 8. The refusals of a seed given twice rely on these numbers.
  std::vector<std::string> lines =
      lines_of(box.run(REGRESSION_BINARY, {"--runs=4", "--seed=5", "33"}).out);
  std::string other(const std::vector<std::string> &words) const {
    // Gives the first line without its newline, which the callers add. The run must have printed
    // at least one line, as front() on an empty list is undefined.
    return lines_of(box.run(REGRESSION_BINARY, words).out).front();
  }
};

std::string replaced(std::string line, const std::string &from,
                     const std::string &to) {
  // Changes the first match alone. Where `from` is not found the result is empty, so a case built
  // on it meets the refusal of a blank line and fails on its reason, instead of testing a line
  // that was never spoiled.
  const std::size_t at = line.find(from);
  return at == std::string::npos ? "" : line.replace(at, from.size(), to);
}

TEST(summarize, refuses_each_line_it_cannot_take_in_one_line) {
  const Lines f;
  const std::string &first = f.lines[0];
  const std::string good = text_of(f.lines);
  // Some cases break a rule on a copy of the first line, whose seed 5 the good file already holds;
  // the expected reason shows that the form, the schema and the version are looked at before the
  // seed. The cases made by other runs use the seeds 50, 60 and 90, outside 5 to 8, so a repeated
  // seed cannot be what refuses them.
  const struct {
    const char *what;
    // The two long lines are 3 << 20 = 3145728 characters, 3 MiB against a limit of 1 MiB. The one
    // without a newline must be refused for its length and not as cut short.
    std::string second;  // the second file's text, after the good lines
    // Counted from 1 within the second file, not over both. The blank line is 2 because a good run
    // of seed 60 stands before it.
    int line;            // the line refused in it
    // Compared as a prefix; a reason that ends in a newline therefore fixes the message to its
    // end.
    std::string reason;  // the start of what the message says of it
  } cases[] = {
      // The JSON reader's own words for what it found.
      {"garbage", "hello, world\n", 1,
       "not a run's document: The JSON document has an improper structure: "
       "missing or superfluous commas, braces, missing keys, etc.\n"},
      {"hostile bytes", "\x1b]0;owned\x07\xff\xfe\r\n", 1,
       "not a run's document: The input is not valid UTF-8\n"},
      {"a blank line", f.other({"--runs=1", "--seed=60", "33"}) + "\n\n", 2,
       "not a run's document: Empty: no JSON found\n"},
      {"a string never closed", "{\"schema\":4,\"version\":\"1}\n", 1,
       "not a run's document: A string is opened, but never closed.\n"},
      {"another JSON value", "[1, 2, 3]\n", 1,
       "not a run's document: not a JSON object"},
      {"a line longer than any run's", first + std::string(3 << 20, ' ') + "\n",
       1, "not a run's document: a line longer than 1.0 MiB"},
      {"a long line that never ends", std::string(3 << 20, '['), 1,
       "not a run's document: a line longer than 1.0 MiB"},
      {"a summary's line", "{\"schema\":\"summary-3\",\"runs\":1}\n", 1,
       "not a run's document: no schema 4"},
      {"a document of another schema",
       replaced(first, "{\"schema\":4,", "{\"schema\":3,") + "\n", 1,
       "a document of schema 3, not a run's of schema 4"},
      {"another version",
       replaced(first, "\"version\":\"", "\"version\":\"0.") + "\n", 1,
       "a run of version \"0."},
      {"a figure that is no number",
       replaced(first, "\"slope\":", "\"slope\":\"steep\",\"x\":") + "\n", 1,
       "not a run's document: fit's slope is neither a number nor null"},
      {"another count", f.other({"--runs=1", "--seed=50", "36"}) + "\n", 1,
       "a run of another count than the first, on "},
      {"the same count in another word",
       f.other({"--runs=1", "--seed=50", "34"}) + "\n", 1,
       "a run of another count than the first, on "},
      {"other settings",
       f.other({"--runs=1", "--seed=50", "--max-passes=500", "33"}) + "\n", 1,
       "a run of other descent settings than the first, on "},
      {"another method",
       f.other({"--runs=1", "--seed=50", "--method=nesterov", "33"}) + "\n", 1,
       "a run of other descent settings than the first, on "},
      {"a seed given twice",
       f.other({"--runs=1", "--seed=90", "33"}) + "\n" + f.lines[2] + "\n", 2,
       "the seed 7 given twice, first on "},
      {"a last line cut short", first.substr(0, first.size() / 2), 1,
       "the last line is cut short: no newline ends it"},
      {"a last line whole but for its newline", first, 1,
       "the last line is cut short: no newline ends it"},
      {"a line cut mid-document",
       first.substr(0, first.size() / 2) + "\n" + f.lines[1] + "\n", 1,
       "not a run's document: "},
  };
  for (const auto &c : cases) {
    Sandbox box("summarize_refused_case");
    const std::string one = write(box, "one.jsonl", good).string();
    const std::string two = write(box, "two.jsonl", c.second).string();
    // The good file is read first, which makes its first run the one that later runs are measured
    // against and puts the blame on the second file.
    const Outcome r = box.run(REGRESSION_BINARY, {"--summarize", one, two});
    EXPECT_EQ(1, r.status) << c.what;
    // Four good runs were read before the refusal, yet no part of a summary may be printed.
    EXPECT_EQ("", r.out) << c.what;
    const std::string start =
        "regression: \"" + two + "\":" + std::to_string(c.line) + ": ";
    // A search backwards from position 0 can match at the start alone, so this asks whether the
    // message begins with the text.
    EXPECT_EQ(0u, r.err.rfind(start + c.reason, 0)) << c.what << ": " << r.err;
    // One line, printable.
    EXPECT_EQ(1, std::ranges::count(r.err, '\n')) << c.what << ": " << r.err;
    // The final newline is left out and no other byte below 0x20 may remain, such as the escape
    // and bell of the hostile bytes. The cast matters where char is signed: a byte like 0xff would
    // be negative and count as a control character.
    EXPECT_TRUE(r.err.ends_with("\n")) << c.what;
    EXPECT_FALSE(std::ranges::any_of(
        r.err.substr(0, r.err.size() - 1),
        [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
        << c.what;
  }
}

// The JSON reader is loaded for --summarize alone: where it cannot be, the
// summary is refused in one line, and a run goes on without it.
TEST(summarize, without_its_json_reader_says_so_in_one_line) {
  const Lines f;
  Sandbox box("summarize_no_reader");
  const std::string one = write(box, "one.jsonl", text_of(f.lines)).string();
  Options options;
  // The same options serve both runs below, so the second one shows that a plain run works while
  // the library is kept from loading.
  options.preload = IO_FAULTS_LIBRARY;
  options.environment = {{"IO_NO_LIBRARY", "simdjson"}};
  const Outcome r = box.run(REGRESSION_BINARY, {"--summarize", one}, options);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  // The match stops after ".so." and the next one takes up at the colon, so the version in the
  // library's name is left open.
  EXPECT_EQ(0u, r.err.rfind("regression: --summarize cannot load its JSON "
                            "reader: /nonexistent/libsimdjson.so.",
                            0))
      << r.err;
  EXPECT_TRUE(r.err.ends_with(
      ": cannot open shared object file: No such file or directory\n"))
      << r.err;
  EXPECT_EQ(1, std::ranges::count(r.err, '\n')) << r.err;
  const Outcome run =
      box.run(REGRESSION_BINARY, {"--json", "--no-files", "33"}, options);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
}

TEST(summarize, a_seed_twice_names_both_places) {
  const Lines f;
  Sandbox box("summarize_twice");
  const std::string one = write(box, "one.jsonl", text_of(f.lines)).string();
  const Outcome r = box.run(REGRESSION_BINARY, {"--summarize", one, "-"},
                            from(write(box, "in", f.lines[3] + "\n")));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "regression: standard input:1: the seed 8 given twice, first on \"" +
          one + "\":4\n",
      r.err);
}

TEST(summarize, nothing_to_summarise_and_unreadable_files_are_refused) {
  Sandbox box("summarize_nothing");
  // The file can be read but holds nothing, so the refusal is about the lines as a whole and not
  // about this file.
  const std::string empty = write(box, "empty", "").string();
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"--summarize", empty}, "regression: no run's line to summarise\n"},
      {{"--summarize", (box.root() / "absent").string()},
       "regression: cannot read \"" + (box.root() / "absent").string() +
           "\": No such file or directory\n"},
      {{"--summarize", box.root().string()},
       "regression: cannot read \"" + box.root().string() +
           "\": Is a directory\n"},
  };
  for (const auto &c : cases) {
    const Outcome r = box.run(REGRESSION_BINARY, c.words);
    EXPECT_EQ(1, r.status) << c.words.back();
    EXPECT_EQ("", r.out) << c.words.back();
    EXPECT_EQ(c.err, r.err);
  }
}

TEST(summarize, seeds_in_several_ranges_are_named_and_the_gaps_counted) {
  const struct {
    // Run one by one in this order, so the lines reach the summary unsorted while the ranges must
    // come out sorted.
    std::vector<std::string> seeds;
    // Also the source of the number of ranges in the expected warning, as each range has one
    // opening brace.
    std::string ranges;  // the seeds member, its blanks left out
    // Counts the seeds between one range and the next. For 1, 7 and 20 these are 2 to 6 and 8 to
    // 19, 5 + 12 = 17. In the wrapping case they are 7 to 4294967294, which is 4294967288; the
    // seeds 2 to 5 lie after the last range and before the first, so they are not counted. That
    // number does not fit a signed 32-bit integer.
    long long missing;
  } cases[] = {
      {{"3", "4", "5", "9", "10"},
       R"([{"first":3,"last":5},{"first":9,"last":10}])",
       3},
      {{"20", "7", "1"},
       R"([{"first":1,"last":1},{"first":7,"last":7},{"first":20,"last":20}])",
       17},
      // A range wrapping to 0 comes last, and a seed of its low part is
      // not missing.
      {{"0", "1", "4294967295", "6"},
       R"([{"first":6,"last":6},{"first":4294967295,"last":1}])",
       4294967288},
  };
  for (const auto &c : cases) {
    Sandbox box("summarize_ranges");
    std::string lines;
    for (const std::string &seed : c.seeds) {
      // One run at a time, since --runs gives seeds in a row and these have gaps.
      lines +=
          box.run(REGRESSION_BINARY, {"--runs=1", "--seed=" + seed, "33"}).out;
    }
    const fs::path file = write(box, "lines", lines);
    const Outcome r =
        box.run(REGRESSION_BINARY, {"--summarize", file.string()});
    EXPECT_EQ(0, r.status) << c.ranges;
    EXPECT_EQ("regression: warning: the seeds of the " +
                  std::to_string(c.seeds.size()) + " runs are " +
                  std::to_string(std::ranges::count(c.ranges, '{')) +
                  " ranges, with " + std::to_string(c.missing) +
                  " seeds missing between them\n",
              r.err);
    std::string compact = r.out;
    // Takes blanks out of strings as well, so the text searched for must have none anywhere.
    std::erase_if(compact, [](char ch) { return ch == ' ' || ch == '\n'; });
    EXPECT_NE(std::string::npos,
              compact.find("\"schema\":\"summary-ranges-1\""))
        << compact;
    // The comma after the list makes sure that no further range follows it.
    EXPECT_NE(std::string::npos, compact.find("\"seeds\":" + c.ranges + ","))
        << compact;
    // The schema of several ranges, and every figure, held by the checker.
    EXPECT_EQ("agree\n", checked(box, r.out, lines)) << c.ranges;
  }
}

TEST(seeds, runs_the_seeds_of_a_file_in_seed_order) {
  const struct {
    std::string file;
    // In the second case the seeds must come out as the study that starts at 4294967295 and wraps
    // to 0 and 1, not in plain numeric order. In the third, 1.1e1 is 11, and a last seed without a
    // newline is still taken.
    std::vector<std::string> study;  // the same runs from --seed and --runs
  } cases[] = {
      {"7\n5\n6\n", {"--seed=5", "--runs=3"}},
      {"1\n4294967295\n0\n", {"--seed=4294967295", "--runs=3"}},
      {"12\n1.1e1\n10", {"--seed=10", "--runs=3"}},  // read as --seed reads
  };
  for (const auto &c : cases) {
    Sandbox box("seeds");
    const std::string seeds = "--seeds=" + write(box, "s", c.file).string();
    for (const bool summary : {false, true}) {
      std::vector<std::string> extra = {"33"};
      if (summary) extra.emplace_back("--summary");
      const Outcome r = box.run(REGRESSION_BINARY, joined({seeds}, extra));
      const Outcome study = box.run(REGRESSION_BINARY, joined(c.study, extra));
      EXPECT_EQ(0, r.status) << c.file << r.err;
      EXPECT_EQ(study.out, r.out) << c.file;
      // The warnings must match too, so a file of seeds in a row may not add any of its own.
      EXPECT_EQ(study.err, r.err) << c.file;
    }
  }
}

TEST(seeds, verbose_names_the_file_of_the_seeds) {
  Sandbox box("seeds_verbose");
  const fs::path file = write(box, "s", "9\n8\n");
  // Both spellings of the option are tried, once after --seeds and once before it.
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"--seeds=" + file.string(), "-v", "33"},
       "regression: 2 runs of the seeds of \"" + file.string() +
           "\", generated 33 points, no files\n"},
      {{"--verbose", "--seeds=" + file.string()},
       "regression: 2 runs of the seeds of \"" + file.string() +
           "\", the default cloud of 30 points, no files\n"},
  };
  for (const auto &c : cases) {
    const Outcome r = box.run(REGRESSION_BINARY, c.words);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.err, r.err);
    // One line for each of the two seeds: the verbose message went to standard error and left the
    // output alone.
    EXPECT_EQ(2u, lines_of(r.out).size());
  }
}

TEST(seeds, the_summary_of_a_file_of_gaps_is_that_of_its_lines) {
  Sandbox box("seeds_gaps");
  const std::string seeds =
      "--seeds=" + write(box, "s", "40\n3\n9\n4\n").string();
  const Outcome lines = box.run(REGRESSION_BINARY, {seeds, "36"});
  const Outcome summary =
      box.run(REGRESSION_BINARY, {seeds, "--summary", "36"});
  const Outcome merged = box.run(REGRESSION_BINARY, {"--summarize"},
                                 from(write(box, "l", lines.out)));
  // Fixed at 3 first, so that the next check cannot pass with both at 0 or both refused.
  EXPECT_EQ(3, summary.status);
  EXPECT_EQ(summary.status, merged.status);
  EXPECT_EQ(summary.out, merged.out);
  EXPECT_NE(std::string::npos, summary.out.find("summary-ranges-1"));
  EXPECT_EQ("agree\n", checked(box, summary.out, lines.out));
  // The lines in seed order.
  std::vector<std::string> order;
  static const std::regex seed("\"seed\":([0-9]+),");
  for (const std::string &line : lines_of(lines.out)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, seed));
    // The match points into `line`, so the digits are copied out before the loop moves on.
    order.push_back(m[1]);
  }
  // The file lists 40, 3, 9, 4. Sorting the seeds as text would put 40 before 9, so this order
  // shows that they are sorted as numbers.
  EXPECT_EQ((std::vector<std::string>{"3", "4", "9", "40"}), order);
}

TEST(seeds, a_bad_file_is_refused_by_line_before_any_run) {
  const struct {
    // The text with a NUL is built with its length, 5 bytes, because a plain literal would end at
    // the NUL and leave the good file "5\n6". A blank line is refused here, unlike a missing
    // newline at the end.
    std::string file;
    // An empty file has no line to blame, so its message follows the name without a number.
    std::string err;  // after the file's name
  } cases[] = {
      {"5\nfive\n",
       ":2: not a seed: expected a whole number from 0 to "
       "4294967295\n"},
      {"4294967296\n",
       ":1: not a seed: expected a whole number from 0 to "
       "4294967295\n"},
      {"-1\n",
       ":1: not a seed: expected a whole number from 0 to "
       "4294967295\n"},
      {"2.5\n",
       ":1: not a seed: expected a whole number from 0 to "
       "4294967295\n"},
      {"5\n\n6\n",
       ":2: not a seed: expected a whole number from 0 to "
       "4294967295\n"},
      {std::string("5\n6\0\n", 5),
       ":2: not a seed: expected a whole number "
       "from 0 to 4294967295\n"},
      {"1" + std::string(300, '0') + "\n",
       ":1: not a seed: expected a whole number from 0 to 4294967295\n"},
      {"8\n9\n8\n", ":3: the seed 8 given twice, first on line 1\n"},
      {"", " holds no seed\n"},
  };
  for (const auto &c : cases) {
    Sandbox box("seeds_bad");
    const fs::path file = write(box, "s", c.file);
    const Outcome r =
        box.run(REGRESSION_BINARY, {"--seeds=" + file.string(), "33"});
    EXPECT_EQ(1, r.status) << c.err;
    // Where a good seed stands before the bad line, its run must not have been printed: the whole
    // file is checked first.
    EXPECT_EQ("", r.out) << c.err;
    EXPECT_EQ("regression: \"" + file.string() + "\"" + c.err, r.err);
  }
}

TEST(summarize, the_readme_recipe_of_a_study_in_pieces) {
  Sandbox box("summarize_readme");
  Options options;
  // The parts are made by the shell in the directory where the program then runs, so bare names
  // find them. Each && stops the chain when a step fails. $R is unquoted, so the program's path
  // must hold no blanks.
  options.shell_prefix = "R=" + std::string(REGRESSION_BINARY) +
                         "; $R --runs=400 --seed=1 33 >part1.jsonl && "
                         "$R --runs=600 --seed=401 33 >part2.jsonl && ";
  const Outcome merged =
      box.run(REGRESSION_BINARY, {"--summarize", "part2.jsonl", "part1.jsonl"},
              options);
  const Outcome whole = box.run(REGRESSION_BINARY,
                                {"--runs=1000", "--seed=1", "--summary", "33"});
  EXPECT_EQ(0, merged.status) << merged.err;
  EXPECT_EQ(whole.out, merged.out);
  // The missing seeds made again with --seeds, the 100 after 400 gone.
  options.shell_prefix =
      "R=" + std::string(REGRESSION_BINARY) +
      "; $R --runs=400 --seed=1 33 >part1.jsonl && "
      "$R --runs=500 --seed=501 33 >part2.jsonl && "
      "$R --summarize part1.jsonl part2.jsonl >gaps.json 2>gaps.err && "
      "seq 401 500 >missing.txt && "
      "$R --seeds=missing.txt 33 >part3.jsonl && ";
  const Outcome mended = box.run(
      REGRESSION_BINARY,
      {"--summarize", "part1.jsonl", "part2.jsonl", "part3.jsonl"}, options);
  EXPECT_EQ(0, mended.status) << mended.err;
  // With the 100 seeds filled in, the three parts are one range again and give the same bytes as
  // the study of 1000.
  EXPECT_EQ(whole.out, mended.out);
  // 400 + 500 = 900 runs. The shell sent this warning to a file, which keeps it apart from the
  // last program's own messages.
  EXPECT_EQ(
      "regression: warning: the seeds of the 900 runs are 2 ranges, with 100 "
      "seeds missing between them\n",
      slurp(box.run_dir() / "gaps.err"));
  std::string gaps = slurp(box.run_dir() / "gaps.json");
  std::erase_if(gaps, [](char ch) { return ch == ' ' || ch == '\n'; });
  EXPECT_NE(
      std::string::npos,
      gaps.find(
          R"("seeds":[{"first":1,"last":400},{"first":501,"last":1000}])"))
      << gaps;
}

// The sanitizers' runtime reserves more address space than any bound that
// `ulimit -v` could set here: the test runs without them.
#ifndef REGRESSION_SANITIZED
TEST(summarize, runs_the_memory_cannot_hold_are_refused_as_they_are_read) {
  // A run's line again and again, each of its own seed: the runs read are
  // refused at the block of them that the memory left cannot hold.
  Sandbox box("summarize_memory");
  const std::string line =
      box.run(REGRESSION_BINARY, {"--runs=1", "--seed=0", "3"}).out;
  // The place where each copy gets its own seed; the comma in the pattern makes sure that the
  // whole number is 0.
  const std::size_t at = line.find("\"seed\":0,");
  ASSERT_NE(std::string::npos, at);
  std::string lines;
  constexpr int kRuns = 200000;
  for (int i = 0; i < kRuns; i++) {
    // The 8 characters skipped are "seed" in its quotes, the colon and the 0, so the rest starts
    // at the comma and still ends in the newline. Line i + 1 of the file then has seed i, with
    // none given twice.
    lines += line.substr(0, at) + "\"seed\":" + std::to_string(i) +
             line.substr(at + 8);
  }
  const fs::path file = write(box, "many", lines);
  // The same file without a bound must be taken whole, which leaves the memory as the reason for
  // the refusal below.
  const Outcome free_run =
      box.run(REGRESSION_BINARY, {"--summarize", file.string()});
  EXPECT_EQ(0, free_run.status) << free_run.err;
  EXPECT_NE(std::string::npos, free_run.out.find("\"runs\": 200000,"));
  Options options;
  // The bound is in KiB, so about 98 MiB of address space, and the program inherits it from the
  // shell.
  options.shell_prefix = "ulimit -v 100000; ";
  const Outcome r =
      box.run(REGRESSION_BINARY, {"--summarize", file.string()}, options);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  const std::regex refusal(
      "regression: \"[^\"]+\":([0-9]+): a summary of more than ([0-9]+) "
      "runs needs "
      "[0-9.]+ MiB of memory, more than the [0-9.]+ MiB available\n");
  // The groups point into r.err, which has to outlive them; the assertion ends the test before
  // they are read if nothing matched.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, refusal)) << r.err;
  // Refused at the first run of a block of 4096, on its line, well before
  // the end.
  const long held = std::stol(m[2]);
  EXPECT_EQ(std::to_string(held + 1), m[1].str());
  EXPECT_EQ(0, held % 4096) << held;
  const long refused = held + 1;
  EXPECT_LT(refused, kRuns);
  // At least one full block was held: 4096 runs held give 4097 here, while a refusal at the very
  // first run would give 1 and fail.
  EXPECT_GT(refused, 4096);
}

#endif

}  // namespace
