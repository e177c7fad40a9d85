// The files a run writes survive what can happen to it: a kill part way
// through the export, another run exporting into the same directory at the
// same time, a failing close. Each fault is made to happen for real, with
// the writes slowed down by a preloaded library where a race must be won.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <thread>

#include "sandbox.h"

namespace {

Options slowed(long clock, int pause_us) {
  Options options = at_clock(clock);
  options.preload = IO_FAULTS_LIBRARY;
  options.environment = {{"IO_SLOW_WRITE_US", std::to_string(pause_us)}};
  return options;
}

// The ten files as they stand in a directory ("" for an absent one).
std::vector<std::string> ten_files(const fs::path &dir) {
  std::vector<std::string> files;
  for (const char *name : kFiles) {
    files.push_back(fs::exists(dir / name) ? slurp(dir / name) : "");
  }
  return files;
}

// Hidden files left in a directory, such as a temporary ".points_X.vec.*".
std::vector<std::string> hidden_files(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

bool wait_for_hidden_file(const fs::path &dir, const std::string &name) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto &hidden : hidden_files(dir)) {
      if (hidden.rfind("." + name + ".", 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

TEST(replacement, a_run_killed_while_exporting_leaves_whole_files) {
  // The earlier run's files are small, the new run's coordinates large and
  // written slowly, so the kill lands inside the file named.
  const struct {
    int signal;
    std::size_t file;  // index in kFiles of the file being written
  } cases[] = {
      {SIGKILL, 0}, {SIGTERM, 1}, {SIGINT, 0}, {SIGHUP, 1}, {SIGKILL, 1}};
  Sandbox earlier_run("earlier"), new_run("new");
  ASSERT_EQ(0, earlier_run.run(REGRESSION_BINARY, {}, at_clock(1)).status);
  ASSERT_EQ(3, new_run.run(REGRESSION_BINARY, {"90000"}, at_clock(2)).status);
  const auto earlier = ten_files(earlier_run.root());
  const auto later = ten_files(new_run.root());

  for (const auto &c : cases) {
    Sandbox box("killed");
    for (const char *name : kFiles) {
      fs::copy_file(earlier_run.root() / name, box.root() / name);
    }
    const pid_t pid = box.start(REGRESSION_BINARY, {"90000"}, slowed(2, 2000));
    const std::string what =
        std::string(strsignal(c.signal)) + " in " + kFiles[c.file];
    ASSERT_TRUE(wait_for_hidden_file(box.root(), kFiles[c.file])) << what;
    kill(pid, c.signal);
    const Outcome r = box.finish(pid);
    EXPECT_EQ(128 + c.signal, r.status) << what;

    // Files before the one cut short are the new run's, the rest the
    // earlier run's: never a torn file nor a missing one.
    const auto now = ten_files(box.root());
    for (std::size_t k = 0; k < now.size(); k++) {
      EXPECT_EQ(k < c.file ? later[k] : earlier[k], now[k])
          << what << ": " << kFiles[k];
    }
    // A run that could handle the signal took its temporary file away; one
    // killed outright leaves it, under the documented pattern.
    const auto hidden = hidden_files(box.root());
    if (c.signal == SIGKILL) {
      ASSERT_EQ(1u, hidden.size()) << what;
      EXPECT_TRUE(std::regex_match(
          hidden[0], std::regex("\\." + std::string(kFiles[c.file]) +
                                "\\.[A-Za-z0-9]{6}")))
          << hidden[0];
    } else {
      EXPECT_TRUE(hidden.empty()) << what << ": " << hidden.front();
    }
  }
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

TEST(replacement, a_failing_close_loses_that_file_and_only_it) {
  const char lost[] = "droite_nuage_0_2_A.vec";
  for (const char *word : {"9", "36"}) {
    Sandbox clean("clean"), box("close_fails");
    const int clean_status = clean.run(REGRESSION_BINARY, {word}).status;
    // An earlier run's files, which the failing run replaces.
    const int earlier = box.run(REGRESSION_BINARY, {word}, at_clock(1)).status;
    ASSERT_TRUE(earlier == 0 || earlier == 3) << earlier;
    Options options;
    options.preload = IO_FAULTS_LIBRARY;
    options.environment = {{"IO_FAIL_CLOSE", lost}};
    const Outcome r = box.run(REGRESSION_BINARY, {word}, options);
    // A lost file outweighs a diverged fit.
    EXPECT_EQ(1, r.status) << word;
    EXPECT_EQ(clean_status == 3, r.err.find("diverged") != std::string::npos);
    const std::string message = "regression: cannot write ../" +
                                std::string(lost) + ": Input/output error\n";
    EXPECT_NE(std::string::npos, r.err.find(message)) << r.err;
    EXPECT_FALSE(box.has(lost)) << "an earlier run's file stayed";
    for (const char *name : kFiles) {
      if (std::string(name) != lost) {
        EXPECT_EQ(clean.file(name), box.file(name)) << word << " " << name;
      }
    }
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
  const pid_t pid = box.start("/bin/bash", {PLOT_SCRIPT, ".."});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int wstatus;
  EXPECT_EQ(0, waitpid(pid, &wstatus, WNOHANG)) << "the plot did not wait";
  close(dir);
  const Outcome r = box.finish(pid);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(box.has("regression.png"));
}

}  // namespace
