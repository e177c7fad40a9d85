// The memory the machine can give, from figures the tests choose: the
// readers of /proc/meminfo, /proc/self/status, /proc/self/cgroup,
// /proc/self/mountinfo and the cgroup files, the least of the figures, the
// files read from a fixture tree, and the sizes as messages print them.
#include "memoire.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "parallele.h"

using namespace regression;

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;

// This machine's, a hybrid of both cgroup versions.
constexpr char kMeminfo[] =
    "MemTotal:       24678060 kB\n"
    "MemFree:        21797104 kB\n"
    "MemAvailable:   22703732 kB\n"
    "Buffers:          102400 kB\n";
constexpr char kCgroupHybride[] =
    "9:name=systemd:/\n"
    "8:pids:/\n"
    "4:memory:/process_api/a5f4\n"
    "3:cpuset:/\n"
    "1:cpu,cpuacct:/\n"
    "0::/\n";
constexpr char kMountinfoHybride[] =
    "25 30 0:23 / /proc rw,nosuid - proc proc rw\n"
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup "
    "rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// A system of version 2 alone, its hierarchy shown from a group down, with
// an optional tag before the separator.
constexpr char kMountinfoUnifie[] =
    "30 23 0:26 /machine /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate\n";

TEST(memoire, reads_a_field_of_meminfo_or_status_in_bytes) {
  const struct {
    const char *texte;
    const char *champ;
    std::optional<std::uint64_t> octets;
  } cas[] = {
      {kMeminfo, "MemAvailable", 22703732 * kKiB},
      {kMeminfo, "MemTotal", 24678060 * kKiB},
      {kMeminfo, "SwapTotal", std::nullopt},
      // A field whose name begins another's is not that one.
      {"MemAvailableX: 5 kB\nMemAvailable: 7 kB\n", "MemAvailable", 7 * kKiB},
      {"VmSize:\t  270676 kB\n", "VmSize", 270676 * kKiB},
      {"Count: 12\n", "Count", 12},
      {"VmSize: 12 MB\n", "VmSize", std::nullopt},
      {"VmSize: twelve kB\n", "VmSize", std::nullopt},
      {"VmSize:\n", "VmSize", std::nullopt},
      {"VmSize: 18014398509481984 kB\n", "VmSize", std::nullopt},  // 2^54 KiB
      {"", "VmSize", std::nullopt},
  };
  for (const auto &c : cas) {
    EXPECT_EQ(c.octets, champ_en_octets(c.texte, c.champ))
        << c.texte << " / " << c.champ;
  }
}

TEST(memoire, reads_a_cgroup_file_with_max_as_no_limit) {
  const struct {
    const char *texte;
    std::optional<std::uint64_t> octets;
  } cas[] = {
      {"268435456\n", 268435456},
      {"9223372036854771712\n", 9223372036854771712ULL},
      {"max\n", std::nullopt},
      {"", std::nullopt},
      {"12x\n", std::nullopt},
      {"-1\n", std::nullopt},
  };
  for (const auto &c : cas) {
    EXPECT_EQ(c.octets, octets_cgroup(c.texte)) << c.texte;
  }
}

TEST(memoire, finds_the_process_group_of_each_hierarchy) {
  const struct {
    const char *texte;
    const char *controleur;
    std::optional<std::string> chemin;
  } cas[] = {
      {kCgroupHybride, "memory", "/process_api/a5f4"},
      {kCgroupHybride, "", "/"},
      {kCgroupHybride, "cpuacct", "/"},
      {"0::/user.slice/session-2.scope\n", "", "/user.slice/session-2.scope"},
      {"0::/user.slice\n", "memory", std::nullopt},
      {"4:memory:/a\n", "", std::nullopt},
      {"1:name=memory:/x\n", "memory", std::nullopt},
      {"0::/a:b\n", "", "/a:b"},
      {"", "", std::nullopt},
  };
  for (const auto &c : cas) {
    EXPECT_EQ(c.chemin, chemin_cgroup(c.texte, c.controleur))
        << c.texte << " / " << c.controleur;
  }
}

TEST(memoire, finds_where_each_hierarchy_is_mounted) {
  const struct {
    const char *texte;
    const char *controleur;
    const char *point;  // nullptr: none
    const char *racine;
  } cas[] = {
      {kMountinfoHybride, "", "/sys/fs/cgroup/unified", "/"},
      {kMountinfoHybride, "memory", "/sys/fs/cgroup/memory", "/"},
      {kMountinfoHybride, "pids", nullptr, nullptr},
      {kMountinfoUnifie, "", "/sys/fs/cgroup", "/machine"},
      {kMountinfoUnifie, "memory", nullptr, nullptr},
      {"1 2 0:3 / /mnt/c\\040g rw - cgroup2 none rw\n", "", "/mnt/c g", "/"},
  };
  for (const auto &c : cas) {
    const std::optional<montage_cgroup> m = montage_de(c.texte, c.controleur);
    ASSERT_EQ(c.point != nullptr, m.has_value()) << c.texte;
    if (m) {
      EXPECT_EQ(c.point, m->point);
      EXPECT_EQ(c.racine, m->racine);
    }
  }
}

