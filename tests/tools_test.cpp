// vecdump on files the experiment wrote and on byte fixtures of every shape,
// and the plot drawn from a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "sandbox.h"
#include "svg_plot.h"

namespace {

using bytes = std::string;

// A little-endian vector file from raw 64-bit patterns.
bytes le_file(const std::vector<std::uint64_t> &bits) {
  bytes out = {1, 8};
  const auto n = static_cast<std::uint32_t>(bits.size());
  for (int k = 0; k < 4; k++) out += static_cast<char>((n >> (8 * k)) & 0xff);
  for (std::uint64_t b : bits) {
    for (int k = 0; k < 8; k++) out += static_cast<char>((b >> (8 * k)) & 0xff);
  }
  return out;
}

std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

class VecdumpTest : public testing::Test {
 protected:
  VecdumpTest() : box_("vecdump") {}

  void write(const char *name, const bytes &content) {
    std::ofstream(box_.root() / name, std::ios::binary) << content;
  }
  // vecdump on files of the sandbox's root, run from its working directory;
  // options are passed as they stand.
  Outcome dump(const std::vector<std::string> &names) {
    std::vector<std::string> words;
    for (const auto &n : names) words.push_back(n[0] == '-' ? n : "../" + n);
    return box_.run(VECDUMP_BINARY, words);
  }

