// The two recipes of examples/ that split a study over seed ranges and
// merge the ranges' lines with --summarize: GNU parallel on local slots
// (standing for hosts), and a Slurm job array on a one-node cluster that the
// test starts here and stops afterwards. Each merged summary is the bytes
// of the one-command study; a task that fails leaves its seeds named and
// the merge refusing the lines it cut short.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "readme_block.h"
#include "sandbox.h"

namespace {

constexpr char kParallelRecipe[] = EXAMPLES_DIR "/study-parallel.sh";
constexpr char kSlurmRecipe[] = EXAMPLES_DIR "/study-slurm.sh";

// A directory name that a shell would split, unquote and take for an
// option, were it ever read as code.
constexpr char kAwkwardDir[] = "-out put 'it\"s $(false)";

struct Study {
  int runs;
  int tasks;
  std::string count;
  std::string seed;
};

// The cases both recipes are held to: ranges of unequal sizes, seeds that
// wrap from 4294967295 to 0 inside a task and between two, one run a task,
// a count word that a shell would expand, diverged runs (status 3).
const std::vector<Study> &studies() {
  static const std::vector<Study> cases = {
      {25, 4, "33", "7"},
      {9, 3, "12", "4294967291"},
      {3, 3, "$(echo 5)", "1"},
      {6, 4, "36", "3"},
  };
  return cases;
}

// The bytes and status of the one-command study.
Outcome whole_study(const Sandbox &box, const Study &study) {
  return box.run(REGRESSION_BINARY,
                 {"--runs=" + std::to_string(study.runs),
                  "--seed=" + study.seed, "--summary", "--", study.count});
}

std::vector<std::string> recipe_words(const Study &study,
                                      const std::string &dir) {
  return {std::to_string(study.runs), std::to_string(study.tasks), study.count,
          study.seed, dir};
}

// A program that stands for regression and fails the task whose seed is
// FAIL_SEED: it writes that task's lines cut short in the middle of one,
// then exits with status 1 or is killed, as FAIL_HOW says, or exits with
// status 1 at once, before a line (early).
fs::path failing_program(const Sandbox &box) {
  fs::path path = box.root() / "failing regression";
  std::ofstream(path) << "#!/bin/sh\n"
                         "if [ \"$2\" = \"--seed=$FAIL_SEED\" ]; then\n"
                         "  [ \"$FAIL_HOW\" = early ] && exit 1\n"
                         "  \"$REAL\" \"$@\" | head -c -40\n"
                         "  [ \"$FAIL_HOW\" = kill ] && kill -KILL $$\n"
                         "  exit 1\n"
                         "fi\n"
                         "exec \"$REAL\" \"$@\"\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

Options environment(std::vector<std::pair<std::string, std::string>> vars) {
  Options options;
  // The daemons' clients and the scripts' own tools keep the real clock.
  vars.emplace_back("LD_PRELOAD", "");
  options.environment = std::move(vars);
  return options;
}

TEST(parallel_recipe, merges_the_bytes_of_the_whole_study) {
  for (const Study &study : studies()) {
    SCOPED_TRACE(study.count + " seed " + study.seed);
    Sandbox box("parallel_bytes");
    const Outcome whole = whole_study(box, study);
    // Two slots of the local host, named as a remote host's would be.
    std::vector<std::string> words = recipe_words(study, kAwkwardDir);
    words.insert(words.end(), {"--sshlogin", "2/:"});
    const Outcome merged =
        box.run(kParallelRecipe, words,
                environment({{"REGRESSION", REGRESSION_BINARY}}));
    EXPECT_EQ(merged.status, whole.status) << merged.err;
    const fs::path dir = box.run_dir() / kAwkwardDir;
    EXPECT_EQ(slurp(dir / "summary.json"), whole.out);
    // Each task wrote a range of its own.
    for (int i = 0; i < study.tasks; ++i) {
      EXPECT_TRUE(fs::exists(dir / ("part-" + std::to_string(i) + ".jsonl")));
    }
  }
}

TEST(parallel_recipe, takes_its_words_from_the_environment) {
  const Study &study = studies()[0];
  Sandbox box("parallel_environment");
  const Outcome whole = whole_study(box, study);
  const Outcome merged =
      box.run(kParallelRecipe, {},
              environment({{"REGRESSION", REGRESSION_BINARY},
                           {"RUNS", std::to_string(study.runs)},
                           {"TASKS", std::to_string(study.tasks)},
                           {"COUNT", study.count},
                           {"SEED", study.seed},
                           {"DIR", kAwkwardDir}}));
  EXPECT_EQ(merged.status, whole.status) << merged.err;
  EXPECT_EQ(slurp(box.run_dir() / kAwkwardDir / "summary.json"), whole.out);
}

TEST(recipes, refuse_words_that_are_not_a_study) {
  const std::vector<std::vector<std::string>> cases = {
      {"0", "1", "33", "1", "d"},           // no run
      {"4", "5", "33", "1", "d"},           // more tasks than runs
      {"4", "2", "33", "4294967296", "d"},  // a seed out of range
      {"4", "2", "33", "-1", "d"},
      {"4", "2", "", "1", "d"},  // no count
      {"4", "2", "33", "1"},     // no directory
  };
  for (const char *recipe : {kParallelRecipe, kSlurmRecipe}) {
    for (const auto &words : cases) {
      Sandbox box("recipe_usage");
      const Outcome o = box.run(
          recipe, words, environment({{"REGRESSION", REGRESSION_BINARY}}));
      EXPECT_EQ(o.status, 2) << recipe << " " << words[0] << " " << words[1];
      EXPECT_NE(o.err.find("usage: "), std::string::npos) << o.err;
      EXPECT_FALSE(fs::exists(box.run_dir() / "d"));
    }
  }
}

// The second of three tasks of 25 runs from seed 7 covers 16 to 23.
constexpr int kFailedTask = 1;
constexpr char kFailedSeeds[] = "seeds 16 to 23 missing";
Study split() { return {25, 3, "33", "7"}; }

// The parallel recipe over split() on three slots, its program failing at
// seed 16 as FAIL_HOW `how` says.
Outcome parallel_failing(const Sandbox &box, const std::string &how) {
  std::vector<std::string> words = recipe_words(split(), kAwkwardDir);
  words.insert(words.end(), {"-j", "3"});
  return box.run(kParallelRecipe, words,
                 environment({{"REGRESSION", failing_program(box).string()},
                              {"REAL", REGRESSION_BINARY},
                              {"FAIL_SEED", "16"},
                              {"FAIL_HOW", how}}));
}

TEST(parallel_recipe, names_a_failed_task_and_refuses_its_lines) {
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"exit", "task 1 ended with status 1"},
      {"kill", "task 1 killed by signal 9"},
  };
  for (const auto &[how, said] : failures) {
    SCOPED_TRACE(how);
    Sandbox box("parallel_failed");
    const Outcome o = parallel_failing(box, how);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(std::string(kFailedSeeds) + ": " + said),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("\"part-" + std::to_string(kFailedTask) +
                         ".jsonl\":8: the last line is cut short"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(box.run_dir() / kAwkwardDir / "summary.json"));
  }
}

