#include "vector.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fichier_vec.h"
#include "full_device.h"

using namespace regression;

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

std::vector<double> components(const double_vector_t &v) {
  return {v.components.get(), v.components.get() + v.N};
}

bytes read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh directory per test, removed afterwards.
class ExportTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vector_test_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char *name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST(constructors, build_the_documented_components) {
  EXPECT_EQ(0u, init_vector(0)->N);
  EXPECT_EQ(0u, iota(0)->N);
  EXPECT_EQ((std::vector<double>{0, 1, 2, 3}), components(*iota(4)));

  const point_t points[] = {{1.5, -2}, {3, 4}, {-0.0, 1e300}};
  EXPECT_EQ((std::vector<double>{1.5, 3, -0.0}),
            components(*create_vector_x(points, 3)));
  EXPECT_EQ((std::vector<double>{-2, 4, 1e300}),
            components(*create_vector_y(points, 3)));
  EXPECT_EQ((std::vector<double>{1.5}),
            components(*create_vector_x(points, 1)));
  EXPECT_EQ((std::vector<double>{-2}), components(*create_vector_y(points, 1)));
  EXPECT_EQ(0u, create_vector_x(points, 0)->N);
}

TEST(constructors, copy_coordinates_bit_for_bit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const point_t points[] = {{nan, -inf}, {-0.0, inf}};
  const auto x = create_vector_x(points, 2);
  const auto y = create_vector_y(points, 2);
  EXPECT_EQ(0, std::memcmp(&points[0].x, &x->components[0], 8));
  EXPECT_EQ(0, std::memcmp(&points[1].x, &x->components[1], 8));
  EXPECT_EQ(-inf, y->components[0]);
  EXPECT_EQ(inf, y->components[1]);
}

int calls = 0;
double twice(double v) {
  calls++;
  return 2 * v;
}

TEST(apply_function, maps_each_component_once_and_keeps_the_input) {
  const auto source = iota(3);
  calls = 0;
  const auto doubled = apply_function(source.get(), twice);
  EXPECT_EQ(3, calls);
  EXPECT_EQ((std::vector<double>{0, 2, 4}), components(*doubled));
  EXPECT_EQ((std::vector<double>{0, 1, 2}), components(*source));

  calls = 0;
  EXPECT_EQ(0u, apply_function(iota(0).get(), twice)->N);
  EXPECT_EQ(0, calls);
}

TEST(destroy_vector, clears_the_handle) {
  auto v = iota(5);
  destroy_vector(&v);
  EXPECT_EQ(nullptr, v);
}

TEST(get_endianness, is_little_on_this_host) {
  const std::uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  EXPECT_EQ(first, get_endianness());
}

TEST_F(ExportTest, writes_header_then_components) {
  ASSERT_EQ(1, get_endianness()) << "the byte literals below are little-endian";
  const point_t one[] = {{1.5, 0}};
  ASSERT_TRUE(
      export_vector(path("one.vec").c_str(), create_vector_x(one, 1).get()));
  EXPECT_EQ((bytes{0x01, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0xf8, 0x3f}),
            read_file(path("one.vec")));

  ASSERT_TRUE(export_vector(path("empty.vec").c_str(), iota(0).get()));
  EXPECT_EQ((bytes{0x01, 0x08, 0x00, 0x00, 0x00, 0x00}),
            read_file(path("empty.vec")));

  const auto thirty = iota(30);
  ASSERT_TRUE(export_vector(path("thirty.vec").c_str(), thirty.get()));
  const bytes file = read_file(path("thirty.vec"));
  ASSERT_EQ(246u, file.size());
  EXPECT_EQ((bytes{0x01, 0x08, 0x1e, 0x00, 0x00, 0x00}),
            bytes(file.begin(), file.begin() + 6));
  EXPECT_EQ(0, std::memcmp(file.data() + 6, thirty->components.get(), 240));
}

TEST_F(ExportTest, writes_non_finite_components_bit_for_bit) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::infinity(), -0.0};
  auto v = init_vector(4);
  std::memcpy(v->components.get(), values, sizeof values);
  ASSERT_TRUE(export_vector(path("odd.vec").c_str(), v.get()));
  const bytes file = read_file(path("odd.vec"));
  ASSERT_EQ(6u + sizeof values, file.size());
  EXPECT_EQ(0, std::memcmp(file.data() + 6, values, sizeof values));
}

TEST_F(ExportTest, replaces_a_longer_file) {
  std::ofstream(path("old.vec"), std::ios::binary) << std::string(1000, 'x');
  const point_t one[] = {{0, -3.25}};
  ASSERT_TRUE(
      export_vector(path("old.vec").c_str(), create_vector_y(one, 1).get()));
  const bytes file = read_file(path("old.vec"));
  ASSERT_EQ(14u, file.size());
  double value;
  std::memcpy(&value, file.data() + 6, 8);
  EXPECT_EQ(-3.25, value);
}

TEST_F(ExportTest, reports_a_path_that_cannot_be_opened) {
  fs::create_directory(path("a_directory.vec"));
  const std::string missing = path("no_such_dir/x.vec");
  const struct {
    std::string path;
    const char *error;
  } cases[] = {{path("a_directory.vec"), "Is a directory"},
               {missing, "No such file or directory"}};
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(export_vector(c.path.c_str(), iota(2).get()));
    EXPECT_EQ("regression: cannot write \"" + c.path + "\": " + c.error + "\n",
              testing::internal::GetCapturedStderr());
  }
  EXPECT_TRUE(fs::is_directory(path("a_directory.vec")));
}

TEST_F(ExportTest, reports_a_device_that_refuses_the_bytes) {
  fs::create_symlink(full_device(), path("full.vec"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(export_vector(path("full.vec").c_str(), iota(2).get()));
  EXPECT_EQ("regression: cannot write \"" + path("full.vec") +
                "\": No space left on device\n",
            testing::internal::GetCapturedStderr());
  EXPECT_TRUE(fs::is_symlink(path("full.vec")));  // the link is left alone
}

TEST_F(ExportTest, keeps_an_earlier_file) {
  // A file size limit makes the write fail part way, with EFBIG once the
  // signal that would otherwise end the process is ignored: the partial
  // file goes, and the name keeps what it held. (The captured message is
  // under the limit too: the test's name keeps it short.)
  std::ofstream(path("short.vec"), std::ios::binary) << "an earlier file";
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 100;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
  testing::internal::CaptureStderr();
  const bool written =
      export_vector(path("short.vec").c_str(), iota(1000).get());
  const std::string err = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ("regression: cannot write \"" + path("short.vec") +
                "\": File too large\n",
            err);
  const std::string earlier = "an earlier file";
  EXPECT_EQ(bytes(earlier.begin(), earlier.end()),
            read_file(path("short.vec")));
  for (const auto &entry : fs::directory_iterator(path(""))) {
    EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
  }
}

}  // namespace
