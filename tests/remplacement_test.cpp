// The files a run writes survive what can happen to it: a kill part way
// through the export, another run exporting into the same directory at the
// same time, a failing close. Each fault is made to happen for real, with
// the writes slowed down by a preloaded library where a race must be won.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "full_device.h"
#include "sandbox.h"

namespace {

Options slowed(long clock, int pause_us) {
  Options options = at_clock(clock);
  options.preload = IO_FAULTS_LIBRARY;
  options.environment = {{"IO_SLOW_WRITE_US", std::to_string(pause_us)}};
  return options;
}

// A run held at its first write of the file `name` of the set until `gate`
// exists, or for ever with no gate: caught there however busy the machine.
Options held_in(long clock, const char *name, const fs::path &gate = {}) {
  Options options = at_clock(clock);
  options.preload = IO_FAULTS_LIBRARY;
  options.environment = {{"IO_HOLD_WRITE", "/." + std::string(name) + "."}};
  if (!gate.empty()) options.environment.emplace_back("IO_HOLD_UNTIL", gate);
  return options;
}

// The inode at each of the ten names (0 for an absent one): a name that
// was renamed over holds another, even where the content is the same.
std::vector<ino_t> inodes(const fs::path &dir) {
  std::vector<ino_t> numbers;
  for (const char *name : kFiles) {
    struct stat st;
    numbers.push_back(lstat((dir / name).c_str(), &st) == 0 ? st.st_ino : 0);
  }
  return numbers;
}

// An earlier run's set in a fresh sandbox, and the set a run of `word` at
// clock 2 writes when nothing stops it.
struct two_sets {
  std::vector<std::string> earlier, later;
};

two_sets sets_of(const Sandbox &earlier_run, const Sandbox &new_run,
                 const char *word) {
  EXPECT_EQ(0, earlier_run.run(REGRESSION_BINARY, {"6"}, at_clock(1)).status);
  // From 36 points on the fits diverge, which the status says.
  const int status = std::stoi(word) < 36 ? 0 : 3;
  EXPECT_EQ(status, new_run.run(REGRESSION_BINARY, {word}, at_clock(2)).status);
  return {ten_files(earlier_run.root()), ten_files(new_run.root())};
}

void copy_set(const Sandbox &from, const Sandbox &to) {
  for (const char *name : kFiles) {
    fs::copy_file(from.root() / name, to.root() / name);
  }
}

TEST(replacement, a_run_stopped_before_its_renames_leaves_the_earlier_set) {
  // Every signal whose default action ends the process and that can be
  // caught, each sent while a different file of the set is being written:
  // the names keep the earlier run's set, whole, and no hidden file stays.
  // The run is held inside each file until the signal lands.
  const int signals[] = {SIGINT,    SIGTERM, SIGHUP,      SIGQUIT, SIGPIPE,
                         SIGALRM,   SIGUSR1, SIGUSR2,     SIGXCPU, SIGXFSZ,
                         SIGVTALRM, SIGPROF, SIGRTMIN + 2};
  Sandbox earlier_run("earlier"), new_run("new");
  const auto sets = sets_of(earlier_run, new_run, "9");
  for (std::size_t k = 0; k < std::size(signals); k++) {
    const int signal = signals[k];
    const std::size_t file = (3 * k) % std::size(kFiles);
    Sandbox box("stopped");
    copy_set(earlier_run, box);
    Options options = held_in(2, kFiles[file]);
    options.shell_prefix = "ulimit -c 0; ";  // SIGQUIT would dump a core
    const pid_t pid = box.start(REGRESSION_BINARY, {"9"}, options);
    const std::string what =
        std::string(strsignal(signal)) + " in " + kFiles[file];
    ASSERT_TRUE(wait_for_hidden_file(box.root(), kFiles[file])) << what;
    kill(pid, signal);
    const Outcome r = box.finish(pid);
    EXPECT_EQ(128 + signal, r.status) << what;
    EXPECT_EQ(sets.earlier, ten_files(box.root())) << what;
    const auto hidden = hidden_files(box.root());
    EXPECT_TRUE(hidden.empty()) << what << ": " << hidden.front();
  }
}

TEST(replacement,
     a_large_run_stopped_while_it_shuffles_leaves_the_earlier_set) {
  // On several threads a large cloud's coordinates are written from the
  // moment it is drawn, while the shuffle runs: a signal then removes their
  // hidden files too, and the earlier set stays whole.
  Sandbox earlier_run("earlier"), new_run("new");
  const auto sets = sets_of(earlier_run, new_run, "9");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    Sandbox box("stopped_early");
    copy_set(earlier_run, box);
    const pid_t pid =
        box.start(REGRESSION_BINARY, {"3000000", "-j2"}, at_clock(2));
    ASSERT_TRUE(wait_for_hidden_file(box.root(), "points_Y.vec"));
    kill(pid, signal);
    const Outcome r = box.finish(pid);
    EXPECT_EQ(128 + signal, r.status) << strsignal(signal) << r.err;
    EXPECT_EQ(sets.earlier, ten_files(box.root())) << strsignal(signal);
    EXPECT_TRUE(hidden_files(box.root()).empty()) << strsignal(signal);
  }
}

TEST(replacement, a_run_killed_outright_leaves_whole_files_of_one_set) {
  // SIGKILL cannot be caught: the earlier set stays, beside the hidden files
  // written so far, each under the documented pattern.
  Sandbox earlier_run("earlier"), new_run("new");
  const auto sets = sets_of(earlier_run, new_run, "9");
  for (const std::size_t file : {0u, 6u}) {
    Sandbox box("killed");
    copy_set(earlier_run, box);
    const pid_t pid =
        box.start(REGRESSION_BINARY, {"9"}, held_in(2, kFiles[file]));
    ASSERT_TRUE(wait_for_hidden_file(box.root(), kFiles[file]));
    kill(pid, SIGKILL);
    EXPECT_EQ(128 + SIGKILL, box.finish(pid).status);
    EXPECT_EQ(sets.earlier, ten_files(box.root())) << kFiles[file];
    const auto hidden = hidden_files(box.root());
    EXPECT_EQ(file + 1, hidden.size()) << kFiles[file];
    for (const auto &name : hidden) {
      EXPECT_TRUE(std::regex_match(
          name, std::regex("\\.(points|droite_nuage)_[A-Za-z0-9_]+\\.vec\\."
                           "[A-Za-z0-9]{6}")))
          << name;
    }
  }
}

