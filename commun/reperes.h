// The places the program names: the
// directory that takes its files, and the paths of the files within it, as
// messages, the description of a run and the JSON document show them.
#pragma once

#include <optional>
#include <string>

namespace regression {

// The path of a file named `nom` in directory `repertoire`, as messages
// show it: "../points_X.vec", "out/points_X.vec".
std::string chemin_dans(const std::string &repertoire, const char *nom);

// The directory named in full, symbolic links resolved, as the description
// of a run and the JSON document show it, even from a working directory
// that has been removed (whose ".." is still its parent); nothing where the
// directory has no name any more, with errno telling why.
std::optional<std::string> chemin_absolu(const std::string &repertoire);

// chemin_absolu, or the directory as given where it has no full name.
std::string chemin_complet(const std::string &repertoire);

// How much verifier_repertoire asks of a directory.
enum class exigence_repertoire {
  // That it exists and is a directory: all the command line can tell
  // before the run starts.
  existe,
  // That, besides, the user may create files in it and lock it (read,
  // write and search permission, a file system that is not read-only).
  accessible,
};

// Whether `repertoire` can take the files, as far as `exigence` asks.
// Otherwise says on standard error which directory and why ("regression:
// cannot write into \"../out\": Not a directory"), and returns false.
bool verifier_repertoire(const std::string &repertoire,
                         exigence_repertoire exigence);

}  // namespace regression
