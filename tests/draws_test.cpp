// Where the draws come from does not show: the run gives the plain
// reference run's bytes for every number of threads, with the C library's
// rand() or with one put in front of it, and where no thread can be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "sandbox.h"

namespace {

struct Case {
  const char *word;  // nullptr: the default cloud
  int status;        // 3: from 36 points on the fits diverge
};

// The last two write their coordinates in blocks, 1 200 000 points in
// several blocks of 4 MiB at once.
const Case kCounts[] = {{nullptr, 0}, {"33", 0},     {"3000", 3},
                        {"90000", 3}, {"300000", 3}, {"1200000", 3}};

// Runs the program with `extra` words and the plain reference run, both
// with `options`, and expects the same report and files, the groups' file
// among them where both wrote one, and neither where one did not.
void expect_reference(const Case &c, const std::vector<std::string> &extra,
                      const Options &options) {
  Sandbox ours("ours"), theirs("theirs");
  std::vector<std::string> words = words_of(c.word);
  const Outcome b = theirs.run(REFERENCE_BINARY, words, options);
  words.insert(words.end(), extra.begin(), extra.end());
  const Outcome a = ours.run(REGRESSION_BINARY, words, options);
  const std::string what = label(c.word) + " " + testing::PrintToString(extra);
  ASSERT_EQ(0, b.status) << what;
  EXPECT_EQ(c.status, a.status) << what << a.err;
  EXPECT_EQ(b.out, a.out) << what;
  for (const char *name : kNomsPossibles) {
    // Files of megabytes: where they part, rather than both in full.
    const std::string expected = theirs.file(name), got = ours.file(name);
    const auto parted =
        std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
    EXPECT_TRUE(expected == got)
        << what << " " << name << ": " << got.size() << " bytes for "
        << expected.size() << ", first different byte at "
        << (parted.first - expected.begin());
  }
}

TEST(draws, every_number_of_jobs_gives_the_same_bytes) {
  const int more = static_cast<int>(std::thread::hardware_concurrency()) + 3;
  for (const Case &c : kCounts) {
    expect_reference(c, {}, {});
    for (int jobs : {1, 2, 3, more}) {
      expect_reference(c, {"-j", std::to_string(jobs)}, {});
    }
  }
}

TEST(draws, a_rand_put_in_front_of_the_c_library_is_the_one_used) {
  // Its sequence is not the C library's, so the run draws through it.
  Options options;
  options.preload = OTHER_RAND_LIBRARY;
  for (const Case &c : kCounts) {
    expect_reference(c, {}, options);
    expect_reference(c, {"--jobs=4"}, options);
  }
}

TEST(draws, the_groups_file_holds_the_group_each_point_was_drawn_into) {
  // The plain shuffle's slot for each point against the product's file: on
  // one thread and on four, from the generator and from a rand() put in
  // front of the C library, small and written in blocks.
  Options reference;
  reference.environment = {{"REFERENCE_GROUPS", "1"}};
  Options other = reference;
  other.preload = OTHER_RAND_LIBRARY;
  for (const Case &c : {kCounts[0], kCounts[1], kCounts[4]}) {
    for (const char *jobs : {"-j1", "-j4"}) {
      expect_reference(c, {"--groups", jobs}, reference);
      expect_reference(c, {"--groups", jobs}, other);
    }
  }
}

TEST(draws, where_no_thread_can_be_started_the_bytes_are_the_same) {
  Options options;
  options.preload = IO_FAULTS_LIBRARY;
  options.environment = {{"IO_NO_THREADS", "1"}};
  for (const Case &c : kCounts) {
    expect_reference(c, {"-j", "8"}, options);
  }
}

TEST(draws, a_file_system_that_refuses_direct_writes_gets_the_same_bytes) {
  // Every direct write refused: the blocks go through the page cache, on one
  // thread as on several at once.
  Options options;
  options.preload = IO_FAULTS_LIBRARY;
  options.environment = {{"IO_REFUSE_DIRECT", "1"}};
  for (const char *jobs : {"-j1", "-j3"}) {
    expect_reference({"1200000", 3}, {jobs}, options);
  }
}

// Under the sanitizers the process reserves far more address space than any
// limit below, and a failing allocator of the test's own would bypass
// theirs: these runs only make sense in a plain build.
#ifndef REGRESSION_SANITIZED
TEST(draws, a_thread_that_cannot_have_its_blocks_leaves_them_to_another) {
  // No thread but the run's own gets a block of 4 MiB: the coordinates
  // that two threads or more write while the shuffle runs are written at
  // the end instead, with the other files, whose blocks the run's own
  // thread takes for every thread that writes. The bytes are the
  // reference's.
  Options options;
  options.preload = ALLOC_FAULTS_LIBRARY;
  options.environment = {{"ALLOC_FAIL_ALIGNED_OFF_MAIN", "1"}};
  for (const char *jobs : {"-j2", "-j4"}) {
    expect_reference({"300000", 3}, {jobs}, options);
    expect_reference({"1200000", 3}, {jobs}, options);
  }
}
#endif

TEST(draws, small_runs_start_no_thread) {
  // Below 131 072 points the work is over in milliseconds, and threads
  // would cost more than they save: starting one would end these runs.
  Options options;
  options.preload = IO_FAULTS_LIBRARY;
  options.environment = {{"IO_NO_THREADS", "abort"}};
  for (const Case &c :
       {Case{nullptr, 0}, Case{"33", 0}, Case{"65535", 3}, Case{"131070", 3}}) {
    Sandbox box("no_thread");
    const Outcome r = box.run(REGRESSION_BINARY, words_of(c.word), options);
    EXPECT_EQ(c.status, r.status) << label(c.word);
  }
  // The same preload does end a run that starts one: from 131 072 points
  // the cloud is drawn on two threads and the fits run on threads of their
  // own.
  Sandbox box("one_thread");
  EXPECT_EQ(128 + SIGABRT,
            box.run(REGRESSION_BINARY, {"131073"}, options).status);
  // Where rand() is not the C library's own, the shuffle draws on the
  // run's thread and gathers the points behind it on a second one from
  // 65 536 points, and on none below.
  Options other = options;
  other.preload = std::string(IO_FAULTS_LIBRARY) + ":" + OTHER_RAND_LIBRARY;
  for (const Case &c : {Case{"65535", 3}, Case{"65538", 128 + SIGABRT}}) {
    Sandbox under("other_rand_threads");
    EXPECT_EQ(c.status, under.run(REGRESSION_BINARY, {c.word}, other).status)
        << label(c.word);
  }
}

}  // namespace
