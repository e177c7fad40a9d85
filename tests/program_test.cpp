// The built program as a user runs it, its report and files compared with a
// plain reference run, and every failure it can meet made to happen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>

#include "full_device.h"
#include "sandbox.h"

namespace {

// The one component of a coefficient file, as the report prints it.
std::string coefficient(const std::string &file) {
  // Six header bytes and one 8-byte double make 14. A file of another size comes back as text, so
  // the comparison in the test fails with a readable size instead of memcpy reading past the end.
  if (file.size() != 14)
    return "(file of " + std::to_string(file.size()) + " bytes)";
  double v;
  // Copied out with memcpy because the value starts at offset 6, where a double would not be
  // aligned.
  std::memcpy(&v, file.data() + 6, 8);
  char buf[64];
  // Six decimals, as in the report, so the result can be compared with the printed text, digit for
  // digit.
  std::snprintf(buf, sizeof buf, "%f", v);
  return buf;
}

// The file must hold at least its 6 header bytes, or the unsigned subtraction wraps round. The
// caller checks the size first: 246 bytes give (246 - 6) / 8 = 30 values.
std::vector<double> components(const std::string &file) {
  std::vector<double> values((file.size() - 6) / 8);
  std::memcpy(values.data(), file.data() + 6, values.size() * 8);
  return values;
}

// The words whose runs are compared with the plain reference run.
const char *const kWords[] = {nullptr, "0",   "3",     "31", "33",
                              "36",    "abc", "12abc", " 7", "+9"};

TEST(program, matches_the_plain_reference_run_byte_for_byte) {
  for (long clock : {1700000000L, 42L}) {
    for (const char *word : kWords) {
      // Both programs get sandboxes of their own, made anew for each word and clock, so no file of
      // one run can stand in for one that another failed to write.
      Sandbox ours("ours"), theirs("theirs");
      const Options options = at_clock(clock);
      const Outcome a = ours.run(REGRESSION_BINARY, words_of(word), options);
      const Outcome b = theirs.run(REFERENCE_BINARY, words_of(word), options);
      const std::string what = label(word) + " at " + std::to_string(clock);
      // Only the reference has to exit with 0. Our status is not compared, because a diverged fit,
      // as with 36 points, makes our program exit with 3 where the reference still ends on 0.
      ASSERT_EQ(0, b.status) << what;
      EXPECT_EQ(b.out, a.out) << what;
      for (const char *name : kFiles) {
        // Presence is checked apart from the contents: file() is also called on absent names
        // elsewhere in these tests, so equal contents alone would not prove that the file was
        // written.
        EXPECT_TRUE(ours.has(name)) << what << " " << name;
        EXPECT_EQ(theirs.file(name), ours.file(name)) << what << " " << name;
      }
    }
  }
}

// What the dynamic loader maps before the program's first instruction: the
// C library and its mathematics. The C++ runtime is linked in, and the JSON
// reader, with the shared C++ runtime it brings, is loaded by --summarize
// alone; each shared library costs a small run more than its computation.
TEST(program, starts_on_the_c_library_alone) {
  Sandbox box("startup");
  Options options;
  options.environment = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
  const Outcome r = box.run(REGRESSION_BINARY, {}, options);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("libc.so.6")) << r.out;
  for (const std::string library : {"libsimdjson", "libstdc++", "libgcc_s"}) {
#ifdef REGRESSION_SANITIZED
    // The sanitizers' runtimes need the shared C++ runtime.
    if (library != "libsimdjson") continue;
#endif
    EXPECT_EQ(std::string::npos, r.out.find(library)) << library << " in\n"
                                                      << r.out;
  }
}

TEST(program, matches_the_reference_where_rounding_is_close) {
  // The whole cloud's squared error of these 33-point runs ends on a digit
  // that single precision, or any other order of the sums, gets wrong.
  for (long clock : {21L, 32L, 65L}) {
    Sandbox ours("ours"), theirs("theirs");
    const Outcome a = ours.run(REGRESSION_BINARY, {"33"}, at_clock(clock));
    const Outcome b = theirs.run(REFERENCE_BINARY, {"33"}, at_clock(clock));
    ASSERT_EQ(0, b.status);
    EXPECT_EQ(b.out, a.out) << clock;
    for (const char *name : kFiles) {
      EXPECT_EQ(theirs.file(name), ours.file(name)) << clock << " " << name;
    }
  }
}

