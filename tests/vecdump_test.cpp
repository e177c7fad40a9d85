// vecdump on what lies outside its control: names that are not regular
// files, headers that announce more than the file holds, a memory limit, a
// standard output that cannot be written, and names and words that would
// break a message's line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

using bytes = std::string;

// A little-endian vector file holding `values`, or announcing `announced`
// components when given.
bytes le_file(const std::vector<double> &values, std::int64_t announced = -1) {
  bytes out = {1, 8};
  const auto n = static_cast<std::uint32_t>(
      announced < 0 ? static_cast<std::int64_t>(values.size()) : announced);
  for (int k = 0; k < 4; k++) out += static_cast<char>((n >> (8 * k)) & 0xff);
  for (double v : values) {
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    for (int k = 0; k < 8; k++) out += static_cast<char>((b >> (8 * k)) & 0xff);
  }
  return out;
}

const char kHint[] = "Try 'vecdump --help' for more information.\n";

// Under the sanitizers the process reserves far more address space than
// any limit below, so the limits only apply to a plain build.
#ifdef REGRESSION_SANITIZED
constexpr bool kLimitsApply = false;
#else
constexpr bool kLimitsApply = true;
#endif

class VecdumpInput : public testing::Test {
 protected:
  VecdumpInput() : box_("vecdump_input") {}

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

  Sandbox box_;
};

// A device, a FIFO, a directory: refused from what the name is, before
// anything is read from it (reading /dev/zero or /dev/urandom would never
// end, opening a FIFO would wait for a writer).
TEST_F(VecdumpInput, refuses_what_is_not_a_regular_file_without_reading) {
  write("good.vec", le_file({1.0}));
  ASSERT_EQ(0, mkfifo((box_.run_dir() / "fifo.vec").c_str(), 0600));
  fs::create_directory(box_.run_dir() / "dir.vec");
  fs::create_symlink("/dev/zero", box_.run_dir() / "zero.vec");
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"/dev/zero"}, "/dev/zero: a character device, not a regular file"},
      {{"/dev/urandom"},
       "/dev/urandom: a character device, not a regular file"},
      {{"/dev/null"}, "/dev/null: a character device, not a regular file"},
      {{"fifo.vec"}, "fifo.vec: a FIFO, not a regular file"},
      {{"dir.vec"}, "dir.vec: a directory, not a regular file"},
      {{"."}, ".: a directory, not a regular file"},
      {{"zero.vec"}, "zero.vec: a character device, not a regular file"},
      {{"--count", "/dev/urandom"},
       "/dev/urandom: a character device, not a regular file"},
      {{"good.vec", "fifo.vec"}, "fifo.vec: a FIFO, not a regular file"},
  };
  for (const auto &c : cases) {
    const Outcome r = dump(c.words);
    EXPECT_EQ(1, r.status) << c.message;
    EXPECT_EQ("", r.out) << c.message;
    EXPECT_EQ("vecdump: " + c.message + "\n", r.err);
  }
}

// A header is believed only as far as the bytes behind it bear it out: a
// file announcing 2^32 - 1 components in 8 bytes of them, or one component
// followed by a terabyte (which no reader could read through in the time
// allowed), is refused at once, having cost a few bytes of reading and of
// memory. Under a memory limit an allocation of the size announced would
// fail and change the message.
TEST_F(VecdumpInput, reads_no_more_than_the_header_announces) {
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
       "huge.vec: holds 14 bytes, but 4294967295 components take "
       "34359738366"},
      {{"--count", "huge.vec"},
       "huge.vec: holds 14 bytes, but 4294967295 components take "
       "34359738366"},
      {{"tail.vec"},
       "tail.vec: holds 1000000000000 bytes, but 1 component takes 14"},
      {{"-c", "tail.vec"},
       "tail.vec: holds 1000000000000 bytes, but 1 component takes 14"},
      {{"byte.vec"}, "byte.vec: holds 15 bytes, but 1 component takes 14"},
  };
  for (const auto &c : cases) {
    const Outcome r = dump(c.words, limited);
    EXPECT_EQ(1, r.status) << c.message;
    EXPECT_EQ("", r.out) << c.message;
    EXPECT_EQ("vecdump: " + c.message + "\n", r.err);
  }
}