TEST(parallel_recipe, summarises_the_ranges_a_task_failed_before_a_line) {
  Sandbox box("parallel_early");
  const Outcome o = parallel_failing(box, "early");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(
      o.err.find(std::string(kFailedSeeds) + ": task 1 ended with status 1"),
      std::string::npos)
      << o.err;
  // The summary of the other two tasks' seeds, as --summarize makes it of
  // their lines.
  const fs::path dir = box.run_dir() / kAwkwardDir;
  const Outcome others = box.run(
      REGRESSION_BINARY, {"--summarize", (dir / "part-0.jsonl").string(),
                          (dir / "part-2.jsonl").string()});
  EXPECT_EQ(others.status, 0) << others.err;
  EXPECT_NE(others.out.find("\"summary-ranges-1\""), std::string::npos);
  EXPECT_EQ(slurp(dir / "summary.json"), others.out);
}

// The README's command of `marker` as it is written, run by bash in the
// sandbox's working directory, where examples/ is the project's.
Outcome run_readme_command(const Sandbox &box, const std::string &marker,
                           const Options &options) {
  const std::string command = readme_block(marker);
  EXPECT_NE("", command) << marker << ": no such command in the README";
  fs::create_directory_symlink(EXAMPLES_DIR, box.run_dir() / "examples");
  return box.run("/bin/bash", {"-c", command}, options);
}

TEST(parallel_recipe, the_readme_command) {
  Sandbox box("parallel_readme");
  const Outcome merged =
      run_readme_command(box, "<!-- recipe: parallel -->",
                         environment({{"REGRESSION", REGRESSION_BINARY}}));
  const Outcome whole = box.run(REGRESSION_BINARY,
                                {"--runs=1000", "--seed=1", "--summary", "33"});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(slurp(box.run_dir() / "study" / "summary.json"), whole.out);
}

