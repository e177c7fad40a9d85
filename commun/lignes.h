// Standard output as a stream of whole lines (JSON Lines), for a reader
// that reads it while it is written and for one that reads it after a
// failure: every reader finds whole lines only.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace regression {

class sortie_lignes {
 public:
  // Looks once at what standard output is: a regular file, whose end so
  // far is the end of its last whole line, or anything else.
  sortie_lignes();

  // Writes `lignes`, whole lines each ending with a newline, with one
  // write where the system takes them at once (retrying after a short
  // write), bypassing stdio's buffer, which must hold nothing. Returns 0,
  // or the errno of the write that failed (EIO where it gave none); on a
  // regular file the file is then cut back to the end of the last line it
  // received whole, and coupee() says so.
  int ecrire(std::string_view lignes);

  // Whether a failed write left part of a line that was cut away.
  bool coupee() const { return coupee_; }

 private:
  bool reguliere_ = false;
  bool coupee_ = false;
};

}  // namespace regression