TEST(program, gives_the_same_bytes_where_no_thread_can_be_started) {
  // The shuffle's gather, the fits beside it and the progress line each
  // run on the calling thread instead.
  const struct {
    const char *word;
    int status;  // 3: the 90000-point fits diverge
  } cases[] = {{"33", 0}, {"90000", 3}};
  for (const auto &[word, status] : cases) {
    // Neither run calls at_clock here, so the comparison depends on both getting the same clock by
    // default.
    Sandbox ours("no_threads"), theirs("theirs");
    Options options;
    // The library and its switch are given to our run only; the reference keeps its normal
    // environment.
    options.preload = IO_FAULTS_LIBRARY;
    options.environment = {{"IO_NO_THREADS", "1"}};
    const Outcome a = ours.run(REGRESSION_BINARY, {word}, options);
    const Outcome b = theirs.run(REFERENCE_BINARY, {word});
    // The reference exits with 0 for 90000 points too. Only our program turns the divergence into
    // a status, hence the separate expectation below.
    ASSERT_EQ(0, b.status);
    EXPECT_EQ(status, a.status) << word;
    EXPECT_EQ(b.out, a.out) << word;
    for (const char *name : kFiles) {
      EXPECT_EQ(theirs.file(name), ours.file(name)) << word << " " << name;
    }
  }
}

TEST(program, prints_the_fixed_text_of_the_report) {
  Sandbox box("fixed");
  const Outcome r = box.run(REGRESSION_BINARY, {});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  ASSERT_EQ('\n', r.out.back());
  const auto lines = lines_of(r.out);
  // Stops the test on a wrong count, since the loop below indexes lines up to 18. Blank lines
  // count: ten lines up to the second blank one, five from there to the third, then four more.
  ASSERT_EQ(19u, lines.size()) << r.out;
  // Takes no inf or nan, so the default cloud must also give finite fits.
  const std::string f = "-?[0-9]+\\.[0-9]{6}";
  const std::string gradient = f + "; " + f + "       Erreur quadratique: " + f;
  // The figures of the whole cloud are spelled out because the shuffle does not change its fit;
  // those of the groups depend on the clock, so only their form is fixed. Error differences allow
  // no minus sign, being absolute values. The escape \xa9 ends at the following "r", which is no
  // hex digit; a letter from a to f there would be swallowed by it.
  const std::string expected[19] = {
      "----- Calcul des gradients -----",
      // One line, written in two pieces.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "Gradient nuage complet: 1\\.009172; 0\\.458943       "
      "Erreur quadratique: 3\\.338631",
      "Gradient groupe 0-1:    " + gradient,
      "Gradient groupe 0-2:    " + gradient,
      "Gradient groupe 1-2:    " + gradient,
      "",
      "Gradient groupe G0: " + gradient,
      "Gradient groupe G1: " + gradient,
      "Gradient groupe G2: " + gradient,
      "",
      "----- Calcul des diff\xc3\xa9rence gradients en fonction des groupes "
      "-----",
      "Diff\xc3\xa9rence gradient G2 ET groupe 0-1: " + f + "; " + f + " ",
      "Diff\xc3\xa9rence gradient G1 ET groupe 0-2: " + f + "; " + f + " ",
      "Diff\xc3\xa9rence gradient G0 ET groupe 1-2: " + f + "; " + f + " ",
      "",
      "----- Calcul des diff\xc3\xa9rence des erreurs quadratique -----",
      "Diff\xc3\xa9rence erreurs quadratique G2 ET groupe 0-1: "
      "[0-9]+\\.[0-9]{6} ",
      "Diff\xc3\xa9rence erreurs quadratique G1 ET groupe 0-2: "
      "[0-9]+\\.[0-9]{6} ",
      "Diff\xc3\xa9rence erreurs quadratique G0 ET groupe 1-2: "
      "[0-9]+\\.[0-9]{6} ",
  };
  for (int i = 0; i < 19; i++) {
    // regex_match must cover the whole line, so stray text before or after the pattern, a missing
    // trailing space included, fails.
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i])))
        << "line " << i + 1 << ": [" << lines[i] << "]";
  }
}

