// vecdump as a user meets it: on files the experiment wrote and on byte
// fixtures of every shape, on what lies outside its control (names that are
// not regular files, headers that announce more than the file holds, a
// memory limit, a standard output that cannot be written), on names and
// words that would break a message's line, and at its command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "sandbox.h"
#include "vec_bytes.h"

namespace {

const char kHint[] = "Try 'vecdump --help' for more information.\n";
constexpr char kPython[] = "/usr/bin/python3";

// Under the sanitizers the process reserves far more address space than
// any limit below, so the limits only apply to a plain build.
#ifdef REGRESSION_SANITIZED
constexpr bool kLimitsApply = false;
#else
constexpr bool kLimitsApply = true;
#endif

class VecdumpTest : public testing::Test {
 protected:
  VecdumpTest() : box_("vecdump") {}

  // A file in the working directory, so that a word names it as it is.
  void write(const std::string &name, const bytes &content) {
    std::ofstream(box_.run_dir() / name, std::ios::binary) << content;
  }
  // A file of `size` bytes that starts with `head` and holds zeros after
  // it, without the zeros taking room on the disk.
  void write_sparse(const std::string &name, const bytes &head,
                    std::uintmax_t size) {
    write(name, head);
    fs::resize_file(box_.run_dir() / name, size);
  }
  // vecdump with the words as they stand, killed after 20 seconds: a
  // program that waits on its input shows as status 137, not as a hung
  // suite.
  Outcome dump(const std::vector<std::string> &words,
               const Options &options = {}) {
    std::vector<std::string> command = {"-s", "KILL", "20", VECDUMP_BINARY};
    command.insert(command.end(), words.begin(), words.end());
    return box_.run("/usr/bin/timeout", command, options);
  }
  // vecdump refusing what the words name: status 1, nothing on standard
  // output, and `message` alone on standard error.
  void expect_refused(const std::vector<std::string> &words,
                      const std::string &message, const Options &options = {}) {
    const Outcome r = dump(words, options);
    EXPECT_EQ(1, r.status) << message;
    EXPECT_EQ("", r.out) << message;
    EXPECT_EQ("vecdump: " + message + "\n", r.err);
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
  write("values.vec", le_file(values));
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
  write("odd.vec", le_file_of_bits(bits));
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
  write("two.vec", le_file({1.0, 2.0}));
  write("none.vec", le_file({}));
  EXPECT_EQ("2\n", dump({"--count", "two.vec", "two.vec"}).out);
  EXPECT_EQ("0\n", dump({"-c", "none.vec"}).out);
  const Outcome mixed = dump({"--count", "two.vec", "none.vec"});
  EXPECT_EQ(1, mixed.status);
  EXPECT_EQ("", mixed.out);
}

TEST_F(VecdumpTest, rejects_a_malformed_file_without_printing_a_table) {
  const bytes good = le_file({1.0, 2.0});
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
  write("one.vec", le_file({1.0}));
  const struct {
    std::vector<std::string> files;
    std::string message;
  } cases[] = {
      {{"short.vec"},
       "\"short.vec\": shorter than its 6-byte header (5 bytes)"},
      {{"empty.vec"},
       "\"empty.vec\": shorter than its 6-byte header (0 bytes)"},
      {{"wide.vec"}, "\"wide.vec\": component size is 4, not 8"},
      {{"flag.vec"}, "\"flag.vec\": byte-order flag is 2, not 0 or 1"},
      {{"cut.vec"}, "\"cut.vec\": holds 21 bytes, but 2 components take 22"},
      {{"long.vec"}, "\"long.vec\": holds 23 bytes, but 2 components take 22"},
      {{"good.vec", "one.vec"},
       "\"one.vec\": holds 1 component, but \"good.vec\" holds 2"},
      {{"good.vec", "missing.vec"},
       "\"missing.vec\": No such file or directory"},
  };
  for (const auto &c : cases) expect_refused(c.files, c.message);
}

// The CSV's header holds each name as it was given, less a final ".vec":
// in double quotes where a comma, a double quote, a CR or a LF would
// otherwise end the field or the row, or where the field would be empty;
// every other byte as it is, so that a CSV reader gets the name back.
TEST_F(VecdumpTest, csv_header_holds_the_names_as_given) {
  const struct {
    std::string name, field;
  } cases[] = {
      {"plain.vec", "plain"},
      {"no_suffix", "no_suffix"},
      {"twice.vec.vec", "twice.vec"},
      {"upper.VEC", "upper.VEC"},
      {"./dot.vec", "./dot"},
      {".vec", "\"\""},
      {"a,b.vec", "\"a,b\""},
      {"q\"uote.vec", "\"q\"\"uote\""},
      {"\"\".vec", "\"\"\"\"\"\""},
      {"a\nb.vec", "\"a\nb\""},
      {"cr\r.vec", "\"cr\r\""},
      {"-dash.vec", "-dash"},
      {"bad\xff\xfe.vec", "bad\xff\xfe"},
      {"tab\there.vec", "tab\there"},
      {" space .vec", " space "},
      {"it's `touch x` $(y).vec", "it's `touch x` $(y)"},
      {"\xc3\xa9t\xc3\xa9.vec", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto &c : cases) {
    write(c.name, le_file({1.5, -0.0}));
    const Outcome r = dump({"--csv", "--", c.name});
    EXPECT_EQ(0, r.status) << c.field << r.err;
    EXPECT_EQ(c.field + "\r\n1.5\r\n-0\r\n", r.out);
    EXPECT_EQ("", r.err) << c.field;
  }
  // Side by side in the order given, the same file as often as it is named.
  write("two.vec", le_file({2.0, 1e300}));
  EXPECT_EQ("\"a,b\",two,\"a,b\"\r\n1.5,2,1.5\r\n-0,1e+300,-0\r\n",
            dump({"--csv", "a,b.vec", "two.vec", "a,b.vec"}).out);
  EXPECT_FALSE(fs::exists(box_.run_dir() / "x"));
}

// Whatever the table refuses, the CSV refuses in the same words, before its
// header is printed.
TEST_F(VecdumpTest, csv_refuses_what_the_table_refuses) {
  const bytes good = le_file({1.0, 2.0});
  write("good.vec", good);
  write("one.vec", le_file({1.0}));
  write("a\n\"b\",.vec", le_file({1.0}));
  write("short.vec", bytes("\x01\x08\x01\x00\x00", 5));
  write("cut.vec", good.substr(0, good.size() - 1));
  write("long.vec", good + "x");
  write("huge.vec", le_file({2.0}, 0xffffffff));
  ASSERT_EQ(0, mkfifo((box_.run_dir() / "fifo.vec").c_str(), 0600));
  fs::create_directory(box_.run_dir() / "dir.vec");
  const struct {
    std::vector<std::string> files;
    std::string message;
  } cases[] = {
      {{"good.vec", "one.vec"},
       "\"one.vec\": holds 1 component, but \"good.vec\" holds 2"},
      {{"one.vec", "good.vec"},
       "\"good.vec\": holds 2 components, but \"one.vec\" holds 1"},
      {{"good.vec", "a\n\"b\",.vec"},
       "\"a\\n\\\"b\\\",.vec\": holds 1 component, but \"good.vec\" holds 2"},
      {{"good.vec", "missing.vec"},
       "\"missing.vec\": No such file or directory"},
      {{"short.vec"},
       "\"short.vec\": shorter than its 6-byte header (5 bytes)"},
      {{"good.vec", "cut.vec"},
       "\"cut.vec\": holds 21 bytes, but 2 components take 22"},
      {{"long.vec", "good.vec"},
       "\"long.vec\": holds 23 bytes, but 2 components take 22"},
      {{"huge.vec"},
       "\"huge.vec\": holds 14 bytes, but 4294967295 components take "
       "34359738366"},
      {{"good.vec", "fifo.vec"}, "\"fifo.vec\": a FIFO, not a regular file"},
      {{"dir.vec"}, "\"dir.vec\": a directory, not a regular file"},
      {{"/dev/zero"}, "\"/dev/zero\": a character device, not a regular file"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> words = {"--csv", "--"};
    words.insert(words.end(), c.files.begin(), c.files.end());
    expect_refused(words, c.message);
  }
}

// What a reader of the CSV makes of each field: the file's bits, or for a
// NaN that carries a payload the plain quiet NaN of its sign.
std::uint64_t read_back_as(std::uint64_t bits) {
  const bool nan = (bits & 0x7ff0000000000000) == 0x7ff0000000000000 &&
                   (bits & 0x000fffffffffffff) != 0;
  if (!nan) return bits;
  return (bits & 0x8000000000000000) | 0x7ff8000000000000;
}

// Python's csv module reads the header back to the names and every field
// back to the file's bits, through float(); strtod, here, the same through
// the same text. The files are long enough to be read in several blocks,
// one of them big-endian, under names that must be quoted.
TEST_F(VecdumpTest, csv_reads_back_bit_for_bit_in_python_and_strtod) {
  std::vector<std::uint64_t> bits = {
      bits_of(0.0),       bits_of(-0.0),      0x1,
      0x000fffffffffffff, 0x0010000000000000, bits_of(DBL_MAX),
      bits_of(-DBL_MAX),  bits_of(0.1),       bits_of(1.0 / 3.0),
      bits_of(1e21),      bits_of(1e22),      bits_of(5e-310),
      bits_of(-2.5),      0x7ff0000000000000, 0xfff0000000000000,
      0x7ff8000000000000, 0xfff8000000000000, 0x7ff0000000000001,
      0xfff4000000000000, 0x7ff8000000000001};
  std::mt19937_64 draws(20240601);
  while (bits.size() < 100'003) bits.push_back(draws());
  // Each file holds the patterns in another order, so that a column read
  // into another's place shows.
  std::vector<std::uint64_t> reversed(bits.rbegin(), bits.rend());
  std::vector<std::uint64_t> rotated(bits.begin() + 7, bits.end());
  rotated.insert(rotated.end(), bits.begin(), bits.begin() + 7);
  const struct {
    std::string name, field;
    bytes content;
    const std::vector<std::uint64_t> *bits;
  } files[] = {
      {"x,1.vec", "\"x,1\"", le_file_of_bits(bits), &bits},
      {"q\"2\r\n.vec", "\"q\"\"2\r\n\"", be_file_of_bits(reversed), &reversed},
      {"bad\xff.vec", "bad\xff", le_file_of_bits(rotated), &rotated},
  };
  std::vector<std::string> words = {"--csv", "--"};
  std::string header;
  for (const auto &f : files) {
    write(f.name, f.content);
    words.push_back(f.name);
    header += (header.empty() ? "" : ",") + f.field;
  }
  const Outcome r = dump(words);
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(0u, r.out.rfind(header + "\r\n", 0));

  // strtod, row by row.
  std::size_t at = header.size() + 2;
  for (std::size_t k = 0; k < bits.size(); k++) {
    const std::size_t end = r.out.find("\r\n", at);
    ASSERT_NE(std::string::npos, end) << "row " << k;
    const char *field = r.out.c_str() + at;
    for (std::size_t col = 0; col < 3; col++) {
      char *after = nullptr;
      const double v = std::strtod(field, &after);
      ASSERT_EQ(read_back_as((*files[col].bits)[k]), bits_of(v))
          << "row " << k << ", column " << col << ": "
          << std::string(field, static_cast<std::size_t>(after - field));
      ASSERT_EQ(col < 2 ? ',' : '\r', *after) << "row " << k;
      field = after + 1;
    }
    at = end + 2;
  }
  EXPECT_EQ(r.out.size(), at);

  const fs::path csv = box_.root() / "out.csv";
  std::ofstream(csv, std::ios::binary) << r.out;
  const char script[] = R"(
import csv, os, struct, sys
with open(sys.argv[1], newline="", encoding="utf-8",
          errors="surrogateescape") as f:
    header, *rows = list(csv.reader(f, strict=True))
for col, name in enumerate(header):
    with open(os.fsencode(name + ".vec"), "rb") as f:
        data = f.read()
    order = "<" if data[0] == 1 else ">"
    (n,) = struct.unpack(order + "I", data[2:6])
    if len(rows) != n:
        sys.exit(f"{name!r}: {len(rows)} rows for {n} components")
    for k, row in enumerate(rows):
        (want,) = struct.unpack(order + "Q", data[6 + 8 * k : 14 + 8 * k])
        if want & 0x7FF0000000000000 == 0x7FF0000000000000 and want & (2**52 - 1):
            want = want & 2**63 | 0x7FF8000000000000
        (got,) = struct.unpack("<Q", struct.pack("<d", float(row[col])))
        if len(row) != len(header) or got != want:
            sys.exit(f"{name!r}, row {k}: {row!r} reads back as {got:#x}, not {want:#x}")
print(len(header), len(rows))
)";
  const Outcome py = box_.run(kPython, {"-c", script, csv.string()});
  EXPECT_EQ(0, py.status) << py.err;
  EXPECT_EQ("3 " + std::to_string(bits.size()) + "\n", py.out);
  EXPECT_EQ("", py.err);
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

// The CSV of a run's files is their table with commas and CRLF, under their
// names: the points in one, the eight coefficients in one row.
TEST(vecdump, writes_the_experiments_files_as_csv) {
  Sandbox box("vecdump_csv_run");
  ASSERT_EQ(0, box.run(REGRESSION_BINARY, {}).status);
  std::vector<std::string> points = {"../points_X.vec", "../points_Y.vec"};
  std::vector<std::string> lines;
  for (const char *name : kFiles) {
    if (std::strncmp(name, "droite", 6) == 0) {
      lines.push_back(std::string("../") + name);
    }
  }
  ASSERT_EQ(8u, lines.size());
  for (const auto &files : {points, lines}) {
    const Outcome table = box.run(VECDUMP_BINARY, files);
    ASSERT_EQ(0, table.status) << table.err;
    std::vector<std::string> words = {"--csv"};
    words.insert(words.end(), files.begin(), files.end());
    const Outcome csv = box.run(VECDUMP_BINARY, words);
    EXPECT_EQ(0, csv.status) << csv.err;
    std::string header;
    for (const auto &f : files) {
      header += (header.empty() ? "" : ",") + f.substr(0, f.size() - 4);
    }
    EXPECT_EQ(header + "\r\n" +
                  std::regex_replace(
                      std::regex_replace(table.out, std::regex("\t"), ","),
                      std::regex("\n"), "\r\n"),
              csv.out);
    EXPECT_EQ("", csv.err);
  }
  const Outcome csv = box.run(VECDUMP_BINARY, {"--csv", points[0], points[1]});
  EXPECT_EQ(0u, csv.out.rfind("../points_X,../points_Y\r\n0,0.6\r\n", 0))
      << csv.out;
}

// Its command line follows the experiment's conventions: help on standard
// output and status 0, a usage error on standard error and status 2.
TEST_F(VecdumpTest, answers_help_version_and_usage_errors) {
  const struct {
    std::vector<std::string> words;
    int status;
    std::string out_starts, err;
  } cases[] = {
      {{"--help"}, 0, "Usage: vecdump [OPTION]... FILE...\n", ""},
      {{"-h"}, 0, "Usage: vecdump", ""},
      {{"--version"}, 0, "vecdump " REGRESSION_VERSION "\n", ""},
      {{"--bogus", "x.vec"},
       2,
       "",
       "vecdump: unrecognized option \"--bogus\"\n" + std::string(kHint)},
      {{}, 2, "", "vecdump: no file given\n" + std::string(kHint)},
      {{"--csv"}, 2, "", "vecdump: no file given\n" + std::string(kHint)},
      {{"--csv", "--help"}, 0, "Usage: vecdump", ""},
  };
  for (const auto &c : cases) {
    const Outcome r = dump(c.words);
    const std::string what = c.words.empty() ? "(no word)" : c.words.back();
    EXPECT_EQ(c.status, r.status) << what;
    EXPECT_EQ(0u, r.out.rfind(c.out_starts, 0)) << what << ": " << r.out;
    if (c.out_starts.empty()) {
      EXPECT_EQ("", r.out) << what;
    }
    EXPECT_EQ(c.err, r.err) << what;
  }
}

// A device, a FIFO, a directory: refused from what the name is, before
// anything is read from it (reading /dev/zero or /dev/urandom would never
// end, opening a FIFO would wait for a writer).
TEST_F(VecdumpTest, refuses_what_is_not_a_regular_file_without_reading) {
  write("good.vec", le_file({1.0}));
  ASSERT_EQ(0, mkfifo((box_.run_dir() / "fifo.vec").c_str(), 0600));
  fs::create_directory(box_.run_dir() / "dir.vec");
  fs::create_symlink("/dev/zero", box_.run_dir() / "zero.vec");
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"/dev/zero"}, "\"/dev/zero\": a character device, not a regular file"},
      {{"/dev/urandom"},
       "\"/dev/urandom\": a character device, not a regular file"},
      {{"/dev/null"}, "\"/dev/null\": a character device, not a regular file"},
      {{"fifo.vec"}, "\"fifo.vec\": a FIFO, not a regular file"},
      {{"dir.vec"}, "\"dir.vec\": a directory, not a regular file"},
      {{"."}, "\".\": a directory, not a regular file"},
      {{"zero.vec"}, "\"zero.vec\": a character device, not a regular file"},
      {{"--count", "/dev/urandom"},
       "\"/dev/urandom\": a character device, not a regular file"},
      {{"good.vec", "fifo.vec"}, "\"fifo.vec\": a FIFO, not a regular file"},
  };
  for (const auto &c : cases) expect_refused(c.words, c.message);
}

// A header is believed only as far as the bytes behind it bear it out: a
// file announcing 2^32 - 1 components in 8 bytes of them, or one component
// followed by a terabyte (which no reader could read through in the time
// allowed), is refused at once, having cost a few bytes of reading and of
// memory. Under a memory limit an allocation of the size announced would
// fail and change the message.
TEST_F(VecdumpTest, reads_no_more_than_the_header_announces) {
  write("huge.vec", le_file({2.0}, 0xffffffff));
  write_sparse("tail.vec", le_file({2.0}), 1'000'000'000'000);
  write("byte.vec", le_file({2.0}) + "x");
  Options limited;
  if (kLimitsApply) limited.shell_prefix = "ulimit -v 100000; ";
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"huge.vec"},
       "\"huge.vec\": holds 14 bytes, but 4294967295 components take "
       "34359738366"},
      {{"--count", "huge.vec"},
       "\"huge.vec\": holds 14 bytes, but 4294967295 components take "
       "34359738366"},
      {{"tail.vec"},
       "\"tail.vec\": holds 1000000000000 bytes, but 1 component takes 14"},
      {{"-c", "tail.vec"},
       "\"tail.vec\": holds 1000000000000 bytes, but 1 component takes 14"},
      {{"byte.vec"}, "\"byte.vec\": holds 15 bytes, but 1 component takes 14"},
  };
  for (const auto &c : cases) expect_refused(c.words, c.message, limited);
}