// A port of this machine that nothing listens on now.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// What keeps a one-node cluster from starting here, or nothing.
std::string why_no_cluster() {
  if (geteuid() != 0) return "the daemons of a cluster need root";
  for (const char *program :
       {"/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd",
        "/usr/bin/sbatch", "/usr/bin/scontrol", "/usr/bin/sinfo"}) {
    if (access(program, X_OK) != 0) {
      return std::string(program) + " is missing (Debian's munge, slurm-wlm)";
    }
  }
  return "";
}

// munged, slurmctld and slurmd on this machine, with a key, a socket, a
// configuration, state and logs of their own under `root`, and ports that
// were free; every daemon is stopped and waited for when it goes, whatever
// the test did.
class Cluster {
 public:
  explicit Cluster(const fs::path &root) : root_(root) {
    fs::create_directories(root_ / "key");
    fs::create_directories(root_ / "socket");
    fs::create_directories(root_ / "state");
    fs::create_directories(root_ / "spool");
    // munged takes a key only it can read, and a socket in a directory
    // that everyone can enter.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    fs::permissions(root_ / "key", fs::perms::owner_all);
    const fs::path key = root_ / "key" / "munge.key";
    {
      std::random_device random;
      std::ofstream out(key, std::ios::binary);
      for (int i = 0; i < 1024; ++i) out.put(static_cast<char>(random()));
    }
    fs::permissions(key, fs::perms::owner_read);
    const std::string socket = (root_ / "socket" / "munge.socket").string();
    start({"/usr/sbin/munged", "-F", "--key-file=" + key.string(),
           "--socket=" + socket,
           "--pid-file=" + (root_ / "key" / "munged.pid").string(),
           "--log-file=" + (root_ / "key" / "munged.log").string(),
           "--seed-file=" + (root_ / "key" / "munged.seed").string()},
          "munged.out");
    std::array<char, 256> name{};
    gethostname(name.data(), name.size() - 1);
    const std::string host =
        std::string(name.data()).substr(0, std::string(name.data()).find('.'));
    const fs::path conf = root_ / "slurm.conf";
    std::ofstream(conf)
        << "ClusterName=recipes\n"
        << "SlurmctldHost=" << host << "(127.0.0.1)\n"
        << "SlurmctldPort=" << free_port() << "\n"
        << "SlurmdPort=" << free_port() << "\n"
        << "SlurmUser=root\nSlurmdUser=root\n"
        << "AuthType=auth/munge\nCredType=cred/munge\n"
        << "AuthInfo=socket=" << socket << "\n"
        << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
        << "JobAcctGatherType=jobacct_gather/none\n"
        << "AccountingStorageType=accounting_storage/none\n"
        << "SelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n"
        << "MpiDefault=none\nReturnToService=2\n"
        << "StateSaveLocation=" << (root_ / "state").string() << "\n"
        << "SlurmdSpoolDir=" << (root_ / "spool").string() << "\n"
        << "SlurmctldPidFile=" << (root_ / "slurmctld.pid").string() << "\n"
        << "SlurmdPidFile=" << (root_ / "slurmd.pid").string() << "\n"
        << "SlurmctldLogFile=" << (root_ / "slurmctld.log").string() << "\n"
        << "SlurmdLogFile=" << (root_ / "slurmd.log").string() << "\n"
        << "NodeName=" << host << " NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN\n"
        << "PartitionName=recipes Nodes=" << host
        << " Default=YES MaxTime=INFINITE State=UP\n";
    conf_ = conf.string();
    setenv("SLURM_CONF", conf_.c_str(), 1);
    start({"/usr/sbin/slurmctld", "-D", "-i"}, "slurmctld.out");
    start({"/usr/sbin/slurmd", "-D"}, "slurmd.out");
  }
  ~Cluster() {
    // The last started first: slurmd, slurmctld, then munged.
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
      kill(*pid, SIGTERM);
      bool gone = false;
      for (int i = 0; i < 200 && !gone; ++i) {
        gone = waitpid(*pid, nullptr, WNOHANG) == *pid;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!gone) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
      }
    }
  }
  Cluster(const Cluster &) = delete;
  Cluster &operator=(const Cluster &) = delete;

  const std::string &conf() const { return conf_; }

 private:
  void start(std::vector<std::string> words, const char *log) {
    const fs::path out = root_ / log;
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      dup2(fd, 2);
      close_range(3, ~0U, 0);
      exec_or_exit(std::move(words));
    }
    pids_.push_back(pid);
  }

  fs::path root_;
  std::string conf_;
  std::vector<pid_t> pids_;
};