  Sandbox box_;
};

TEST_F(VecdumpTest, reads_both_byte_orders) {
  write("le.vec",
        bytes("\x01\x08\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f", 14));
  write("be.vec",
        bytes("\x00\x08\x00\x00\x00\x01\x3f\xf8\x00\x00\x00\x00\x00\x00", 14));
  const Outcome r = dump({"le.vec", "be.vec"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("1.5\t1.5\n", r.out);
  EXPECT_EQ("", r.err);
}

TEST_F(VecdumpTest, prints_values_that_read_back_identically) {
  const std::vector<double> values = {
      0.1, 1.0 / 3.0, -0.0, 5e-324, 1.7976931348623157e308, 1e21, -2.5};
  std::vector<std::uint64_t> bits;
  for (double v : values) bits.push_back(bits_of(v));
  write("values.vec", le_file(bits));
  const Outcome r = dump({"values.vec"});
  ASSERT_EQ(0, r.status) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(values.size(), lines.size());
  EXPECT_EQ("0.1", lines[0]);
  EXPECT_EQ("-0", lines[2]);
  for (std::size_t i = 0; i < values.size(); i++) {
    EXPECT_EQ(bits_of(values[i]),
              bits_of(std::strtod(lines[i].c_str(), nullptr)))
        << lines[i];
  }
}

TEST_F(VecdumpTest, names_non_finite_values_as_the_report_prints_them) {
  const std::vector<std::uint64_t> bits = {
      0x7ff8000000000000, 0xfff8000000000000, 0x7ff0000000000001,
      0xfff0000000000001, 0x7ff0000000000000, 0xfff0000000000000};
  write("odd.vec", le_file(bits));
  const Outcome r = dump({"odd.vec"});
  EXPECT_EQ(0, r.status);
  std::string printed;
  for (std::uint64_t b : bits) {
    double v;
    std::memcpy(&v, &b, 8);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%f\n", v);
    printed += buf;
  }
  EXPECT_EQ("nan\n-nan\nnan\n-nan\ninf\n-inf\n", printed);
  EXPECT_EQ(printed, r.out);
}

TEST_F(VecdumpTest, counts_the_components_of_well_formed_files) {
  write("two.vec", le_file({bits_of(1.0), bits_of(2.0)}));
  write("none.vec", le_file({}));
  EXPECT_EQ("2\n", dump({"--count", "two.vec", "two.vec"}).out);
  EXPECT_EQ("0\n", dump({"-c", "none.vec"}).out);
  const Outcome mixed = dump({"--count", "two.vec", "none.vec"});
  EXPECT_EQ(1, mixed.status);
  EXPECT_EQ("", mixed.out);
}

TEST_F(VecdumpTest, rejects_a_malformed_file_without_printing_a_table) {
  const bytes good = le_file({bits_of(1.0), bits_of(2.0)});
  bytes wide = good;
  wide[1] = 4;
  bytes flag = good;
  flag[0] = 2;
  write("good.vec", good);
  write("short.vec", bytes("\x01\x08\x01\x00\x00", 5));
  write("empty.vec", "");
  write("wide.vec", wide);
  write("flag.vec", flag);
  write("cut.vec", good.substr(0, good.size() - 1));
  write("long.vec", good + "x");
  write("one.vec", le_file({bits_of(1.0)}));
  const struct {
    std::vector<std::string> files;
    std::string message;
  } cases[] = {
      {{"short.vec"}, "short.vec: shorter than its 6-byte header (5 bytes)"},
      {{"empty.vec"}, "empty.vec: shorter than its 6-byte header (0 bytes)"},
      {{"wide.vec"}, "wide.vec: component size is 4, not 8"},
      {{"flag.vec"}, "flag.vec: byte-order flag is 2, not 0 or 1"},
      {{"cut.vec"}, "cut.vec: holds 21 bytes, but 2 components take 22"},
      {{"long.vec"}, "long.vec: holds 23 bytes, but 2 components take 22"},
      {{"good.vec", "one.vec"},
       "one.vec: holds 1 component, but ../good.vec holds 2"},
      {{"good.vec", "missing.vec"}, "missing.vec: No such file or directory"},
  };
  for (const auto &c : cases) {
    const Outcome r = dump(c.files);
    EXPECT_EQ(1, r.status) << c.message;
    EXPECT_EQ("", r.out) << c.message;
    EXPECT_EQ("vecdump: ../" + c.message + "\n", r.err);
  }
}

TEST(vecdump, shows_what_the_experiment_wrote) {
  Sandbox box("vecdump_run");
  const Outcome run = box.run(REGRESSION_BINARY, {});
  ASSERT_EQ(0, run.status);
  const Outcome cloud =
      box.run(VECDUMP_BINARY, {"../points_X.vec", "../points_Y.vec"});
  ASSERT_EQ(0, cloud.status) << cloud.err;
  const auto rows = lines_of(cloud.out);
  ASSERT_EQ(30u, rows.size());
  EXPECT_EQ("0\t0.6", rows[0]);
  EXPECT_EQ("3\t3.8", rows[10]);
  EXPECT_EQ("9\t10", rows[29]);

  // The coefficient files, side by side, are the report's figures in full.
  const auto report = lines_of(run.out);
  const char *const pairs[4] = {"complet", "0_1", "0_2", "1_2"};
  for (int k = 0; k < 4; k++) {
    const std::string stem = std::string("../droite_nuage_") + pairs[k];
    const Outcome r =
        box.run(VECDUMP_BINARY, {stem + "_A.vec", stem + "_B.vec"});
    ASSERT_EQ(0, r.status) << r.err;
    char *end = nullptr;
    const double a = std::strtod(r.out.c_str(), &end);
    ASSERT_EQ('\t', *end) << r.out;
    const double b = std::strtod(end + 1, &end);
    ASSERT_EQ('\n', *end) << r.out;
    char printed[80];
    std::snprintf(printed, sizeof printed, " %f; %f       ", a, b);
    EXPECT_NE(std::string::npos, report[1 + k].find(printed))
        << printed << " in " << report[1 + k];
  }
}

// Width and height from a PNG's header chunk, or 0 x 0 if it is not a PNG.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string &png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; k++)
      v = (v << 8) | static_cast<unsigned char>(png[at + k]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(plot, draws_the_last_run_to_a_png) {
  for (const char *word : {static_cast<const char *>(nullptr), "36", "0"}) {
    Sandbox box("plot");
    ASSERT_NE(2, box.run(REGRESSION_BINARY, words_of(word)).status);
    const Outcome r = box.run("/bin/bash", {PLOT_SCRIPT, ".."});
    EXPECT_EQ(0, r.status) << label(word) << r.err;
    // gnuplot says nothing when all is well
    EXPECT_EQ("", r.err) << label(word);
    EXPECT_EQ((box.root() / "regression.png").string() + "\n", r.out);
    EXPECT_EQ((std::pair<std::uint32_t, std::uint32_t>{1000, 700}),
              png_size(box.file("regression.png")))
        << label(word);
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
  const char *const colours[4] = {"rgb(  0,   0,   0)", "rgb(214,  39,  40)",
                                  "rgb( 31, 119, 180)", "rgb( 44, 160,  44)"};
  for (const char *word : {static_cast<const char *>(nullptr), "33", "36"}) {
    Sandbox box("plot_svg");
    const Outcome run = box.run(REGRESSION_BINARY, words_of(word));
    ASSERT_NE(2, run.status);
    const Outcome r =
        box.run("/bin/bash", {PLOT_SCRIPT, "--output=picture.svg", ".."});
    ASSERT_EQ(0, r.status) << label(word) << r.err;
    EXPECT_EQ((box.run_dir() / "picture.svg").string() + "\n", r.out);
    const auto plots = plots_of(slurp(box.run_dir() / "picture.svg"));
    ASSERT_EQ(10u, plots.size()) << label(word);  // five plots, twice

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
    for (int k = 0; k < 4; k++) {
      const double a = values_of(box.file(
          ("droite_nuage_" + std::string(stems[k]) + "_A.vec").c_str()))[0];
      const double b = values_of(box.file(
          ("droite_nuage_" + std::string(stems[k]) + "_B.vec").c_str()))[0];
      const svg_plot &data = plots[1 + k], &key = plots[6 + k];
      const std::string what = label(word) + " " + titles[k];
      if (!std::isfinite(a) || !std::isfinite(b)) {
        EXPECT_EQ(std::string(titles[k]) + ": diverged", data.title) << what;
        EXPECT_TRUE(data.paths.empty()) << what;
        EXPECT_TRUE(key.paths.empty()) << what;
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
      // The key shows a sample in the same colour.
      ASSERT_EQ(1u, key.paths.size()) << what;
      EXPECT_EQ(colours[k], key.paths[0].stroke) << what;
    }
  }
}

TEST(plot, says_where_the_files_are_written_when_they_are_missing) {
  Sandbox box("plot_missing");
  const Outcome r = box.run("/bin/bash", {PLOT_SCRIPT, ".."});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "regression-plot: .. holds no points_X.vec nor 9 more of the ten "
      "files; regression writes them into the parent directory of its "
      "working directory, or into the directory given with --output-dir\n",
      r.err);
}

// The companions' command lines follow the same conventions as the
// experiment's: help on standard output and status 0, a usage error on
// standard error and status 2.
TEST(companions, answer_help_version_and_usage_errors) {
  Sandbox box("companions");
  const struct {
    std::vector<std::string> command;
    int status;
    std::string out_starts, err;
  } cases[] = {
      {{VECDUMP_BINARY, "--help"},
       0,
       "Usage: vecdump [OPTION]... FILE...\n",
       ""},
      {{VECDUMP_BINARY, "-h"}, 0, "Usage: vecdump", ""},
      {{VECDUMP_BINARY, "--version"},
       0,
       "vecdump " REGRESSION_VERSION "\n",
       ""},
      {{VECDUMP_BINARY, "--bogus", "x.vec"},
       2,
       "",
       "vecdump: unrecognized option '--bogus'\n"
       "Try 'vecdump --help' for more information.\n"},
      {{VECDUMP_BINARY},
       2,
       "",
       "vecdump: no file given\n"
       "Try 'vecdump --help' for more information.\n"},
      {{"/bin/bash", PLOT_SCRIPT, "--help"},
       0,
       "Usage: regression-plot [OPTION]... [DIR]\n",
       ""},
      {{"/bin/bash", PLOT_SCRIPT, "--version"},
       0,
       "regression-plot " REGRESSION_VERSION "\n",
       ""},
      {{"/bin/bash", PLOT_SCRIPT, "-x"},
       2,
       "",
       "regression-plot: invalid option -- 'x'\n"
       "Try 'regression-plot --help' for more information.\n"},
      {{"/bin/bash", PLOT_SCRIPT, "-o"},
       2,
       "",
       "regression-plot: option requires an argument -- 'o'\n"
       "Try 'regression-plot --help' for more information.\n"},
      {{"/bin/bash", PLOT_SCRIPT, "a", "b"},
       2,
       "",
       "regression-plot: one directory at most, not 'b' as well\n"
       "Try 'regression-plot --help' for more information.\n"},
  };
  for (const auto &c : cases) {
    const std::vector<std::string> words(c.command.begin() + 1,
                                         c.command.end());
    const Outcome r = box.run(c.command[0].c_str(), words);
    const std::string what = c.command.back();
    EXPECT_EQ(c.status, r.status) << what;
    EXPECT_EQ(0u, r.out.rfind(c.out_starts, 0)) << what << ": " << r.out;
    if (c.out_starts.empty()) {
      EXPECT_EQ("", r.out) << what;
    }
    EXPECT_EQ(c.err, r.err) << what;
  }
}

}  // namespace
