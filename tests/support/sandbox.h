// Runs a built program as a user would: in a fresh working directory whose
// parent receives the files, with the clock second fixed through a preloaded
// time() (FAKE_TIME_LIBRARY) so that each run's draws are known.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "jeu_fichiers.h"

// The names of the set, from the program's own table of it.
using regression::kFichierGroupes;
using regression::kNomsFichiers;
using regression::kNomsPossibles;

namespace fs = std::filesystem;

// The ten files of a run, in the set's order.
inline constexpr const auto &kFiles = kNomsFichiers;

inline std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// In a child process: becomes the program words[0] with the other words as
// its arguments, or exits with status 127.
[[noreturn]] inline void exec_or_exit(std::vector<std::string> words) {
  std::vector<char *> argv;
  for (auto &s : words) argv.push_back(s.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

struct Outcome {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct Options {
  long clock = 1700000000;
  std::string out_path;  // standard output to this file instead of a capture
  std::string shell_prefix;  // run through sh, e.g. "ulimit -v 100000; "
  // Start in a working directory that is gone, with the parent the files
  // should go to.
  bool remove_directories = false;
  // Another library to preload after the clock, and variables to set.
  std::string preload;
  std::vector<std::pair<std::string, std::string>> environment;
};

// One run of a program with the words given, in its own working directory
// `run` under a fresh directory that receives the files.
class Sandbox {
 public:
  explicit Sandbox(const std::string &tag) {
    root_ = fs::temp_directory_path() /
            ("program_test_" + std::to_string(getpid()) + "_" + tag);
    fs::remove_all(root_);
    fs::create_directories(root_ / "run");
  }
  ~Sandbox() {
    fs::remove_all(root_);
    fs::remove(root_.string() + ".stdout");
    fs::remove(root_.string() + ".stderr");
  }
  Sandbox(const Sandbox &) = delete;
  Sandbox &operator=(const Sandbox &) = delete;

  const fs::path &root() const { return root_; }
  fs::path run_dir() const { return root_ / "run"; }
  std::string file(const char *name) const { return slurp(root_ / name); }
  bool has(const char *name) const {
    return fs::exists(fs::symlink_status(root_ / name));
  }
  int file_count() const {
    int n = 0;
    for (const char *name : kFiles) n += has(name) ? 1 : 0;
    return n;
  }

  Outcome run(const char *binary, const std::vector<std::string> &words,
              const Options &options = {}) const {
    return finish(start(binary, words, options));
  }

  // start() and finish() split run() for a test that acts on the program
  // while it runs; one program at a time per sandbox.
  pid_t start(const char *binary, const std::vector<std::string> &words,
              const Options &options = {}) const {
    const fs::path out = root_.string() + ".stdout";
    const fs::path err = root_.string() + ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(run_dir().c_str()) != 0) _exit(126);
      if (options.remove_directories &&
          (rmdir(run_dir().c_str()) != 0 || rmdir(root_.c_str()) != 0)) {
        _exit(126);
      }
      const std::string out_path =
          options.out_path.empty() ? out.string() : options.out_path;
      const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0) _exit(126);
      dup2(o, 1);
      dup2(e, 2);
      // The program starts with the three standard streams alone, as from
      // a shell, whatever the test itself holds open.
      close_range(3, ~0U, 0);
      setenv("FAKE_TIME", std::to_string(options.clock).c_str(), 1);
      const std::string preload = options.preload.empty()
                                      ? FAKE_TIME_LIBRARY
                                      : FAKE_TIME_LIBRARY ":" + options.preload;
      setenv("LD_PRELOAD", preload.c_str(), 1);
      for (const auto &[name, value] : options.environment) {
        setenv(name.c_str(), value.c_str(), 1);
      }
      // The sanitizers want their runtime first; the clock library comes
      // before it and is harmless.
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
      std::vector<std::string> argv_strings;
      if (!options.shell_prefix.empty()) {
        argv_strings = {"/bin/sh", "-c",
                        options.shell_prefix + "exec \"$0\" \"$@\"", binary};
      } else {
        argv_strings = {binary};
      }
      argv_strings.insert(argv_strings.end(), words.begin(), words.end());
      exec_or_exit(argv_strings);
    }
    return pid;
  }

  Outcome finish(pid_t pid) const {
    const fs::path out = root_.string() + ".stdout";
    const fs::path err = root_.string() + ".stderr";
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome outcome;
    outcome.status =
        WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    outcome.out = slurp(out);
    outcome.err = slurp(err);
    return outcome;
  }

 private:
  fs::path root_;
};

// A directory "locked" in the sandbox that only root may write into, the
// sandbox itself open to all: for a test that runs the program as another
// user (nobody, where the test runs as root) against a directory it may
// not write into.
inline fs::path locked_directory(const Sandbox &box) {
  fs::path locked = box.root() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(box.root(), fs::perms::all);
  fs::permissions(box.run_dir(), fs::perms::all);
  return locked;
}

inline Options at_clock(long clock) {
  Options options;
  options.clock = clock;
  return options;
}

inline std::vector<std::string> words_of(const char *word) {
  return word == nullptr ? std::vector<std::string>{}
                         : std::vector<std::string>{word};
}

// The ten files as they stand in a directory ("" for an absent one, or
// anything but a regular file).
inline std::vector<std::string> ten_files(const fs::path &dir) {
  std::vector<std::string> files;
  for (const char *name : kFiles) {
    std::error_code unreadable;  // such as a loop of links
    files.push_back(
        fs::is_regular_file(dir / name, unreadable) ? slurp(dir / name) : "");
  }
  return files;
}

// Hidden files left in a directory, such as a temporary ".points_X.vec.*".
inline std::vector<std::string> hidden_files(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// Waits, 20 s at most, for a hidden file of `name` to appear in dir.
inline bool wait_for_hidden_file(const fs::path &dir, const std::string &name) {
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

inline std::string label(const char *word) {
  return word == nullptr ? "(no word)" : "\"" + std::string(word) + "\"";
}
