/*
 * Closes stdout even after a failure, and reports one cause at most, the earliest known.
 */
#include "sortie.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages.h"

namespace regression {

bool fermer_sortie(const char *quoi, int erreur_ecriture) {
  errno = 0;
  bool ok = erreur_ecriture == 0 && std::fflush(stdout) == 0 &&
            std::ferror(stdout) == 0;
  int error = erreur_ecriture != 0 ? erreur_ecriture : errno;
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    // The error is still 0 when only ferror told of the loss, hence EIO.
    signaler("cannot write %s: %s", quoi,
             std::strerror(error != 0 ? error : EIO));
  }
  return ok;
}

}  // namespace regression