TEST(replacement, signals_the_run_was_started_to_ignore_stay_ignored) {
  Sandbox earlier_run("earlier"), new_run("new");
  const auto sets = sets_of(earlier_run, new_run, "9");
  Sandbox box("ignored");
  copy_set(earlier_run, box);
  // Held in its export until the signal has been sent.
  const fs::path gate = box.root() / "gate";
  Options options = held_in(2, kFiles[1], gate);
  options.shell_prefix = "trap '' HUP; ";
  const pid_t pid = box.start(REGRESSION_BINARY, {"9"}, options);
  ASSERT_TRUE(wait_for_hidden_file(box.root(), kFiles[1]));
  kill(pid, SIGHUP);
  std::ofstream(gate).put('\n');
  const Outcome r = box.finish(pid);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(sets.later, ten_files(box.root()));
  EXPECT_TRUE(hidden_files(box.root()).empty());
}

TEST(replacement, memory_running_out_in_the_export_leaves_the_earlier_set) {
#ifdef REGRESSION_SANITIZED
  GTEST_SKIP() << "the failing allocator would bypass the sanitizers' own";
#endif
  // Allocations of `limit` bytes and more fail once the first hidden file
  // exists: at 90 000 points, the blocks that the coordinates are written
  // through (64 KiB), both lost like files that find no room, after the
  // report; at 300 000 on two threads, whose coordinates are
  // written from the moment the cloud is drawn, the shuffle's own blocks,
  // while the first coordinate is being written from the cloud, and the
  // run ends without its report.
  const struct {
    const char *word;
    const char *limit;
    const char *message;
  } cases[] = {
      {"90000", "65536",
       "regression: cannot write \"../points_X.vec\": Cannot allocate memory\n"
       "regression: cannot write \"../points_Y.vec\": Cannot allocate "
       "memory\n"},
      {"300000", "700000", "Can't allocate memory: Cannot allocate memory\n"},
  };
  for (const auto &c : cases) {
    Sandbox earlier_run("earlier"), new_run("new");
    const auto sets = sets_of(earlier_run, new_run, c.word);
    Sandbox box("no_memory");
    copy_set(earlier_run, box);
    Options options = at_clock(2);
    options.preload = ALLOC_FAULTS_LIBRARY;
    options.environment = {{"ALLOC_FAIL_ABOVE", c.limit}};
    const Outcome r = box.run(REGRESSION_BINARY, {c.word, "-j2"}, options);
    EXPECT_EQ(1, r.status) << c.word;
    EXPECT_TRUE(r.err.ends_with(c.message)) << c.word << r.err;
    EXPECT_EQ(sets.earlier, ten_files(box.root())) << c.word;
    EXPECT_TRUE(hidden_files(box.root()).empty()) << c.word;
  }
}

// The lines of standard error that say a file could not be written.
std::string cannot_write_lines(const std::string &err) {
  std::string lines;
  for (const auto &line : lines_of(err)) {
    if (line.starts_with("regression: cannot write ")) lines += line + "\n";
  }
  return lines;
}

std::string cannot_write(const std::vector<const char *> &names,
                         const char *error) {
  std::string lines;
  for (const char *name : names) {
    lines += "regression: cannot write \"../" + std::string(name) +
             "\": " + error + "\n";
  }
  return lines;
}

void plant_directory(const fs::path &at) { fs::create_directory(at); }
void plant_full_device(const fs::path &at) {
  fs::create_symlink(full_device(), at);
}