// The table keeps every file's components in memory; a file too large for
// the memory left is one line and status 1, not an abort, while --count,
// which keeps none, and --csv, which keeps a block of each, still answer.
TEST_F(VecdumpTest, a_file_too_large_for_memory_is_a_message) {
  if (!kLimitsApply) GTEST_SKIP() << "no memory limit under the sanitizers";
  constexpr std::uint32_t kCount = 1u << 25;  // 256 MiB of components
  write_sparse("big.vec", le_file({}, kCount), 6 + 8ull * kCount);
  Options limited;
  limited.shell_prefix = "ulimit -v 150000; ";
  const Outcome table = dump({"big.vec"}, limited);
  EXPECT_EQ(1, table.status);
  EXPECT_EQ("", table.out);
  EXPECT_EQ("vecdump: \"big.vec\": Cannot allocate memory\n", table.err);
  const Outcome count = dump({"--count", "big.vec", "big.vec"}, limited);
  EXPECT_EQ(0, count.status) << count.err;
  EXPECT_EQ(std::to_string(kCount) + "\n", count.out);
  Options to_null = limited;
  to_null.out_path = "/dev/null";
  const Outcome csv = dump({"--csv", "big.vec", "big.vec"}, to_null);
  EXPECT_EQ(0, csv.status) << csv.err;
  EXPECT_EQ("", csv.err);
  // Without the limit the same file reads: the message was the limit's.
  const Outcome free = dump({"--count", "big.vec"});
  EXPECT_EQ(0, free.status) << free.err;
}

