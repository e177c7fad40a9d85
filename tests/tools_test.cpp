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
  // vecdump on files of the sandbox's root, run from its working directory.
  Outcome dump(const std::vector<std::string> &names) {
    std::vector<std::string> words;
    for (const auto &n : names) words.push_back("../" + n);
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

TEST_F(VecdumpTest, names_non_finite_values) {
  write("odd.vec",
        le_file({0x7ff8000000000000, 0xfff8000000000000, 0x7ff0000000000001,
                 0x7ff0000000000000, 0xfff0000000000000}));
  const Outcome r = dump({"odd.vec"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("nan\nnan\nnan\ninf\n-inf\n", r.out);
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
       "one.vec: holds 1 components, but ../good.vec holds 2"},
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
    double a, b;
    ASSERT_EQ(2, std::sscanf(r.out.c_str(), "%lf\t%lf", &a, &b)) << r.out;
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
    EXPECT_EQ("", r.err) << label(
        word);  // gnuplot says nothing when all is well
    EXPECT_EQ((box.root() / "regression.png").string() + "\n", r.out);
    EXPECT_EQ((std::pair<std::uint32_t, std::uint32_t>{1000, 700}),
              png_size(box.file("regression.png")))
        << label(word);
  }
}

}  // namespace