TEST(replacement, a_set_that_cannot_be_written_whole_changes_no_name) {
  // Whatever keeps files of the set from being written, the run says which
  // and why, prints its report as usual, exits 1 and changes no name: an
  // earlier set stays byte for byte, and where there was none no name
  // appears. A file-size limit cuts the coordinates (large ones, written in
  // blocks straight to the device, at a whole page (2 048 000 bytes), in a
  // page, and in the second of three blocks written at once); a descriptor
  // limit leaves room for no hidden file at all, or, where the coordinates
  // are written ahead side by side, for only one of them; a directory at a
  // name cannot be written, nor /dev/full, which is written in place, after
  // every hidden file.
  const std::vector<const char *> coordinates = {kFiles[0], kFiles[1]};
  const struct {
    const char *word, *jobs, *limit;
    const char *planted;  // a name that holds something else than a file
    void (*plant)(const fs::path &);
    std::vector<const char *> lost;
    const char *error;
  } cases[] = {
      {"30000", "-j1", "ulimit -f 100; ", nullptr, nullptr, coordinates,
       "File too large"},
      {"300000", "-j1", "ulimit -f 2000; ", nullptr, nullptr, coordinates,
       "File too large"},
      {"300000", "-j2", "ulimit -f 1999; ", nullptr, nullptr, coordinates,
       "File too large"},
      {"1200000", "-j3", "ulimit -f 6000; ", nullptr, nullptr, coordinates,
       "File too large"},
  // The sanitizers' runtimes need descriptors of their own.
#ifndef REGRESSION_SANITIZED
      {"30000", "-j1", "ulimit -n 4; ", nullptr, nullptr,
       std::vector<const char *>(std::begin(kFiles), std::end(kFiles)),
       "Too many open files"},
      {"300000", "-j2", "ulimit -n 4; ", nullptr, nullptr,
       std::vector<const char *>(std::begin(kFiles), std::end(kFiles)),
       "Too many open files"},
      {"300000",
       "-j2",
       "ulimit -n 5; ",
       nullptr,
       nullptr,
       {kFiles[1]},
       "Too many open files"},
#endif
      {"33",
       "-j1",
       "",
       kFiles[4],
       plant_directory,
       {kFiles[4]},
       "Is a directory"},
      {"33",
       "-j1",
       "",
       kFiles[1],
       plant_full_device,
       {kFiles[1]},
       "No space left on device"},
      {"300000",
       "-j2",
       "",
       kFiles[0],
       plant_full_device,
       {kFiles[0]},
       "No space left on device"},
  };
  for (const auto &c : cases) {
    Sandbox clean("clean");
    const Outcome expected =
        clean.run(REGRESSION_BINARY, {c.word, c.jobs}, at_clock(2));
    for (const bool earlier : {true, false}) {
      const std::string what = std::string(c.word) + " " + c.jobs + " " +
                               c.limit +
                               (c.planted != nullptr ? c.planted : "") +
                               (earlier ? " over an earlier set" : "");
      Sandbox box("unwritable");
      if (earlier) {
        ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"6"}, at_clock(1)).status);
      }
      if (c.planted != nullptr) {
        fs::remove(box.root() / c.planted);
        c.plant(box.root() / c.planted);
      }
      const auto before = ten_files(box.root());
      const auto before_inodes = inodes(box.root());
      Options options = at_clock(2);
      options.shell_prefix = c.limit;
      const Outcome r = box.run(REGRESSION_BINARY, {c.word, c.jobs}, options);
      EXPECT_EQ(1, r.status) << what << r.err;
      EXPECT_EQ(expected.out, r.out) << what;
      EXPECT_EQ(cannot_write(c.lost, c.error), cannot_write_lines(r.err))
          << what;
      const auto after = ten_files(box.root());
      for (std::size_t k = 0; k < std::size(kFiles); k++) {
        const char *name = kFiles[k];
        if (c.planted != nullptr && std::strcmp(name, c.planted) == 0) {
          EXPECT_EQ(c.plant == plant_directory,
                    fs::is_directory(fs::symlink_status(box.root() / name)))
              << what;
        } else if (!earlier) {
          EXPECT_FALSE(box.has(name)) << what << " " << name;
        }
        EXPECT_TRUE(before[k] == after[k]) << what << " " << name;
      }
      EXPECT_EQ(before_inodes, inodes(box.root())) << what;
      const auto hidden = hidden_files(box.root());
      EXPECT_TRUE(hidden.empty()) << what << ": " << hidden.front();
    }
  }
}