TEST(program, runs_the_empty_cloud_through_every_step) {
  // With no points to fit, both coefficients come out as 2 and the error as 0, so each difference
  // further down is 2 - 2 = 0.
  const std::string pair =
      "2.000000; 2.000000       Erreur quadratique: 0.000000\n";
  const std::string expected =
      "----- Calcul des gradients -----\n"
      "Gradient nuage complet: " +
      pair + "Gradient groupe 0-1:    " + pair +
      "Gradient groupe 0-2:    " + pair + "Gradient groupe 1-2:    " + pair +
      "\n" + "Gradient groupe G0: " + pair + "Gradient groupe G1: " + pair +
      "Gradient groupe G2: " + pair + "\n" +
      "----- Calcul des diff\xc3\xa9rence gradients en fonction des groupes "
      "-----\n"
      "Diff\xc3\xa9rence gradient G2 ET groupe 0-1: 0.000000; 0.000000 \n"
      "Diff\xc3\xa9rence gradient G1 ET groupe 0-2: 0.000000; 0.000000 \n"
      "Diff\xc3\xa9rence gradient G0 ET groupe 1-2: 0.000000; 0.000000 \n\n"
      "----- Calcul des diff\xc3\xa9rence des erreurs quadratique -----\n"
      "Diff\xc3\xa9rence erreurs quadratique G2 ET groupe 0-1: 0.000000 \n"
      "Diff\xc3\xa9rence erreurs quadratique G1 ET groupe 0-2: 0.000000 \n"
      "Diff\xc3\xa9rence erreurs quadratique G0 ET groupe 1-2: 0.000000 \n";
  // Each word ends in a count of zero: "2" is lowered to a multiple of three, words without
  // leading digits read as 0, and "-0" is accepted although other negative counts are refused.
  for (const char *word : {"0", "2", "", "abc", "-0", "words", "after"}) {
    Sandbox box("empty");
    // The further arguments must have no effect. If the 7 were used, the cloud would have six
    // points and the headers below would not match.
    const Outcome r = box.run(REGRESSION_BINARY, {word, "7", "ignored"});
    EXPECT_EQ(0, r.status) << label(word);
    EXPECT_EQ(expected, r.out) << label(word);
    // The length 6 is passed because the literal contains zero bytes; without it the string would
    // end after the second byte.
    EXPECT_EQ(std::string("\x01\x08\0\0\0\0", 6), box.file("points_X.vec"));
    EXPECT_EQ(std::string("\x01\x08\0\0\0\0", 6), box.file("points_Y.vec"));
    // Relies on the order of kFiles: the two coordinate files come first, then the eight
    // coefficient files, an A and a B for each of four fits.
    for (int i = 2; i < 10; i++) {
      EXPECT_EQ("2.000000", coefficient(box.file(kFiles[i]))) << kFiles[i];
    }
  }
}

// Figures of one report line, in order.
std::vector<double> figures(const std::string &line) {
  std::vector<double> out;
  // inf and nan count as figures, so a diverged value keeps its place and does not shift the ones
  // after it. A decimal point is required, which keeps bare integers out.
  const std::regex number("-?(?:[0-9]+\\.[0-9]+|inf|nan)");
  const auto colon = line.find(':');
  // Titles and blank lines give an empty vector instead of being skipped, so the result for line i
  // stays at index i in the caller.
  if (colon == std::string::npos) return out;
  // Kept in a named string because the regex iterator below refers to its characters for as long
  // as the loop runs. A tail of ": 1.500000; -0.250000  Erreur quadratique: 2.000000" gives 1.5,
  // -0.25 and 2.
  const std::string tail = line.substr(colon);
  for (std::sregex_iterator it(tail.begin(), tail.end(), number), end;
       it != end; ++it) {
    out.push_back(std::strtod(it->str().c_str(), nullptr));
  }
  return out;
}

