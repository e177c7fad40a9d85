// The memory this process can still be given, read from the figures that
// bound it on Linux: the machine's memory (/proc/meminfo), the process's
// address-space and data limits less what it already maps, and the limit
// of the control group it runs in less what the group already uses. Linux
// grants address space long before it has the pages to back it, so that a
// request the machine cannot hold does not fail where it is made: the
// pages are taken as they are written, and the out-of-memory killer ends
// some process once none is left. Whoever is about to ask for a great deal
// compares it with this figure first.
//
// Each figure is read by a function of its own from the text or the number
// it is made of, so that a test gives it figures of its choosing; the
// files are read from under a root that a test can point elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace regression {

// The value in bytes of the field `champ` of /proc/meminfo's or
// /proc/self/status's text ("MemAvailable:  22703732 kB"): the number
// scaled by its unit (kB is 1024 bytes; no unit, bytes). Nothing where the
// field is absent or its number unreadable.
std::optional<std::uint64_t> champ_en_octets(std::string_view texte,
                                             std::string_view champ);

// A cgroup file's one number ("268435456\n"): nothing for "max" (no limit)
// or for a text that is not a number.
std::optional<std::uint64_t> octets_cgroup(std::string_view texte);

// The path of the process's cgroup in /proc/self/cgroup's text: the
// unified hierarchy's ("0::/user.slice/x") where `controleur` is empty,
// otherwise that of the version-1 hierarchy whose controllers include it
// ("4:memory:/a/b" for "memory"). Nothing where there is none.
std::optional<std::string> chemin_cgroup(std::string_view texte,
                                         std::string_view controleur);

// Where a cgroup hierarchy is mounted, from /proc/self/mountinfo's text:
// the mount point of the cgroup2 file system where `controleur` is empty,
// otherwise that of the version-1 one whose options name it; with the root
// of the hierarchy that the mount shows ("/" unless a namespace or a bind
// shows only part of it).
struct montage_cgroup {
  std::string point;
  std::string racine;
};
std::optional<montage_cgroup> montage_de(std::string_view mountinfo,
                                         std::string_view controleur);

// One cgroup's limit and what its processes already use, in bytes.
struct plafond_cgroup {
  std::uint64_t limite;
  std::uint64_t utilise;
};

// The figures the memory that can be given is made of; each absent where
// this machine or process does not have it.
struct releve_memoire {
  std::optional<std::uint64_t> disponible;  // MemAvailable
  std::optional<std::uint64_t> totale;      // MemTotal
  // The soft limits RLIMIT_AS and RLIMIT_DATA (none where infinite), and
  // what each already counts: the address space (VmSize) and the private
  // writable mappings (VmData).
  std::optional<std::uint64_t> limite_espace;
  std::optional<std::uint64_t> espace_utilise;
  std::optional<std::uint64_t> limite_donnees;
  std::optional<std::uint64_t> donnees_utilisees;
  // The process's cgroup and each above it that sets a limit: a group's
  // processes are held to every limit up to the root.
  std::vector<plafond_cgroup> cgroups;
};

// The least of what each figure leaves: MemAvailable, MemTotal, each
// limit less what it already counts (nothing left where that is more than
// the limit). Nothing where no figure is known.
std::optional<std::uint64_t> memoire_disponible(const releve_memoire &releve);

// The figures of the files under `racine` ("" for the machine's own:
// proc/meminfo, proc/self/status, proc/self/cgroup, proc/self/mountinfo
// and the cgroup files the mounts name; a file that cannot be read leaves
// its figures out), without the limits, which are the process's own and
// read by getrlimit.
releve_memoire relever_fichiers(const std::string &racine);

// This process's figures: the machine's files and its own limits.
releve_memoire relever_memoire();

// A size as a person reads it: bytes below 1 KiB ("464 B"), otherwise in
// the largest binary unit that leaves at least 1, to one decimal
// ("22.4 GiB").
std::string taille_lisible(std::uint64_t octets);

}  // namespace regression