// A file system of its own, mounted for as long as the object lives, or
// nothing where this process may not mount one.
class small_tmpfs {
 public:
  small_tmpfs(const fs::path &at, const char *size) : at_(at) {
    fs::create_directory(at);
    mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0,
                     ("size=" + std::string(size)).c_str()) == 0;
  }
  ~small_tmpfs() {
    if (mounted_) umount(at_.c_str());
  }
  small_tmpfs(const small_tmpfs &) = delete;
  small_tmpfs &operator=(const small_tmpfs &) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(replacement, a_full_file_system_keeps_the_earlier_set_whole) {
  // On 1 MiB, a set of 45 000 points (720 KB) fits; a second one does not
  // fit beside it until the renames: both coordinates are lost, and the
  // document says that nothing was written. (From 36 points on the fits
  // diverge, which the status says; the coefficients of the two runs are
  // then the same bytes, and only their inodes tell the files apart.)
  Sandbox box("tmpfs");
  const fs::path dir = box.root() / "small";
  const small_tmpfs tmpfs(dir, "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string out = "--output-dir=" + dir.string();
  ASSERT_EQ(3, box.run(REGRESSION_BINARY, {out, "--seed=3", "45000"}).status);
  const auto earlier = ten_files(dir);
  const auto earlier_inodes = inodes(dir);
  const Outcome r =
      box.run(REGRESSION_BINARY, {"--json", out, "--seed=4", "45000"});
  EXPECT_EQ(1, r.status) << r.err;
  std::string messages;
  for (const char *name : {kFiles[0], kFiles[1]}) {
    messages += "regression: cannot write \"" + (dir / name).string() +
                "\": No space left on device\n";
  }
  EXPECT_EQ(messages, cannot_write_lines(r.err));
  EXPECT_NE(std::string::npos, r.out.find("\"written\": [],\n"
                                          "    \"lost\": [\n"
                                          "      \"points_X.vec\",\n"
                                          "      \"points_Y.vec\"\n"
                                          "    ]\n"))
      << r.out;
  EXPECT_TRUE(earlier == ten_files(dir));
  EXPECT_EQ(earlier_inodes, inodes(dir));
  EXPECT_TRUE(hidden_files(dir).empty());
}

TEST(replacement, a_name_that_refuses_its_file_puts_the_set_back) {
  // The Nth rename of the set fails (a preloaded rename): the names changed
  // before it go back, so that an earlier set stays whole, exchanged back,
  // and where there was none no name appears.
  Sandbox earlier_run("earlier"), new_run("new");
  const auto sets = sets_of(earlier_run, new_run, "9");
  for (const int n : {1, 2, 7, 10}) {
    for (const bool earlier : {true, false}) {
      const std::string what = "rename " + std::to_string(n) +
                               (earlier ? " over an earlier set" : "");
      Sandbox box("refused");
      if (earlier) copy_set(earlier_run, box);
      Options options = at_clock(2);
      options.preload = IO_FAULTS_LIBRARY;
      options.environment = {{"IO_FAIL_RENAME", std::to_string(n)}};
      const Outcome r = box.run(REGRESSION_BINARY, {"9"}, options);
      EXPECT_EQ(1, r.status) << what;
      EXPECT_EQ(cannot_write({kFiles[n - 1]}, "Permission denied"),
                cannot_write_lines(r.err))
          << what;
      EXPECT_EQ(earlier ? 10 : 0, box.file_count()) << what;
      EXPECT_EQ(
          earlier ? sets.earlier : std::vector<std::string>(std::size(kFiles)),
          ten_files(box.root()))
          << what;
      EXPECT_TRUE(hidden_files(box.root()).empty()) << what;
    }
  }
}

// What stands at each name a set may hold, groupes.vec last: its inode and
// its bytes ("" and 0 for an absent name, or one that is not a file).
std::vector<std::pair<ino_t, std::string>> whole_set(const fs::path &dir) {
  std::vector<std::pair<ino_t, std::string>> set;
  for (const char *name : kNomsPossibles) {
    struct stat st;
    const bool file =
        lstat((dir / name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    set.emplace_back(file ? st.st_ino : 0, file ? slurp(dir / name) : "");
  }
  return set;
}

TEST(replacement, an_earlier_groups_file_goes_with_the_set_that_replaces_it) {
  // A run without --groups over a set with groupes.vec: where its set
  // cannot be written (a rename of it refused: the removal itself, the
  // first of the ten, the last), nothing changes, groupes.vec included;
  // where it is, groupes.vec is gone with the earlier set.
  Sandbox box("groups_go");
  ASSERT_EQ(0,
            box.run(REGRESSION_BINARY, {"--groups", "9"}, at_clock(1)).status);
  const auto earlier = whole_set(box.root());
  ASSERT_NE(0, earlier.back().first);
  const struct {
    int rename;
    const char *message;
  } failures[] = {
      {1, "regression: cannot remove \"../groupes.vec\": Permission denied\n"},
      {2, "regression: cannot write \"../points_X.vec\": Permission denied\n"},
      {11,
       "regression: cannot write \"../droite_nuage_1_2_B.vec\": Permission "
       "denied\n"},
  };
  for (const auto &f : failures) {
    Options options = at_clock(2);
    options.preload = IO_FAULTS_LIBRARY;
    options.environment = {{"IO_FAIL_RENAME", std::to_string(f.rename)}};
    const Outcome r = box.run(REGRESSION_BINARY, {"--json", "9"}, options);
    EXPECT_EQ(1, r.status) << f.rename;
    EXPECT_EQ(f.message, r.err) << f.rename;
    EXPECT_TRUE(earlier == whole_set(box.root())) << f.rename;
    EXPECT_TRUE(hidden_files(box.root()).empty()) << f.rename;
  }
  const Outcome r = box.run(REGRESSION_BINARY, {"9"}, at_clock(2));
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(box.has(kFichierGroupes));
  EXPECT_NE(earlier.front(), whole_set(box.root()).front());
  EXPECT_TRUE(hidden_files(box.root()).empty());
}

TEST(replacement, a_run_without_groups_removes_a_link_there_and_no_more) {
  // At groupes.vec, a symbolic link goes, and the file it leads to stays; a
  // directory or a FIFO stays, and the run neither opens nor waits on it.
  const struct {
    const char *what;
    void (*plant)(const fs::path &at, const fs::path &outside);
    bool removed;
  } cases[] = {
      {"a link",
       [](const fs::path &at, const fs::path &outside) {
         std::ofstream(outside) << "kept";
         fs::create_symlink(outside, at);
       },
       true},
      {"a directory",
       [](const fs::path &at, const fs::path &) { fs::create_directory(at); },
       false},
      {"a FIFO",
       [](const fs::path &at, const fs::path &) {
         ASSERT_EQ(0, mkfifo(at.c_str(), 0600));
       },
       false},
  };
  for (const auto &c : cases) {
    Sandbox box("groups_planted");
    const fs::path at = box.root() / kFichierGroupes;
    const fs::path outside = box.run_dir() / "elsewhere.vec";
    c.plant(at, outside);
    const Outcome r = box.run(REGRESSION_BINARY, {"9"}, at_clock(2));
    EXPECT_EQ(0, r.status) << c.what << r.err;
    EXPECT_EQ(!c.removed, fs::exists(fs::symlink_status(at))) << c.what;
    EXPECT_EQ(10, box.file_count()) << c.what;
    if (c.removed) {
      EXPECT_EQ("kept", slurp(outside)) << c.what;
    }
    EXPECT_TRUE(hidden_files(box.root()).empty()) << c.what;
  }
}

TEST(replacement, a_groups_file_that_cannot_be_written_costs_the_set) {
  // A directory at groupes.vec: the run says so, and no name changes, over
  // an earlier set or none; the directory stays.
  for (const bool earlier : {true, false}) {
    Sandbox box("groups_lost");
    if (earlier) {
      ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"6"}, at_clock(1)).status);
    }
    fs::create_directory(box.root() / kFichierGroupes);
    const auto before = whole_set(box.root());
    const Outcome r =
        box.run(REGRESSION_BINARY, {"--groups", "9"}, at_clock(2));
    EXPECT_EQ(1, r.status) << earlier;
    EXPECT_EQ("regression: cannot write \"../groupes.vec\": Is a directory\n",
              r.err)
        << earlier;
    EXPECT_TRUE(before == whole_set(box.root())) << earlier;
    EXPECT_TRUE(fs::is_directory(box.root() / kFichierGroupes)) << earlier;
    EXPECT_TRUE(hidden_files(box.root()).empty()) << earlier;
  }
}

TEST(replacement, a_signal_between_two_renames_waits_for_the_last) {
  // SIGTERM raised as the first rename of the set returns (a preloaded
  // rename) is held until the names have all changed: the set is then
  // wholly the new one, or wholly what it was, never a mix, and the run
  // ends on the signal with no hidden file left. Over an earlier set the
  // names are exchanged, into an empty directory renamed; the large
  // coordinates are written ahead, on threads of their own.
  for (const char *word : {"9", "300000"}) {
    Sandbox earlier_run("earlier"), new_run("new");
    const auto sets = sets_of(earlier_run, new_run, word);
    for (const bool earlier : {true, false}) {
      const std::string what =
          std::string(word) + (earlier ? " over an earlier set" : "");
      Sandbox box("signalled");
      if (earlier) copy_set(earlier_run, box);
      const auto before = ten_files(box.root());
      Options options = at_clock(2);
      options.preload = IO_FAULTS_LIBRARY;
      options.environment = {{"IO_RENAME_SIGNAL", std::to_string(SIGTERM)}};
      const Outcome r = box.run(REGRESSION_BINARY, {word, "-j2"}, options);
      EXPECT_EQ(128 + SIGTERM, r.status) << what << r.err;
      const auto after = ten_files(box.root());
      EXPECT_TRUE(after == sets.later || after == before) << what;
      EXPECT_EQ(after == sets.later ? 10
                : earlier           ? 10
                                    : 0,
                box.file_count())
          << what;
      EXPECT_TRUE(hidden_files(box.root()).empty()) << what;
    }
  }
}