// Counts in messages agree with their nouns.
TEST_F(VecdumpTest, says_one_component_and_one_byte_in_the_singular) {
  write("none.vec", le_file({}));
  write("one.vec", le_file({1.0}));
  write("two.vec", le_file({1.0, 2.0}));
  write("byte.vec", "\x01");
  write("bare.vec", le_file({}, 1));
  write("half.vec", le_file({1.0}, 2));
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"two.vec", "one.vec"},
       "\"one.vec\": holds 1 component, but \"two.vec\" holds 2"},
      {{"one.vec", "two.vec"},
       "\"two.vec\": holds 2 components, but \"one.vec\" holds 1"},
      {{"one.vec", "none.vec"},
       "\"none.vec\": holds 0 components, but \"one.vec\" holds 1"},
      {{"byte.vec"}, "\"byte.vec\": shorter than its 6-byte header (1 byte)"},
      {{"bare.vec"}, "\"bare.vec\": holds 6 bytes, but 1 component takes 14"},
      {{"half.vec"}, "\"half.vec\": holds 14 bytes, but 2 components take 22"},
  };
  for (const auto &c : cases) expect_refused(c.words, c.message);
}

// Whatever is to be printed, a standard output that refuses it is status 1
// and one line: at the final flush (a short help) as well as part way
// through a table larger than stdio's buffer.
TEST_F(VecdumpTest, a_failed_write_is_status_1_and_a_message) {
  write("one.vec", le_file({1.5}));
  write("many.vec", le_file(std::vector<double>(100'000, 0.1)));
  Options full;
  full.out_path = "/dev/full";
  const struct {
    std::vector<std::string> words;
    std::string what;
  } cases[] = {
      {{"--help"}, "the help"},
      {{"-h"}, "the help"},
      {{"--version"}, "the version"},
      {{"one.vec"}, "the table"},
      {{"many.vec", "many.vec"}, "the table"},
      {{"--count", "one.vec"}, "the count"},
      {{"--csv", "one.vec"}, "the CSV"},
      {{"--csv", "many.vec", "many.vec"}, "the CSV"},
  };
  for (const auto &c : cases) {
    const Outcome r = dump(c.words, full);
    EXPECT_EQ(1, r.status) << c.what;
    EXPECT_EQ("vecdump: cannot write " + c.what + ": No space left on device\n",
              r.err);
  }
}

// The same escapes as the system's other messages: a name is data, and a
// message that shows it stays one line and sends nothing raw to the
// terminal.
TEST_F(VecdumpTest, names_in_messages_keep_them_one_line) {
  const struct {
    std::string name, shown;
  } names[] = {
      {"a\nb.vec", "a\\nb.vec"},
      {"tab\there.vec", "tab\\there.vec"},
      {"esc\x1b[31m.vec", "esc\\x1b[31m.vec"},
      {"bad\xff\xfe.vec", "bad\\xff\\xfe.vec"},
      {"cr\r.vec", "cr\\r.vec"},
      {"back\\slash.vec", "back\\\\slash.vec"},
      {"it's `touch x` \"$(y)\".vec", "it's `touch x` \\\"$(y)\\\".vec"},
      {"-dash.vec", "-dash.vec"},
      {"\xc3\xa9t\xc3\xa9.vec", "\xc3\xa9t\xc3\xa9.vec"},
  };
  write("two.vec", le_file({1.0, 2.0}));
  for (auto n : names) {
    n.shown = "\"" + n.shown + "\"";  // quoted whole, as every name is
    const Outcome missing = dump({"--", n.name});
    EXPECT_EQ(1, missing.status) << n.shown;
    EXPECT_EQ("vecdump: " + n.shown + ": No such file or directory\n",
              missing.err);

    write(n.name, "\x01\x08");
    const Outcome malformed = dump({"--", n.name});
    EXPECT_EQ(
        "vecdump: " + n.shown + ": shorter than its 6-byte header (2 bytes)\n",
        malformed.err);

    // Both names of a mismatch, either way round.
    write(n.name, le_file({1.0}));
    const Outcome after = dump({"--", "two.vec", n.name});
    EXPECT_EQ("vecdump: " + n.shown +
                  ": holds 1 component, but \"two.vec\" "
                  "holds 2\n",
              after.err);
    const Outcome before = dump({"--", n.name, "two.vec"});
    EXPECT_EQ("vecdump: \"two.vec\": holds 2 components, but " + n.shown +
                  " holds 1\n",
              before.err);
    // A well-formed file under such a name is read like any other.
    const Outcome good = dump({"--", n.name});
    EXPECT_EQ(0, good.status) << n.shown << good.err;
    EXPECT_EQ("1\n", good.out) << n.shown;
    EXPECT_TRUE(fs::remove(box_.run_dir() / n.name)) << n.shown;
  }
  // Nothing ran what a name held.
  EXPECT_FALSE(fs::exists(box_.run_dir() / "x"));
}

// getopt's texts, each naming vecdump whatever path started it, with the
// word quoted as the names are; then the hint.
TEST_F(VecdumpTest, option_errors_quote_the_word) {
  write("one.vec", le_file({1.0}));
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--x", "one.vec"}, "unrecognized option \"--x\""},
      {{"one.vec", "--bogus=1"}, "unrecognized option \"--bogus=1\""},
      {{"--countx"}, "unrecognized option \"--countx\""},
      {{"--a\nb"}, "unrecognized option \"--a\\nb\""},
      {{"--\x1b]0;title\x07"}, "unrecognized option \"--\\x1b]0;title\\x07\""},
      {{"--\xff"}, "unrecognized option \"--\\xff\""},
      {{"-x"}, "invalid option -- \"x\""},
      {{"-cx", "one.vec"}, "invalid option -- \"x\""},
      {{"-dash.vec"}, "invalid option -- \"d\""},
      {{"-\n"}, "invalid option -- \"\\n\""},
      {{"-\x1b"}, "invalid option -- \"\\x1b\""},
      {{"-\xe9"}, "invalid option -- \"\\xe9\""},
      {{"--count=1", "one.vec"}, "option '--count' doesn't allow an argument"},
      {{"--co=\n"}, "option '--count' doesn't allow an argument"},
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--vers="}, "option '--version' doesn't allow an argument"},
      {{"--csv=1", "one.vec"}, "option '--csv' doesn't allow an argument"},
      {{"--c", "one.vec"},
       "option \"--c\" is ambiguous; possibilities: '--count' '--csv'"},
      {{"--c=\n"},
       "option \"--c=\\n\" is ambiguous; possibilities: '--count' '--csv'"},
      {{"--count", "--csv", "one.vec"},
       "options '--count' and '--csv' are incompatible"},
      {{"--csv", "-c", "one.vec"},
       "options '--count' and '--csv' are incompatible"},
  };
  for (const auto &c : cases) {
    const Outcome r = dump(c.words);
    EXPECT_EQ(2, r.status) << c.message;
    EXPECT_EQ("", r.out) << c.message;
    EXPECT_EQ("vecdump: " + c.message + "\n" + kHint, r.err);
  }
  // Abbreviations of the long options are taken, as getopt takes them.
  EXPECT_EQ("1\n", dump({"--co", "one.vec"}).out);
  EXPECT_EQ("vecdump " REGRESSION_VERSION "\n", dump({"--vers"}).out);
}

}  // namespace