TEST(memoire, gives_the_least_that_any_figure_leaves) {
  releve_memoire machine;
  machine.disponible = 20 * kGiB;
  machine.totale = 24 * kGiB;
  const auto avec = [&machine](auto changer) {
    releve_memoire r = machine;
    changer(r);
    return r;
  };
  const struct {
    const char *nom;
    releve_memoire releve;
    std::optional<std::uint64_t> octets;
  } cas[] = {
      {"nothing known", releve_memoire{}, std::nullopt},
      {"the memory available", machine, 20 * kGiB},
      {"the total, below what is said available",
       avec([](releve_memoire &r) { r.totale = 16 * kGiB; }), 16 * kGiB},
      {"the address space less what is mapped", avec([](releve_memoire &r) {
         r.limite_espace = 300 * kMiB;
         r.espace_utilise = 20 * kMiB;
       }),
       280 * kMiB},
      {"an address space already used up", avec([](releve_memoire &r) {
         r.limite_espace = 300 * kMiB;
         r.espace_utilise = 400 * kMiB;
       }),
       0},
      {"the data limit less the data", avec([](releve_memoire &r) {
         r.limite_espace = 300 * kMiB;
         r.espace_utilise = 20 * kMiB;
         r.limite_donnees = 100 * kMiB;
         r.donnees_utilisees = 10 * kMiB;
       }),
       90 * kMiB},
      {"the tightest cgroup up the tree", avec([](releve_memoire &r) {
         r.cgroups = {{4 * kGiB, 1 * kGiB}, {2 * kGiB, 1536 * kMiB}};
       }),
       512 * kMiB},
      {"a cgroup alone",
       [] {
         releve_memoire r;
         r.cgroups = {{256 * kMiB, 6 * kMiB}};
         return r;
       }(),
       250 * kMiB},
  };
  for (const auto &c : cas) {
    EXPECT_EQ(c.octets, memoire_disponible(c.releve)) << c.nom;
  }
}

// A tree of files as /proc and /sys show them, under a directory of its
// own.
class arbre {
 public:
  arbre() {
    racine_ = std::filesystem::temp_directory_path() /
              ("memoire_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(racine_);
  }
  ~arbre() { std::filesystem::remove_all(racine_); }
  arbre(const arbre &) = delete;
  arbre &operator=(const arbre &) = delete;

  void ecrire(const std::string &chemin, const std::string &texte) const {
    const std::filesystem::path p = racine_.string() + chemin;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << texte;
  }
  std::string racine() const { return racine_.string(); }

 private:
  std::filesystem::path racine_;
};

TEST(memoire, reads_the_figures_from_the_files_of_version_2) {
  arbre a;
  a.ecrire("/proc/meminfo", kMeminfo);
  a.ecrire("/proc/self/status", "VmSize:\t 8192 kB\nVmData:\t 2048 kB\n");
  a.ecrire("/proc/self/cgroup", "0::/machine/job/step\n");
  a.ecrire("/proc/self/mountinfo", kMountinfoUnifie);
  // The mount shows the hierarchy from /machine: job is at its root's
  // level job/, and sets the limit; step sets none.
  a.ecrire("/sys/fs/cgroup/job/memory.max", "1073741824\n");
  a.ecrire("/sys/fs/cgroup/job/memory.current", "268435456\n");
  a.ecrire("/sys/fs/cgroup/job/step/memory.max", "max\n");
  a.ecrire("/sys/fs/cgroup/job/step/memory.current", "4096\n");
  const releve_memoire r = relever_fichiers(a.racine());
  EXPECT_EQ(22703732 * kKiB, r.disponible);
  EXPECT_EQ(24678060 * kKiB, r.totale);
  EXPECT_EQ(8192 * kKiB, r.espace_utilise);
  EXPECT_EQ(2048 * kKiB, r.donnees_utilisees);
  EXPECT_FALSE(r.limite_espace);  // the process's own, not read from files
  ASSERT_EQ(1u, r.cgroups.size());
  EXPECT_EQ(1 * kGiB, r.cgroups[0].limite);
  EXPECT_EQ(256 * kMiB, r.cgroups[0].utilise);
  EXPECT_EQ(768 * kMiB, memoire_disponible(r));
}

TEST(memoire, reads_the_memory_controller_of_version_1_on_a_hybrid) {
  arbre a;
  a.ecrire("/proc/meminfo", kMeminfo);
  a.ecrire("/proc/self/cgroup", kCgroupHybride);
  a.ecrire("/proc/self/mountinfo", kMountinfoHybride);
  // The unified hierarchy holds no memory controller: no files there.
  a.ecrire("/sys/fs/cgroup/memory/process_api/a5f4/memory.limit_in_bytes",
           "536870912\n");
  a.ecrire("/sys/fs/cgroup/memory/process_api/a5f4/memory.usage_in_bytes",
           "7561216\n");
  a.ecrire("/sys/fs/cgroup/memory/memory.limit_in_bytes",
           "9223372036854771712\n");
  a.ecrire("/sys/fs/cgroup/memory/memory.usage_in_bytes", "1073741824\n");
  const releve_memoire r = relever_fichiers(a.racine());
  ASSERT_EQ(2u, r.cgroups.size());
  EXPECT_EQ(536870912u - 7561216u, memoire_disponible(r));
}

TEST(memoire, leaves_out_a_group_that_the_mount_does_not_show) {
  arbre a;
  // The mount shows /machine and below; /machine2 is beside it, and the
  // files where a reading that took it for /machine/2 would look are there.
  a.ecrire("/proc/self/cgroup", "0::/machine2/job\n");
  a.ecrire("/proc/self/mountinfo", kMountinfoUnifie);
  a.ecrire("/sys/fs/cgroup2/job/memory.max", "1073741824\n");
  a.ecrire("/sys/fs/cgroup2/job/memory.current", "0\n");
  EXPECT_TRUE(relever_fichiers(a.racine()).cgroups.empty());
}

TEST(memoire, leaves_out_the_figures_of_files_it_cannot_read) {
  arbre a;
  a.ecrire("/proc/self/cgroup", "0::/\n");
  const releve_memoire r = relever_fichiers(a.racine());
  EXPECT_FALSE(r.disponible);
  EXPECT_FALSE(r.espace_utilise);
  EXPECT_TRUE(r.cgroups.empty());
  EXPECT_FALSE(memoire_disponible(r));
}

TEST(memoire, prints_sizes_in_binary_units) {
  const struct {
    std::uint64_t octets;
    const char *texte;
  } cas[] = {
      {0, "0 B"},
      {464, "464 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1.0 MiB"},  // not "1024.0 KiB"
      {300000 * kKiB, "293.0 MiB"},
      {24051626803, "22.4 GiB"},
      {2147483647ULL * 472, "944.0 GiB"},
      {UINT64_MAX, "16.0 EiB"},
  };
  for (const auto &c : cas) {
    EXPECT_EQ(c.texte, taille_lisible(c.octets)) << c.octets;
  }
}

}  // namespace