TEST(replacement, zero_and_short_writes_are_told_apart) {
  // A write that reaches no byte and says so (0) is not a success: both
  // coordinates, which are written in blocks, are lost, and the earlier
  // set stays. One that reaches part of its bytes is resumed where it
  // stopped, by direct writes while whole pages are written and through
  // the page cache otherwise: the set is the one a run that nothing stops
  // writes. On one thread and ahead of the fits on two.
  const struct {
    const char *variable, *value;
    bool lost;
  } cases[] = {
      {"IO_PWRITE_ZERO", "1", true},
      {"IO_PWRITE_MAX", "12288", false},  // three pages
      {"IO_PWRITE_MAX", "1000", false},
  };
  Sandbox earlier_run("earlier"), new_run("new");
  const auto sets = sets_of(earlier_run, new_run, "300000");
  for (const auto &c : cases) {
    for (const char *jobs : {"-j1", "-j2"}) {
      const std::string what =
          std::string(c.variable) + "=" + c.value + " " + jobs;
      Sandbox box("pwrite");
      copy_set(earlier_run, box);
      Options options = at_clock(2);
      options.preload = IO_FAULTS_LIBRARY;
      options.environment = {{c.variable, c.value}};
      const Outcome r = box.run(REGRESSION_BINARY, {"300000", jobs}, options);
      EXPECT_EQ(c.lost ? 1 : 3, r.status) << what << r.err;
      EXPECT_EQ(c.lost
                    ? cannot_write({kFiles[0], kFiles[1]}, "Input/output error")
                    : "",
                cannot_write_lines(r.err))
          << what;
      EXPECT_TRUE(ten_files(box.root()) == (c.lost ? sets.earlier : sets.later))
          << what;
      EXPECT_TRUE(hidden_files(box.root()).empty()) << what;
    }
  }
}

TEST(replacement, memory_running_out_on_the_thread_ahead_costs_nothing) {
#ifdef REGRESSION_SANITIZED
  GTEST_SKIP() << "the failing allocator would bypass the sanitizers' own";
#endif
  // On two threads the coordinates of a large cloud are written ahead, on
  // threads of their own, from blocks of aligned memory: where no such
  // block can be had off the run's own thread, the run's own thread writes
  // them at the end instead, and the new set is the one a run with memory
  // to spare writes. On one thread, where they are written on the run's
  // own, the fault costs nothing either.
  Sandbox earlier_run("earlier"), new_run("new");
  const auto sets = sets_of(earlier_run, new_run, "300000");
  const Outcome report =
      new_run.run(REGRESSION_BINARY, {"300000"}, at_clock(2));
  for (const char *jobs : {"-j2", "-j1"}) {
    Sandbox box("memory_ahead");
    copy_set(earlier_run, box);
    Options options = at_clock(2);
    options.preload = ALLOC_FAULTS_LIBRARY;
    options.environment = {{"ALLOC_FAIL_ALIGNED_OFF_MAIN", "1048576"}};
    const Outcome r = box.run(REGRESSION_BINARY, {"300000", jobs}, options);
    EXPECT_EQ(3, r.status) << jobs << r.err;
    EXPECT_EQ(report.out, r.out) << jobs;
    EXPECT_EQ("", cannot_write_lines(r.err)) << jobs;
    EXPECT_TRUE(ten_files(box.root()) == sets.later) << jobs;
    EXPECT_TRUE(hidden_files(box.root()).empty()) << jobs;
  }
}

TEST(replacement, a_loop_of_links_at_a_name_is_said_as_such) {
  // points_X.vec leads round a loop of two links: the file cannot be
  // opened, and the message gives the system's reason, whether the
  // coordinates are opened ahead (2^17 points or more, on several threads)
  // or at the end. The links stay, and so does the earlier set.
  const struct {
    const char *word, *jobs;
  } cases[] = {{"131073", "-j2"}, {"131073", "-j1"}, {"9", "-j2"}};
  for (const auto &c : cases) {
    const std::string what = std::string(c.word) + " " + c.jobs;
    Sandbox box("loop");
    ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"6"}, at_clock(1)).status);
    fs::remove(box.root() / "points_X.vec");
    fs::create_symlink("loop.vec", box.root() / "points_X.vec");
    fs::create_symlink("points_X.vec", box.root() / "loop.vec");
    const auto before = ten_files(box.root());
    const Outcome r = box.run(REGRESSION_BINARY, {c.word, c.jobs}, at_clock(2));
    EXPECT_EQ(1, r.status) << what;
    EXPECT_EQ(cannot_write({kFiles[0]}, "Too many levels of symbolic links"),
              cannot_write_lines(r.err))
        << what;
    EXPECT_TRUE(fs::is_symlink(box.root() / "points_X.vec")) << what;
    EXPECT_TRUE(fs::is_symlink(box.root() / "loop.vec")) << what;
    EXPECT_TRUE(before == ten_files(box.root())) << what;
    EXPECT_TRUE(hidden_files(box.root()).empty()) << what;
  }
}