TEST(program, report_differences_and_files_agree_with_its_fits) {
  // The cast gives all the list's elements one type; a bare nullptr next to string literals would
  // not let the compiler deduce it.
  for (const char *word : {static_cast<const char *>(nullptr), "33", "9"}) {
    for (long clock : {1L, 99999L}) {
      Sandbox box("consistent");
      const Outcome r =
          box.run(REGRESSION_BINARY, words_of(word), at_clock(clock));
      const std::string what = label(word) + " at " + std::to_string(clock);
      ASSERT_EQ(0, r.status) << what;
      const auto lines = lines_of(r.out);
      ASSERT_EQ(19u, lines.size()) << what;
      std::vector<std::vector<double>> fig;
      for (const auto &line : lines) fig.push_back(figures(line));
      // Lines 12-14: single group left out minus the pair fitted without it.
      // Lines 17-19: the absolute difference of their errors. The printed
      // figures are rounded, so the differences agree to a few millionths.
      const int pair_line[3] = {2, 3, 4}, single_line[3] = {8, 7, 6};
      for (int k = 0; k < 3; k++) {
        const auto &p = fig[pair_line[k]], &g = fig[single_line[k]];
        ASSERT_EQ(3u, p.size());
        ASSERT_EQ(3u, g.size());
        // Three figures take part, each rounded by up to 0.0000005, so they can disagree by
        // 0.0000015, which 2e-6 just covers.
        EXPECT_NEAR(g[0] - p[0], fig[11 + k][0], 2e-6)
            << what << " line " << 12 + k;
        EXPECT_NEAR(g[1] - p[1], fig[11 + k][1], 2e-6)
            << what << " line " << 12 + k;
        EXPECT_NEAR(std::fabs(g[2] - p[2]), fig[16 + k][0], 2e-6)
            << what << " line " << 17 + k;
      }
      // The coefficient files hold the full doubles the report rounds.
      const char *const lines_files[4][2] = {
          {"droite_nuage_complet_A.vec", "droite_nuage_complet_B.vec"},
          {"droite_nuage_0_1_A.vec", "droite_nuage_0_1_B.vec"},
          {"droite_nuage_0_2_A.vec", "droite_nuage_0_2_B.vec"},
          {"droite_nuage_1_2_A.vec", "droite_nuage_1_2_B.vec"}};
      // Captures the two coefficients as text, so the match with the file is exact and not within
      // a tolerance. The " +" takes in the padding that lines up the pair lines.
      const std::regex fit(": +(\\S+); (\\S+) ");
      for (int k = 0; k < 4; k++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lines[1 + k], m, fit)) << lines[1 + k];
        EXPECT_EQ(m.str(1), coefficient(box.file(lines_files[k][0]))) << what;
        EXPECT_EQ(m.str(2), coefficient(box.file(lines_files[k][1]))) << what;
      }
    }
  }
}

TEST(program, writes_the_default_cloud) {
  Sandbox box("cloud");
  ASSERT_EQ(0, box.run(REGRESSION_BINARY, {}).status);
  // The byte 0x1e is 30, the number of points, stored with its low byte first.
  const std::string header("\x01\x08\x1e\0\0\0", 6);
  const std::string x = box.file("points_X.vec"), y = box.file("points_Y.vec");
  // 6 header bytes and 30 doubles of 8 bytes: 6 + 240 = 246.
  ASSERT_EQ(246u, x.size());
  ASSERT_EQ(246u, y.size());
  EXPECT_EQ(header, x.substr(0, 6));
  EXPECT_EQ(header, y.substr(0, 6));
  std::vector<double> abscissas;
  // Integer division on purpose: 0, 0, 0, 1, 1, 1 and so on up to 9, three points on each
  // abscissa.
  for (int i = 0; i < 30; i++) abscissas.push_back(i / 3);
  EXPECT_EQ(abscissas, components(x));
  EXPECT_EQ(
      (std::vector<double>{0.6, 1.0, 0.6, 1.2, 1.1, 1.4, 2.0, 2.6,  2.3, 3.1,
                           3.8, 3.7, 4.5, 4.3, 4.7, 5.4, 5.9, 6.0,  6.2, 6.0,
                           7.0, 7.8, 7.5, 7.0, 8.4, 8.6, 8.0, 10.0, 9.3, 10.0}),
      components(y));
  EXPECT_EQ("1.009172", coefficient(box.file("droite_nuage_complet_A.vec")));
  EXPECT_EQ("0.458943", coefficient(box.file("droite_nuage_complet_B.vec")));
}