// The first line of what `words` print, polled until `done` holds of it
// or a minute has passed.
template <typename Done>
std::string poll(const Sandbox &box, const char *binary,
                 const std::vector<std::string> &words, const Options &options,
                 Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::string seen;
  while (std::chrono::steady_clock::now() < limit) {
    seen = box.run(binary, words, options).out;
    if (done(seen)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return seen;
}

// The state of job `id` once it has ended, or the last state seen.
std::string ended_state(const Sandbox &box, const std::string &id,
                        const Options &options) {
  const std::regex state("JobState=([A-Z_]+)");
  std::string last;
  poll(box, "/usr/bin/scontrol", {"show", "job", "-o", id}, options,
       [&](const std::string &seen) {
         std::smatch match;
         if (!std::regex_search(seen, match, state)) return false;
         last = match[1];
         return last != "PENDING" && last != "RUNNING" &&
                last != "CONFIGURING" && last != "COMPLETING";
       });
  return last;
}

class slurm_recipe : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = why_no_cluster();
    if (!why.empty()) GTEST_SKIP() << why;
    cluster_ = std::make_unique<Cluster>(box_.root() / "cluster");
    options_ = environment(
        {{"SLURM_CONF", cluster_->conf()}, {"REGRESSION", REGRESSION_BINARY}});
    const std::string idle =
        poll(box_, "/usr/bin/sinfo", {"-h", "-o", "%T"}, options_,
             [](const std::string &seen) { return seen == "idle\n"; });
    ASSERT_EQ(idle, "idle\n") << "the node never came up";
  }

  // Submits the study with the recipe, and waits for its merge to end.
  std::string merge_state(const Study &study, const Options &options) {
    const Outcome submitted =
        box_.run(kSlurmRecipe, recipe_words(study, kAwkwardDir), options);
    EXPECT_EQ(submitted.status, 0) << submitted.err;
    std::string id = submitted.out;
    if (!id.empty() && id.back() == '\n') id.pop_back();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]+"))) << id;
    return ended_state(box_, id, options);
  }

  fs::path dir() const { return box_.run_dir() / kAwkwardDir; }

  Sandbox box_{"slurm_recipe"};
  std::unique_ptr<Cluster> cluster_;
  Options options_;
};

TEST_F(slurm_recipe, merges_the_bytes_of_the_whole_study) {
  for (const Study &study : studies()) {
    SCOPED_TRACE(study.count + " seed " + study.seed);
    const Outcome whole = whole_study(box_, study);
    const std::string state = merge_state(study, options_);
    EXPECT_EQ(state, whole.status == 0 ? "COMPLETED" : "FAILED");
    EXPECT_EQ(slurp(dir() / "summary.json"), whole.out)
        << slurp(dir() / "merge.log");
    for (int i = 0; i < study.tasks; ++i) {
      EXPECT_TRUE(fs::exists(dir() / ("part-" + std::to_string(i) + ".jsonl")));
      EXPECT_TRUE(fs::exists(dir() / ("task-" + std::to_string(i) + ".log")));
    }
  }
}

TEST_F(slurm_recipe, names_a_failed_task_and_refuses_its_lines) {
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"exit", "task 1 ended with status 1"},
      {"kill", "task 1 killed by signal 9"},
  };
  for (const auto &[how, said] : failures) {
    SCOPED_TRACE(how);
    Options options = options_;
    options.environment.emplace_back("REGRESSION",
                                     failing_program(box_).string());
    options.environment.emplace_back("REAL", REGRESSION_BINARY);
    options.environment.emplace_back("FAIL_SEED", "16");
    options.environment.emplace_back("FAIL_HOW", how);
    EXPECT_EQ(merge_state(split(), options), "FAILED");
    const std::string log = slurp(dir() / "merge.log");
    EXPECT_NE(log.find(std::string(kFailedSeeds) + ": " + said),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"part-" + std::to_string(kFailedTask) +
                       ".jsonl\":8: the last line is cut short"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(dir() / "summary.json"));
  }
}

}  // namespace

TEST_F(slurm_recipe, the_readme_command) {
  const Outcome submitted =
      run_readme_command(box_, "<!-- recipe: slurm -->", options_);
  ASSERT_EQ(submitted.status, 0) << submitted.err;
  std::string id = submitted.out;
  if (!id.empty() && id.back() == '\n') id.pop_back();
  EXPECT_EQ(ended_state(box_, id, options_), "COMPLETED");
  const Outcome whole =
      box_.run(REGRESSION_BINARY, {"--runs=25", "--seed=7", "--summary", "33"});
  EXPECT_EQ(slurp(box_.run_dir() / "study" / "summary.json"), whole.out);
}
