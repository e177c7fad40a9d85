// The run's results for programs: the JSON document read back by a strict
// reader and held to the report and the files, runs that touch no
// directory, a directory refused before any work, and the fits that have no
// determined line named as such.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <thread>

#include "sandbox.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kChecker[] = SUPPORT_DIR "/check_json.py";

// The report with the figures JSON cannot hold shown as its null.
std::string with_nulls(const std::string &report) {
  return std::regex_replace(report, std::regex("-?(inf|nan)"), "null");
}

// What the strict reader makes of a document: its report, and with the
// files' directory, whether the whole cloud's least-squares line is the one
// solved from the files.
Outcome read_back(const Sandbox &box, const std::string &document,
                  const std::string &files = "") {
  const fs::path path = box.root().string() + ".json";
  { std::ofstream(path, std::ios::binary) << document; }
  std::vector<std::string> words = {kChecker, path.string()};
  if (!files.empty()) words.push_back(files);
  Outcome r = box.run(kPython, words);
  fs::remove(path);
  return r;
}

TEST(json, holds_the_report_at_full_precision_and_the_files) {
  const struct {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{}, 0},                   // the default cloud
      {{"33", "--seed=21"}, 0},  // converging
      {{"90", "--seed=1"}, 3},   // diverged, with -nan lines
      {{"0"}, 0},                // empty
      {{"3", "--seed=7"}, 0},    // one point a group
  };
  for (const auto &c : cases) {
    Sandbox report_run("report"), json_run("json");
    std::vector<std::string> words = c.words;
    const Outcome report = report_run.run(REGRESSION_BINARY, words);
    words.push_back("--json");
    const Outcome json = json_run.run(REGRESSION_BINARY, words);
    const std::string what = testing::PrintToString(c.words);
    EXPECT_EQ(c.status, json.status) << what;
    EXPECT_EQ(report.status, json.status) << what;
    // The warnings are the same, and so are the files.
    EXPECT_EQ(report.err, json.err) << what;
    for (const char *name : kFiles) {
      EXPECT_EQ(report_run.file(name), json_run.file(name)) << what << name;
    }
    const Outcome read = read_back(json_run, json.out, json_run.root());
    ASSERT_EQ(0, read.status) << what << read.err << json.out;
    EXPECT_EQ(with_nulls(report.out) + "least squares from the files: same\n",
              read.out)
        << what;
    EXPECT_NE(std::string::npos,
              json.out.find("\"status\": " + std::to_string(c.status) + "\n"))
        << json.out;
  }
}

TEST(json, shows_how_far_the_descent_stopped_from_the_best_line) {
  Sandbox box("default");
  const Outcome r = box.run(REGRESSION_BINARY, {"--json", "--no-files"});
  ASSERT_EQ(0, r.status);
  const std::regex whole(
      "\"whole\": \\{\n"
      "      \"points\": 30,\n"
      "      \"slope\": 1\\.00917[0-9]+,\n"
      "      \"intercept\": 0\\.45894[0-9]+,\n"
      "      \"squared_error\": 3\\.33863[0-9]+,\n"
      "      \"converged\": true,\n"
      "      \"least_squares\": \\{\n"
      "        \"slope\": 1\\.00929[0-9]+,\n"
      "        \"intercept\": 0\\.45818[0-9]+\n");
  EXPECT_TRUE(std::regex_search(r.out, whole)) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("\"count\": {\n    \"word\": null,\n    \"used\": 30,\n"
                       "    \"default_cloud\": true\n  }"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"files\": null")) << r.out;
}

TEST(json, strings_stay_valid_whatever_bytes_they_hold) {
  // A count word and a directory holding quotes, backslashes, control
  // characters and bytes that are not UTF-8.
  Sandbox box("bytes");
  const std::string dir = "d\"i\\r\n\t\x01\xff\xc3(";
  fs::create_directory(box.root() / dir);
  const Outcome r = box.run(REGRESSION_BINARY,
                            {"--json", "-o", "../" + dir, "9\x1b\"\\\xfe"});
  ASSERT_EQ(0, r.status) << r.err;
  const Outcome read = read_back(box, r.out);
  EXPECT_EQ(0, read.status) << read.err << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("\"word\": \"9\\u001b\\\"\\\\\\ufffd\""))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("/d\\\"i\\\\r\\n\\t\\u0001\\ufffd\\ufffd(\""))
      << r.out;
}

TEST(json, names_the_files_written_and_lost) {
  Sandbox box("lost");
  fs::create_directory(box.root() / "points_Y.vec");
  const Outcome r = box.run(REGRESSION_BINARY, {"--json", "9"});
  EXPECT_EQ(1, r.status);
  const std::string files =
      "\"files\": {\n"
      "    \"directory\": \"" +
      fs::canonical(box.root()).string() +
      "\",\n"
      "    \"written\": [\n"
      "      \"points_X.vec\",\n"
      "      \"droite_nuage_complet_A.vec\",\n"
      "      \"droite_nuage_complet_B.vec\",\n"
      "      \"droite_nuage_0_1_A.vec\",\n"
      "      \"droite_nuage_0_1_B.vec\",\n"
      "      \"droite_nuage_0_2_A.vec\",\n"
      "      \"droite_nuage_0_2_B.vec\",\n"
      "      \"droite_nuage_1_2_A.vec\",\n"
      "      \"droite_nuage_1_2_B.vec\"\n"
      "    ],\n"
      "    \"lost\": [\n"
      "      \"points_Y.vec\"\n"
      "    ]\n"
      "  },\n"
      "  \"status\": 1\n"
      "}\n";
  EXPECT_NE(std::string::npos, r.out.find(files)) << r.out;
  EXPECT_EQ("regression: cannot write ../points_Y.vec: Is a directory\n",
            r.err);
}