TEST(program, same_clock_second_same_bytes) {
  // Covers the built-in cloud, used when no word is given, and a cloud of the same size asked for
  // by count.
  for (const char *word : {static_cast<const char *>(nullptr), "30"}) {
    Sandbox first("first"), second("second"), later("later");
    const Outcome a = first.run(REGRESSION_BINARY, words_of(word), at_clock(5));
    const Outcome b =
        second.run(REGRESSION_BINARY, words_of(word), at_clock(5));
    const Outcome c = later.run(REGRESSION_BINARY, words_of(word), at_clock(6));
    EXPECT_EQ(a.out, b.out) << label(word);
    for (const char *name : kFiles) {
      EXPECT_EQ(first.file(name), second.file(name)) << label(word) << name;
    }
    // Another second draws another shuffle.
    EXPECT_NE(a.out, c.out) << label(word);
  }
}

TEST(program, lowers_the_count_to_a_multiple_of_three) {
  // Reading skips leading white space and stops at the first character that is no digit: "12abc"
  // is 12, and "\t\n 10" is 10, lowered to 9.
  const std::map<std::string, std::size_t> cases = {
      {"3", 3},   {"4", 3},       {"30", 30},    {"31", 30},
      {"32", 30}, {"33", 33},     {"12abc", 12}, {" 7", 6},
      {"+9", 9},  {"\t\n 10", 9}, {"2", 0}};
  for (const auto &[word, count] : cases) {
    Sandbox box("count");
    ASSERT_EQ(0, box.run(REGRESSION_BINARY, {word}).status) << word;
    // The size shows the count without decoding the file: 33 points need 6 + 8 * 33 = 270 bytes.
    EXPECT_EQ(6 + 8 * count, box.file("points_X.vec").size())
        << label(word.c_str());
  }
}

// Failures. Each is made to happen for real; what the run could still do
// must be done completely.

const char kAllocationFailure[] =
    "Can't allocate memory: Cannot allocate memory\n";

// The word is quoted exactly as it was given, leading space and trailing letters included, so "
// -3abc" must come back whole.
std::string usage_error(const std::string &word) {
  return "regression: invalid point count \"" + word +
         "\": expected a whole number from 0 to 214748366\n";
}

TEST(program, rejects_a_count_it_cannot_run_and_touches_nothing) {
  // Negative counts, with and without surrounding text, values at and beyond the range of a 32-bit
  // int, one beyond 64 bits, and the first count above the accepted maximum.
  for (const char *word : {"-5", "-1", " -3abc", "-2147483648", "2147483647",
                           "2147483648", "99999999999999999999", "214748367"}) {
    Sandbox box("bad_count");
    { std::ofstream(box.root() / "points_X.vec") << "an earlier run"; }
    // The braces around the stream above close it first, so the earlier text is on disk before the
    // program starts.
    const Outcome r = box.run(REGRESSION_BINARY, {word});
    EXPECT_EQ(2, r.status) << label(word);
    EXPECT_EQ("", r.out) << label(word);
    EXPECT_EQ(usage_error(word), r.err);
    EXPECT_EQ("an earlier run", box.file("points_X.vec")) << label(word);
    // The planted file is the only one, so the refused run left nothing new beside it.
    EXPECT_EQ(1, box.file_count()) << label(word);
  }
}