TEST(replacement, a_chain_of_links_is_followed_to_its_end) {
  // points_Y.vec, then more links, each to the next, up to 39 in all: the
  // file at the end gets the new content, and every link stays. Small
  // coordinates and large ones written ahead.
  for (const char *word : {"9", "300000"}) {
    Sandbox clean("clean");
    const int status = clean.run(REGRESSION_BINARY, {word}, at_clock(2)).status;
    for (const int links : {5, 39}) {
      const std::string what =
          std::string(word) + ", " + std::to_string(links) + " links";
      Sandbox box("chain");
      { std::ofstream(box.root() / "end.vec") << "earlier"; }
      std::vector<fs::path> chain = {box.root() / "points_Y.vec"};
      for (int k = 1; k < links; k++) {
        chain.push_back(box.root() / ("link_" + std::to_string(k)));
      }
      for (std::size_t k = 0; k < chain.size(); k++) {
        fs::create_symlink(k + 1 < chain.size() ? chain[k + 1].filename()
                                                : fs::path("end.vec"),
                           chain[k]);
      }
      const Outcome r = box.run(REGRESSION_BINARY, {word, "-j2"}, at_clock(2));
      EXPECT_EQ(status, r.status) << what << r.err;
      EXPECT_TRUE(clean.file("points_Y.vec") == slurp(box.root() / "end.vec"))
          << what;
      for (const auto &link : chain) {
        EXPECT_TRUE(fs::is_symlink(link)) << what << " " << link;
      }
      EXPECT_TRUE(hidden_files(box.root()).empty()) << what;
    }
  }
}

TEST(replacement, a_link_to_a_name_near_the_limit_is_followed) {
  // A link at points_X.vec to a name of up to 255 bytes, the system's
  // limit: from 248 bytes on ".NAME.XXXXXX" would pass it, and the hidden
  // file's name is no longer than the name it replaces. Small coordinates
  // and large ones written ahead.
  for (const char *word : {"9", "300000"}) {
    Sandbox clean("clean");
    const int status = clean.run(REGRESSION_BINARY, {word}, at_clock(2)).status;
    for (const std::size_t length : {247u, 248u, 250u, 255u}) {
      const std::string what =
          std::string(word) + ", " + std::to_string(length) + " bytes";
      Sandbox box("long_name");
      const std::string name = std::string(length - 4, 'n') + ".vec";
      { std::ofstream(box.root() / name) << "earlier"; }
      fs::create_symlink(name, box.root() / "points_X.vec");
      const Outcome r = box.run(REGRESSION_BINARY, {word, "-j2"}, at_clock(2));
      EXPECT_EQ(status, r.status) << what << r.err;
      EXPECT_TRUE(clean.file("points_X.vec") == slurp(box.root() / name))
          << what;
      EXPECT_TRUE(fs::is_symlink(box.root() / "points_X.vec")) << what;
      EXPECT_TRUE(hidden_files(box.root()).empty()) << what;
    }
  }
}

TEST(replacement, a_run_removes_what_killed_runs_left_and_nothing_else) {
  // A large run killed outright during its export leaves its hidden files;
  // so does a run whose directory was moved away while it ran (planted
  // here). The next run into the directory, which holds its lock, removes
  // them, and leaves alone whatever only resembles them: another name, a
  // suffix of another length or of other characters, a directory or a link
  // under such a name, a name that is not hidden.
  Sandbox box("leftovers");
  const fs::path &root = box.root();
  const pid_t pid =
      box.start(REGRESSION_BINARY, {"1200000", "-j2"}, at_clock(2));
  ASSERT_TRUE(wait_for_hidden_file(root, "points_Y.vec"));
  kill(pid, SIGKILL);
  EXPECT_EQ(128 + SIGKILL, box.finish(pid).status);
  ASSERT_FALSE(hidden_files(root).empty());
  { std::ofstream(root / ".droite_nuage_1_2_B.vec.Ab3dE9") << "left"; }
  { std::ofstream(root / ".groupes.vec.Gr0up5") << "left"; }
  std::vector<std::string> look_alikes = {
      ".points_X.vec.abcde",           ".points_X.vec.abcdefg",
      ".points_Z.vec.abcdef",          ".points_X.vec.abc-ef",
      ".points_X.vec.abcdef~",         "..points_X.vec.abcdef",
      ".points_X.vecabcdefg",          ".droite_nuage_0_1_A.vec.Dir123",
      ".droite_nuage_0_2_A.vec.Link12"};
  for (const auto &name : look_alikes) {
    if (name.ends_with("Dir123")) {
      fs::create_directory(root / name);
    } else if (name.ends_with("Link12")) {
      fs::create_symlink("points_X.vec.abcdef", root / name);
    } else {
      std::ofstream(root / name) << "mine";
    }
  }
  { std::ofstream(root / "points_X.vec.abcdef") << "mine"; }
  const Outcome r = box.run(REGRESSION_BINARY, {"9"});
  EXPECT_EQ(0, r.status) << r.err;
  auto hidden = hidden_files(root);
  std::sort(hidden.begin(), hidden.end());
  std::sort(look_alikes.begin(), look_alikes.end());
  EXPECT_EQ(look_alikes, hidden);
  for (const auto &name : look_alikes) {
    if (fs::is_regular_file(fs::symlink_status(root / name))) {
      EXPECT_EQ("mine", slurp(root / name)) << name;
    }
  }
  EXPECT_EQ("mine", slurp(root / "points_X.vec.abcdef"));
}

TEST(replacement, simultaneous_runs_leave_the_set_of_one_of_them) {
  Sandbox shared("shared"), a("a"), b("b");
  const std::string out = (shared.root() / "out").string();
  fs::create_directory(out);
  for (int pair = 0; pair < 24; pair++) {
    const long clock_a = 1000 + pair, clock_b = 5000 + pair;
    // What each run writes when it runs alone.
    ASSERT_EQ(0, a.run(REGRESSION_BINARY, {"30"}, at_clock(clock_a)).status);
    ASSERT_EQ(0, b.run(REGRESSION_BINARY, {"33"}, at_clock(clock_b)).status);
    const auto alone_a = ten_files(a.root()), alone_b = ten_files(b.root());

    const pid_t pa =
        a.start(REGRESSION_BINARY, {"30", "-o", out}, slowed(clock_a, 300));
    const pid_t pb =
        b.start(REGRESSION_BINARY, {"-o", out, "33"}, slowed(clock_b, 300));
    EXPECT_EQ(0, a.finish(pa).status);
    EXPECT_EQ(0, b.finish(pb).status);
    const auto together = ten_files(out);
    EXPECT_TRUE(together == alone_a || together == alone_b)
        << "pair " << pair << ": a mixed set";
    EXPECT_TRUE(hidden_files(out).empty()) << "pair " << pair;
  }
}

