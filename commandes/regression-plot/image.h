// The picture, from gnuplot's standard output to its name. A regular file
// (or a new name) is replaced: gnuplot draws into a hidden file beside it,
// which takes the name only once the picture is whole, so that a failed
// plot never replaces an earlier picture. A name that holds a FIFO or a
// device is written in place, once the picture is whole: gnuplot draws
// into a file in memory, with no name, copied there at the end.
#pragma once

#include <cstdint>
#include <string>

#include "fichier_vec.h"
#include "remplacement.h"

namespace regression {

class image {
 public:
  // Readies the picture at `chemin` (the name from where the plot was
  // started, which messages show): symbolic links followed and kept, the
  // hidden file made. A name that cannot take a picture ends the plot in
  // one line.
  explicit image(const std::string &chemin);

  // Where gnuplot writes the picture.
  int sortie() const;

  // The bytes gnuplot has written.
  std::uint64_t taille() const;

  // Puts the whole picture at its name, or ends the plot in one line,
  // the name left as it was.
  void installer();

 private:
  [[noreturn]] void echec() const;

  std::string chemin_;
  bool en_place_ = false;
  fichier_remplacant remplacant_;
  descripteur memoire_;  // the picture of a name written in place
};

}  // namespace regression