// The table keeps every file's components in memory; a file too large for
// the memory left is one line and status 1, not an abort, while --count,
// which keeps none, still answers.
TEST_F(VecdumpInput, a_file_too_large_for_memory_is_a_message) {
  if (!kLimitsApply) GTEST_SKIP() << "no memory limit under the sanitizers";
  constexpr std::uint32_t kCount = 1u << 25;  // 256 MiB of components
  write_sparse("big.vec", le_file({}, kCount), 6 + 8ull * kCount);
  Options limited;
  limited.shell_prefix = "ulimit -v 150000; ";
  const Outcome table = dump({"big.vec"}, limited);
  EXPECT_EQ(1, table.status);
  EXPECT_EQ("", table.out);
  EXPECT_EQ("vecdump: big.vec: Cannot allocate memory\n", table.err);
  const Outcome count = dump({"--count", "big.vec", "big.vec"}, limited);
  EXPECT_EQ(0, count.status) << count.err;
  EXPECT_EQ(std::to_string(kCount) + "\n", count.out);
  // Without the limit the same file reads: the message was the limit's.
  const Outcome free = dump({"--count", "big.vec"});
  EXPECT_EQ(0, free.status) << free.err;
}

// Counts in messages agree with their nouns.
TEST_F(VecdumpInput, says_one_component_and_one_byte_in_the_singular) {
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
       "one.vec: holds 1 component, but two.vec holds 2"},
      {{"one.vec", "two.vec"},
       "two.vec: holds 2 components, but one.vec holds 1"},
      {{"one.vec", "none.vec"},
       "none.vec: holds 0 components, but one.vec holds 1"},
      {{"byte.vec"}, "byte.vec: shorter than its 6-byte header (1 byte)"},
      {{"bare.vec"}, "bare.vec: holds 6 bytes, but 1 component takes 14"},
      {{"half.vec"}, "half.vec: holds 14 bytes, but 2 components take 22"},
  };
  for (const auto &c : cases) {
    const Outcome r = dump(c.words);
    EXPECT_EQ(1, r.status) << c.message;
    EXPECT_EQ("", r.out) << c.message;
    EXPECT_EQ("vecdump: " + c.message + "\n", r.err);
  }
}

// Whatever is to be printed, a standard output that refuses it is status 1
// and one line: at the final flush (a short help) as well as part way
// through a table larger than stdio's buffer.
TEST_F(VecdumpInput, a_failed_write_is_status_1_and_a_message) {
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
TEST_F(VecdumpInput, names_in_messages_keep_them_one_line) {
  const struct {
    std::string name, shown;
  } names[] = {
      {"a\nb.vec", "a\\nb.vec"},
      {"tab\there.vec", "tab\\there.vec"},
      {"esc\x1b[31m.vec", "esc\\x1b[31m.vec"},
      {"bad\xff\xfe.vec", "bad\\xff\\xfe.vec"},
      {"cr\r.vec", "cr\\r.vec"},
      {"back\\slash.vec", "back\\\\slash.vec"},
      {"it's `touch x` \"$(y)\".vec", "it's `touch x` \"$(y)\".vec"},
      {"-dash.vec", "-dash.vec"},
      {"\xc3\xa9t\xc3\xa9.vec", "\xc3\xa9t\xc3\xa9.vec"},
  };
  write("two.vec", le_file({1.0, 2.0}));
  for (const auto &n : names) {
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
                  ": holds 1 component, but two.vec "
                  "holds 2\n",
              after.err);
    const Outcome before = dump({"--", n.name, "two.vec"});
    EXPECT_EQ(
        "vecdump: two.vec: holds 2 components, but " + n.shown + " holds 1\n",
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
TEST_F(VecdumpInput, option_errors_quote_the_word) {
  write("one.vec", le_file({1.0}));
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--x", "one.vec"}, "unrecognized option '--x'"},
      {{"one.vec", "--bogus=1"}, "unrecognized option '--bogus=1'"},
      {{"--countx"}, "unrecognized option '--countx'"},
      {{"--a\nb"}, "unrecognized option '--a\\nb'"},
      {{"--\x1b]0;title\x07"}, "unrecognized option '--\\x1b]0;title\\x07'"},
      {{"--\xff"}, "unrecognized option '--\\xff'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-cx", "one.vec"}, "invalid option -- 'x'"},
      {{"-dash.vec"}, "invalid option -- 'd'"},
      {{"-\n"}, "invalid option -- '\\n'"},
      {{"-\x1b"}, "invalid option -- '\\x1b'"},
      {{"-\xe9"}, "invalid option -- '\\xe9'"},
      {{"--count=1", "one.vec"}, "option '--count' doesn't allow an argument"},
      {{"--co=\n"}, "option '--count' doesn't allow an argument"},
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--vers="}, "option '--version' doesn't allow an argument"},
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