namespace {

// In a process of its own, this test binary started afresh on the test
// below: a child forked from this one would inherit its heap, with what
// earlier tests left free in it and the C library's threshold for mapping
// a block on its own risen with the largest block they freed, so that
// whether a block is kept would depend on which tests ran first. Whether
// 8 MiB freed after garder_la_memoire_sans_limite(), under the limit
// `limite` names ("none", "address-space" or "data"), are kept in the
// heap for the next block: the exit status says so (0 kept, 1 given back,
// 2 failed).
int garde_apres_liberation(const char *limite) {
  std::string filtre =
      "--gtest_filter=garder_la_memoire_sans_limite.in_a_process_of_its_own";
  std::string variable = std::string("GARDE_LIMITE=") + limite;
  char programme[] = "/proc/self/exe";
  char *arguments[] = {programme, filtre.data(), nullptr};
  char *environnement[] = {variable.data(), nullptr};
  pid_t enfant = 0;
  if (posix_spawn(&enfant, programme, nullptr, nullptr, arguments,
                  environnement) != 0) {
    return -1;
  }
  int statut = 0;
  waitpid(enfant, &statut, 0);
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

TEST(garder_la_memoire_sans_limite, in_a_process_of_its_own) {
  const char *limite = std::getenv("GARDE_LIMITE");
  if (limite == nullptr) {
    GTEST_SKIP() << "the other side of garde_apres_liberation, which starts "
                    "it in a process of its own";
  }
  const rlimit quatre_gio{std::uint64_t{4} << 30, std::uint64_t{4} << 30};
  if (std::strcmp(limite, "address-space") == 0) {
    setrlimit(RLIMIT_AS, &quatre_gio);
  } else if (std::strcmp(limite, "data") == 0) {
    setrlimit(RLIMIT_DATA, &quatre_gio);
  }
  garder_la_memoire_sans_limite();
  constexpr std::size_t kTaille = std::size_t{8} << 20;
  auto *bloc = static_cast<char *>(std::malloc(kTaille));
  if (bloc == nullptr) _exit(2);
  std::memset(bloc, 1, kTaille);
  std::free(bloc);
  _exit(mallinfo2().fordblks >= kTaille ? 0 : 1);
}

TEST(garder_la_memoire_sans_limite, keeps_what_a_run_frees_unless_limited) {
#ifdef REGRESSION_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator stands in for the C library's";
#endif
  EXPECT_EQ(0, garde_apres_liberation("none"));
  // Under a limit on the address space or the data, as before: a block
  // this large is given back as soon as it is freed.
  EXPECT_EQ(1, garde_apres_liberation("address-space"));
  EXPECT_EQ(1, garde_apres_liberation("data"));
}

}  // namespace