// Under the sanitizers the process reserves far more address space than any
// limit below, so these runs only make sense in a plain build.
#ifndef REGRESSION_SANITIZED
TEST(program, reports_running_out_of_memory_and_writes_no_file) {
  // Limits in KiB of address space, for runs on one thread: the cloud
  // cannot even be held.
  const struct {
    const char *word;
    const char *limit;
  } cases[] = {{"30000000", "100000"},
               {"214748366", "100000"},  // the largest
               {"3000000", "100000"}};
  for (const auto &c : cases) {
    Sandbox box("memory");
    Options options;
    // The semicolon ends the ulimit command, so the program starts from the same shell and
    // inherits the limit.
    options.shell_prefix = std::string("ulimit -v ") + c.limit + "; ";
    // One thread keeps stacks out of the sum. At 8 bytes a coordinate, 30000000 points need 240 MB
    // for the abscissas alone, against a limit of about 102 MB.
    const Outcome r = box.run(REGRESSION_BINARY, {c.word, "--jobs=1"}, options);
    EXPECT_EQ(1, r.status) << c.word;
    EXPECT_EQ("", r.out) << c.word;
    EXPECT_TRUE(r.err.ends_with(kAllocationFailure)) << c.word << r.err;
    EXPECT_EQ(0, box.file_count()) << c.word;
  }
}

TEST(program, threads_that_memory_cannot_hold_cost_nothing) {
  // 3 000 000 points on one thread need about 111 000 KiB of address space,
  // most of it the cloud and its groups. More threads need little more:
  // their stacks are small, and the writing of the coordinates beside the
  // shuffle gives its blocks back where the shuffle finds no memory. Under
  // a limit that leaves the run some 20 MB, every thread count gives the
  // bytes of a run with memory to spare.
  Sandbox spare("spare");
  // The seed fixes the shuffle, so the limited runs can be compared with this one whatever the
  // clock says.
  const Outcome expected =
      spare.run(REGRESSION_BINARY, {"3000000", "--seed=4", "-j1"});
  // Status 3 means that fits diverged, which is expected at this size; the warnings are then part
  // of the error text compared below.
  ASSERT_EQ(3, expected.status) << expected.err;
  const auto files = ten_files(spare.root());
  Options options;
  options.shell_prefix = "ulimit -v 130000; ";
  for (const char *jobs : {"-j1", "-j2", "-j4", "-j16"}) {
    Sandbox box("limited");
    const Outcome r =
        box.run(REGRESSION_BINARY, {"3000000", "--seed=4", jobs}, options);
    EXPECT_EQ(expected.status, r.status) << jobs << r.err;
    EXPECT_EQ(expected.out, r.out) << jobs;
    EXPECT_EQ(expected.err, r.err) << jobs;
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents; each coordinate
    // file is about 24 MB.
    EXPECT_TRUE(files == ten_files(box.root())) << jobs;
  }
}
#endif

TEST(program, writes_no_file_when_one_cannot_be_written) {
  // The set is all or nothing: one file that cannot be written keeps every
  // name as it was, an earlier run's file or none, and the report is
  // printed as usual.
  Sandbox clean("clean");
  const Outcome expected = clean.run(REGRESSION_BINARY, {"33"});
  ASSERT_EQ(0, expected.status);

  const struct {
    const char *name;
    const char *error;
    void (*plant)(const fs::path &);
  } cases[] = {
      {"droite_nuage_0_1_A.vec", "Is a directory",
       [](const fs::path &p) { fs::create_directory(p); }},
      {"points_Y.vec", "No space left on device",
       [](const fs::path &p) { fs::create_symlink(full_device(), p); }},
  };
  for (const auto &c : cases) {
    for (const bool earlier : {false, true}) {
      Sandbox box("one_bad");
      if (earlier) {
        ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"9"}, at_clock(1)).status);
        fs::remove(box.root() / c.name);
      }
      std::map<std::string, std::string> before;
      for (const char *name : kFiles) before[name] = box.file(name);
      c.plant(box.root() / c.name);
      const Outcome r = box.run(REGRESSION_BINARY, {"33"});
      EXPECT_EQ(1, r.status) << c.name;
      EXPECT_EQ(expected.out, r.out) << c.name;
      EXPECT_EQ("regression: cannot write \"../" + std::string(c.name) +
                    "\": " + c.error + "\n",
                r.err);
      EXPECT_EQ(earlier ? 9 : 0, box.file_count() - 1) << c.name;
      for (const char *name : kFiles) {
        if (std::strcmp(name, c.name) == 0) continue;
        EXPECT_EQ(before[name], box.file(name)) << c.name << ": " << name;
      }
    }
  }
}

