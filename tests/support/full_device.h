// A device that takes no byte, like /dev/full, for the tests that point a
// file of the set at one. Where the tests may make device nodes (as root),
// it is a node of their own in a scratch directory, so that a replacement
// that wrongly treated the device as a file would replace that node and
// never the system's /dev/full; elsewhere it is /dev/full itself, which a
// user's process cannot replace.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

inline const std::string &full_device() {
  struct noeud {
    std::filesystem::path repertoire;
    std::string chemin = "/dev/full";
    pid_t createur = getpid();
    noeud() {
      std::error_code ec;
      repertoire = std::filesystem::temp_directory_path(ec) /
                   ("regression_full_" + std::to_string(getpid()));
      if (ec || !std::filesystem::create_directory(repertoire, ec)) return;
      const std::filesystem::path n = repertoire / "full";
      if (mknod(n.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return;
      const int fd = open(n.c_str(), O_WRONLY);
      const bool plein = fd >= 0 && write(fd, "x", 1) < 0 && errno == ENOSPC;
      if (fd >= 0) close(fd);
      if (plein) chemin = n.string();
    }
    ~noeud() {
      // Not from a forked child that ends by exit(): the tests' process
      // may still use the node.
      if (repertoire.empty() || getpid() != createur) return;
      std::error_code ec;
      std::filesystem::remove_all(repertoire, ec);
    }
  };
  static const noeud le_noeud;
  return le_noeud.chemin;
}