TEST(replacement, large_coordinates_go_in_place_to_a_fifo_or_a_device) {
  // Coordinates of several blocks: a FIFO at the name gets the whole file,
  // in order, and stays a FIFO. A device that takes no byte (a node of the
  // test's own, like /dev/full) is written after it, once every hidden file
  // is whole, and loses the set: no name appears. Without the device the
  // other files are those of a run that nothing stops.
  Sandbox clean("clean");
  ASSERT_EQ(3, clean.run(REGRESSION_BINARY, {"1200000"}, at_clock(2)).status);
  for (const bool with_device : {false, true}) {
    Sandbox box("in_place");
    const fs::path fifo = box.root() / "points_X.vec";
    const fs::path full = box.root() / "points_Y.vec";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    if (with_device &&
        mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {  // as root
      continue;
    }
    std::string through_fifo;
    std::thread reader([&] { through_fifo = slurp(fifo); });
    const Outcome r =
        box.run(REGRESSION_BINARY, {"1200000", "-j4"}, at_clock(2));
    reader.join();
    EXPECT_TRUE(through_fifo == clean.file("points_X.vec"))
        << through_fifo.size() << " bytes through the FIFO";
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(with_device ? 1 : 3, r.status) << r.err;
    if (with_device) {
      EXPECT_EQ(
          "regression: cannot write \"../points_Y.vec\": No space left on "
          "device\n",
          cannot_write_lines(r.err));
      EXPECT_TRUE(fs::is_character_file(full));
    } else {
      EXPECT_TRUE(box.file("points_Y.vec") == clean.file("points_Y.vec"));
    }
    for (std::size_t k = 2; k < std::size(kFiles); k++) {
      EXPECT_EQ(with_device ? "" : clean.file(kFiles[k]), box.file(kFiles[k]))
          << kFiles[k];
      EXPECT_EQ(!with_device, box.has(kFiles[k])) << kFiles[k];
    }
    EXPECT_TRUE(hidden_files(box.root()).empty());
  }
}

TEST(replacement, fifos_at_both_coordinates_are_written_in_turn_on_any_jobs) {
  // A reader that reads the FIFO at points_X.vec to its end, then the one
  // at points_Y.vec, gets both whole; one that stops reading after 100
  // bytes ends the run with SIGPIPE, before the renames (the FIFOs come
  // last): no coefficient file appears, whatever the number of threads.
  // 30 000 points are written 64 KiB at a time, 300 000 in blocks.
  for (const char *count : {"30000", "300000"}) {
    Sandbox clean("clean");
    const int status =
        clean.run(REGRESSION_BINARY, {count}, at_clock(2)).status;
    ASSERT_TRUE(status == 0 || status == 3) << count;
    for (const char *jobs : {"-j1", "-j4"}) {
      for (const bool stops : {false, true}) {
        const std::string what =
            std::string(count) + " " + jobs + (stops ? " stops" : "");
        Sandbox box("fifos");
        const fs::path x = box.root() / "points_X.vec";
        const fs::path y = box.root() / "points_Y.vec";
        ASSERT_EQ(0, mkfifo(x.c_str(), 0644));
        ASSERT_EQ(0, mkfifo(y.c_str(), 0644));
        std::string got_x, got_y;
        std::thread reader([&] {
          if (stops) {
            std::ifstream in(x, std::ios::binary);
            got_x.resize(100);
            in.read(got_x.data(), 100);
            return;
          }
          got_x = slurp(x);
          got_y = slurp(y);
        });
        const Outcome r =
            box.run(REGRESSION_BINARY, {count, jobs}, at_clock(2));
        reader.join();
        if (stops) {
          EXPECT_EQ(128 + SIGPIPE, r.status) << what << r.err;
          EXPECT_EQ(clean.file("points_X.vec").substr(0, 100), got_x) << what;
          EXPECT_FALSE(box.has("droite_nuage_complet_A.vec")) << what;
        } else {
          EXPECT_EQ(status, r.status) << what << r.err;
          EXPECT_TRUE(got_x == clean.file("points_X.vec")) << what;
          EXPECT_TRUE(got_y == clean.file("points_Y.vec")) << what;
          EXPECT_EQ(clean.file("droite_nuage_complet_A.vec"),
                    box.file("droite_nuage_complet_A.vec"))
              << what;
        }
        EXPECT_TRUE(hidden_files(box.root()).empty()) << what;
      }
    }
  }
}

TEST(replacement, a_fifo_gets_its_bytes_only_from_a_set_written_whole) {
  // A FIFO at points_X.vec takes its bytes for good, so it is written last:
  // where another file of the set is lost (a directory at its name), the
  // FIFO gets nothing and the run does not wait for a reader. The reader
  // here is open from the start, without waiting, and finds the bytes of a
  // set written whole.
  Sandbox clean("clean");
  ASSERT_EQ(0, clean.run(REGRESSION_BINARY, {"9"}, at_clock(2)).status);
  for (const bool lost : {false, true}) {
    Sandbox box("fifo_last");
    const fs::path fifo = box.root() / "points_X.vec";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    if (lost) fs::create_directory(box.root() / kFiles[4]);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_LE(0, reader);
    const Outcome r = box.run(REGRESSION_BINARY, {"9"}, at_clock(2));
    std::string got(1000, '\0');
    const ssize_t n = read(reader, got.data(), got.size());
    close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(lost ? 1 : 0, r.status) << r.err;
    EXPECT_EQ(lost ? cannot_write({kFiles[4]}, "Is a directory") : "",
              cannot_write_lines(r.err));
    EXPECT_EQ(lost ? "" : clean.file("points_X.vec"), got) << lost;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(lost ? 2 : 10, box.file_count());  // the FIFO, the directory
    EXPECT_TRUE(hidden_files(box.root()).empty());
  }
}

TEST(replacement, new_files_take_the_umask_and_replaced_ones_keep_their_bits) {
  // A new file gets what fopen would give it, 0666 less the umask; a file
  // replaced keeps its own bits, whatever the umask. Small and large
  // coordinates alike.
  for (const char *word : {"9", "300000"}) {
    Sandbox box("bits");
    fs::path kept = box.root() / "points_Y.vec";
    { std::ofstream(kept) << "earlier"; }
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::others_read);
    Options options = at_clock(2);
    options.shell_prefix = "umask 027; ";
    const Outcome r = box.run(REGRESSION_BINARY, {word}, options);
    EXPECT_EQ(std::stoi(word) < 36 ? 0 : 3, r.status) << r.err;
    for (const char *name : kFiles) {
      const auto bits = fs::status(box.root() / name).permissions();
      const auto expected =
          std::string(name) == "points_Y.vec"
              ? fs::perms::owner_read | fs::perms::owner_write |
                    fs::perms::others_read
              : fs::perms::owner_read | fs::perms::owner_write |
                    fs::perms::group_read;
      EXPECT_EQ(expected, bits) << word << " " << name;
    }
    EXPECT_NE("earlier", box.file("points_Y.vec"));
  }
}