TEST(json, the_readme_recipe_over_seeds_runs_as_written) {
  // The block that follows the recipe's marker, run by bash with the built
  // program first on the PATH.
  const std::string readme = slurp(README_PATH);
  const auto marker = readme.find("<!-- recipe: seeds -->\n");
  ASSERT_NE(std::string::npos, marker);
  std::string recipe;
  std::istringstream in(readme.substr(marker));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind("    ", 0) == 0) {
    recipe += line.substr(4) + "\n";
  }
  ASSERT_FALSE(recipe.empty());
  Sandbox box("recipe");
  Options options;
  options.environment = {
      {"PATH", fs::path(REGRESSION_BINARY).parent_path().string() + ":" +
                   std::getenv("PATH")}};
  const Outcome r = box.run("/bin/bash", {"-c", recipe}, options);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const std::regex summary(
      "\\[\\{\"group\":\"G0\",\"pair\":\"1-2\",\"runs\":20,"
      "\"mean_abs_slope\":0\\.0283[0-9]+,.*\\}\\]\n");
  EXPECT_TRUE(std::regex_match(r.out, summary)) << r.out;
  EXPECT_EQ(0, box.file_count());
}

TEST(no_files, runs_without_touching_any_directory) {
  // The directory is held locked, and could not take the files anyway: a
  // run that looked at it would wait, or fail.
  Sandbox earlier("earlier"), box("no_files");
  ASSERT_EQ(0, earlier.run(REGRESSION_BINARY, {"9"}).status);
  for (const char *name : kFiles) {
    fs::copy_file(earlier.root() / name, box.root() / name);
  }
  const int dir = open(box.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_LE(0, dir);
  ASSERT_EQ(0, flock(dir, LOCK_EX));
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--no-files", "9"},
        {"9", "--no-files", "--json"},
        // Nor is a directory given with --output-dir looked at.
        {"-o", "../missing", "--no-files", "9"}}) {
    const pid_t pid = box.start(REGRESSION_BINARY, words);
    // A run waiting for the lock would never end: give it ten seconds.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto ended = [pid] {
      siginfo_t info{};
      return waitid(P_PID, static_cast<id_t>(pid), &info,
                    WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid;
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended()) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the run waited for the directory's lock";
    }
    const Outcome r = box.finish(pid);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_FALSE(r.out.empty());
  }
  close(dir);
  for (const char *name : kFiles) {
    EXPECT_EQ(earlier.file(name), box.file(name)) << name;
  }
  for (const auto &entry : fs::directory_iterator(box.root())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "run" || name.ends_with(".vec")) << name;
  }
}

TEST(directory, one_that_cannot_take_the_files_is_refused_before_any_work) {
  // Run as a user who may not write into the directory (root may write
  // anywhere, so a root test runs the program as nobody). A run that began
  // its 30 000 000 points would fail for memory first, under the limit.
  Sandbox box("refused");
  const fs::path locked = box.root() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(box.root(), fs::perms::all);
  fs::permissions(box.run_dir(), fs::perms::all);
  Options options;
  // (The sanitizers reserve far more address space than any such limit.)
#ifndef REGRESSION_SANITIZED
  options.shell_prefix = "ulimit -v 200000; ";
#endif
  if (geteuid() == 0) {
    options.shell_prefix +=
        "exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "
        "\"$0\" \"$@\"; ";
  }
  // Writable and searchable but not readable: the files could be created,
  // but the directory cannot be opened for the lock that keeps runs apart.
  const fs::path unreadable = box.root() / "unreadable";
  fs::create_directory(unreadable);
  fs::permissions(unreadable, fs::perms::owner_all | fs::perms::group_write |
                                  fs::perms::group_exec |
                                  fs::perms::others_write |
                                  fs::perms::others_exec);
  for (const std::string dir : {"locked", "unreadable"}) {
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"-o", "../" + dir, "30000000"},
          {"--json", "30000000", "--output-dir=../" + dir}}) {
      const Outcome r = box.run(REGRESSION_BINARY, words, options);
      EXPECT_EQ(1, r.status) << dir;
      EXPECT_EQ("", r.out) << dir;
      EXPECT_EQ("regression: cannot write into \"../" + dir +
                    "\": Permission denied\n",
                r.err);
    }
  }
  EXPECT_TRUE(fs::is_empty(locked));
  EXPECT_TRUE(fs::is_empty(unreadable));
}

TEST(warnings, name_each_fit_without_a_determined_line) {
  const std::string all =
      "the whole cloud\npair 0-1\npair 0-2\npair 1-2\n"
      "group G0\ngroup G1\ngroup G2\n";
  const struct {
    std::vector<std::string> words;
    std::string undetermined;  // one fit a line
  } cases[] = {
      {{}, ""},
      {{"12"}, ""},
      {{"0"}, all},
      {{"3"}, all},  // abscissas 0, 0, 0
      // Abscissas 0, 0, 0, 1, 1, 1: at this seed group G1 drew two zeros
      // and G2 two ones.
      {{"6", "--seed=5"}, "group G1\ngroup G2\n"},
  };
  for (const auto &c : cases) {
    Sandbox box("undetermined");
    const Outcome r = box.run(REGRESSION_BINARY, c.words);
    EXPECT_EQ(0, r.status);
    std::string expected;
    for (const auto &name : lines_of(c.undetermined)) {
      expected += "regression: warning: the points of " + name +
                  " hold fewer than two distinct abscissas; its line is not "
                  "determined\n";
    }
    EXPECT_EQ(expected, r.err) << testing::PrintToString(c.words);
  }
}

}  // namespace