TEST(program, reports_every_file_lost_with_its_working_directory) {
  Sandbox clean("clean"), box("removed");
  Options options;
  options.remove_directories = true;
  const Outcome r = box.run(REGRESSION_BINARY, {}, options);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(clean.run(REGRESSION_BINARY, {}).out, r.out);
  std::string expected;
  for (const char *name : kFiles) {
    expected += "regression: cannot write \"../" + std::string(name) +
                "\": No such file or directory\n";
  }
  EXPECT_EQ(expected, r.err);
  EXPECT_EQ(0, box.file_count());
}

TEST(program, a_file_size_limit_on_the_report_is_a_failure_it_reports) {
  // The report does not fit under the limit (512 bytes): the write fails,
  // and the run says so instead of ending on SIGXFSZ.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--no-files"},
        {"--no-files", "--json", "33"}}) {
    Sandbox box("size_limit");
    Options options;
    options.shell_prefix = "ulimit -f 1; ";
    // The output goes to a regular file because the size limit does not apply to a pipe.
    options.out_path = (box.root() / "report.txt").string();
    const Outcome r = box.run(REGRESSION_BINARY, words, options);
    EXPECT_EQ(1, r.status) << words.size();
    // Searches for the message instead of comparing the whole error text. The longer word list is
    // the one with --json, whose output the message calls "results".
    EXPECT_NE(std::string::npos,
              r.err.find("regression: cannot write the " +
                         std::string(words.size() > 1 ? "results" : "report") +
                         ": File too large\n"))
        << r.err;
  }
}

TEST(program, fails_when_the_report_cannot_be_written) {
  Sandbox clean("clean"), box("full");
  ASSERT_EQ(0, clean.run(REGRESSION_BINARY, {"9"}).status);
  Options options;
  // Opening /dev/full succeeds, but writes to it fail for lack of space, so the error appears only
  // when output is flushed.
  options.out_path = "/dev/full";
  const Outcome r = box.run(REGRESSION_BINARY, {"9"}, options);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("regression: cannot write the report: No space left on device\n",
            r.err);
  // A lost report must not cost the files: all ten are compared with those of a run whose report
  // went through.
  for (const char *name : kFiles) {
    EXPECT_EQ(clean.file(name), box.file(name)) << name;
  }
}

TEST(program, warns_about_each_diverged_fit_and_still_completes) {
  const char *const names[7] = {"the whole cloud", "pair 0-1", "pair 0-2",
                                "pair 1-2",        "group G0", "group G1",
                                "group G2"};
  // Index of each fit's line in the report, parallel to names; 5 is missing because that line is
  // blank.
  const int report_line[7] = {1, 2, 3, 4, 6, 7, 8};
  for (const char *word : {"36", "90"}) {
    for (long clock : {3L, 4L, 5L}) {
      Sandbox box("diverged");
      const std::string what = label(word) + " at " + std::to_string(clock);
      const Outcome r = box.run(REGRESSION_BINARY, {word}, at_clock(clock));
      EXPECT_EQ(3, r.status) << what;
      const auto lines = lines_of(r.out);
      ASSERT_EQ(19u, lines.size()) << what;
      EXPECT_EQ(10, box.file_count()) << what;
      const std::regex non_finite("[-]?(inf|nan)");
      std::string expected;
      for (int k = 0; k < 7; k++) {
        const std::string &line = lines[report_line[k]];
        // Cut before the error figure, so only a coefficient that is not finite counts as
        // divergence, not an error that overflowed on its own.
        const std::string coefficients = line.substr(0, line.find("Erreur"));
        std::smatch m;
        if (std::regex_search(coefficients, m, non_finite)) {
          expected += "regression: warning: the fit of " +
                      std::string(names[k]) + " diverged";
        }
      }
      std::string seen;
      for (const auto &line : lines_of(r.err)) {
        // Drops the details in parentheses and keeps the fixed part of each warning. Both strings
        // are joined without separators, so the warnings must also follow the order of the report.
        seen += line.substr(0, line.find(" ("));
      }
      EXPECT_EQ(expected, seen) << what << "\n" << r.err;
      // Keeps the comparison above from passing on two empty strings: at these counts the whole
      // cloud has to diverge.
      EXPECT_NE(std::string::npos, r.err.find("the whole cloud")) << what;
    }
  }
}

}  // namespace