TEST(replacement, a_symbolic_link_keeps_leading_to_the_new_content) {
  Sandbox clean("clean"), box("linked");
  ASSERT_EQ(0, clean.run(REGRESSION_BINARY, {"6"}).status);
  fs::create_directory(box.root() / "elsewhere");
  { std::ofstream(box.root() / "elsewhere" / "x.vec") << "earlier"; }
  { std::ofstream(box.root() / "elsewhere" / "y.vec") << "earlier"; }
  // A relative link, and an absolute one through a second link.
  fs::create_symlink("elsewhere/x.vec", box.root() / "points_X.vec");
  fs::create_symlink(box.root() / "elsewhere" / "y.vec",
                     box.root() / "elsewhere" / "y_link.vec");
  fs::create_symlink("elsewhere/y_link.vec", box.root() / "points_Y.vec");
  ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"6"}).status);
  EXPECT_TRUE(fs::is_symlink(box.root() / "points_X.vec"));
  EXPECT_TRUE(fs::is_symlink(box.root() / "points_Y.vec"));
  EXPECT_TRUE(fs::is_symlink(box.root() / "elsewhere" / "y_link.vec"));
  EXPECT_EQ(clean.file("points_X.vec"),
            slurp(box.root() / "elsewhere" / "x.vec"));
  EXPECT_EQ(clean.file("points_Y.vec"),
            slurp(box.root() / "elsewhere" / "y.vec"));
  EXPECT_TRUE(hidden_files(box.root()).empty());
  EXPECT_TRUE(hidden_files(box.root() / "elsewhere").empty());
}

TEST(replacement, keeps_the_permissions_of_a_replaced_file) {
  for (const char *umask : {"022", "027", "002"}) {
    Sandbox box("modes");
    { std::ofstream(box.root() / "points_X.vec") << "earlier"; }
    fs::permissions(box.root() / "points_X.vec", fs::perms::owner_read |
                                                     fs::perms::owner_write |
                                                     fs::perms::group_read);
    Options options;
    options.shell_prefix = std::string("umask ") + umask + "; ";
    ASSERT_EQ(0, box.run(REGRESSION_BINARY, {"3"}, options).status);
    struct stat st;
    ASSERT_EQ(0, stat((box.root() / "points_X.vec").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777) << umask;
    // A new file gets what fopen would give it.
    const mode_t expected = 0666 & ~std::stoul(umask, nullptr, 8);
    ASSERT_EQ(0, stat((box.root() / "points_Y.vec").c_str(), &st));
    EXPECT_EQ(expected, st.st_mode & 07777) << umask;
  }
}

TEST(replacement, a_failing_close_loses_the_set) {
  // A close that fails (as on a network file system) loses that file, and
  // with it the set: the earlier run's files stay as they were.
  const char lost[] = "droite_nuage_0_2_A.vec";
  for (const char *word : {"9", "36"}) {
    Sandbox clean("clean"), box("close_fails");
    const int clean_status = clean.run(REGRESSION_BINARY, {word}).status;
    // An earlier run's files, which the failing run would replace.
    const int earlier = box.run(REGRESSION_BINARY, {word}, at_clock(1)).status;
    ASSERT_TRUE(earlier == 0 || earlier == 3) << earlier;
    const auto before = ten_files(box.root());
    Options options;
    options.preload = IO_FAULTS_LIBRARY;
    options.environment = {{"IO_FAIL_CLOSE", lost}};
    const Outcome r = box.run(REGRESSION_BINARY, {word}, options);
    // A lost file outweighs a diverged fit.
    EXPECT_EQ(1, r.status) << word;
    EXPECT_EQ(clean_status == 3, r.err.find("diverged") != std::string::npos);
    EXPECT_EQ(cannot_write({lost}, "Input/output error"),
              cannot_write_lines(r.err));
    EXPECT_EQ(before, ten_files(box.root())) << word;
    EXPECT_NE(clean.file(lost), box.file(lost)) << word;
    EXPECT_TRUE(hidden_files(box.root()).empty());
  }
}

TEST(replacement, the_plot_waits_for_a_run_that_is_writing) {
  Sandbox box("plot_lock");
  ASSERT_EQ(0, box.run(REGRESSION_BINARY, {}).status);
  // Hold the lock a run holds while it exports.
  const int dir = open(box.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, dir);
  ASSERT_EQ(0, flock(dir, LOCK_EX));
  const pid_t pid = box.start(PLOT_BINARY, {".."});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int wstatus;
  EXPECT_EQ(0, waitpid(pid, &wstatus, WNOHANG)) << "the plot did not wait";
  close(dir);
  const Outcome r = box.finish(pid);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(box.has("regression.png"));
}

}  // namespace
