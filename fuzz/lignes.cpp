// --summarize's reader: any bytes as the lines of a study (a memory file,
// read by its name under /proc/self/fd as the program reads a file), handed
// to resumer_les_lignes as the program hands it its files. Beside the
// sanitizers' checks, it must keep its promises:
// - its status is 0 or 3 (a summary) or 1 (a refusal), never anything else;
// - a refusal prints nothing on standard output;
// - a summary is one whole document, and only where the bytes end with a
//   newline (a last line cut short is refused).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "descripteur.h"
#include "resume_lignes.h"

using namespace regression;

namespace {

[[noreturn]] void manque(const char *promesse) {
  std::fprintf(stderr, "resumer_les_lignes: %s\n", promesse);
  std::abort();
}

void remplir(int fd, const std::uint8_t *data, std::size_t size) {
  if (ftruncate(fd, 0) != 0) manque("cannot empty the memory file");
  for (std::size_t ecrits = 0; ecrits < size;) {
    const ssize_t r =
        pwrite(fd, data + ecrits, size - ecrits, static_cast<off_t>(ecrits));
    if (r <= 0) manque("cannot fill the memory file");
    ecrits += static_cast<std::size_t>(r);
  }
}

// What was written into `fd` from its start.
std::string contenu(int fd) {
  std::string texte;
  char tampon[4096];
  for (off_t lu = 0;;) {
    const ssize_t r = pread(fd, tampon, sizeof tampon, lu);
    if (r < 0) manque("cannot read the output back");
    if (r == 0) return texte;
    texte.append(tampon, static_cast<std::size_t>(r));
    lu += r;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  static const descripteur entree(memfd_create("lignes", MFD_CLOEXEC));
  static const descripteur sortie(memfd_create("resume", MFD_CLOEXEC));
  if (entree.get() < 0 || sortie.get() < 0) manque("no memory file");
  remplir(entree.get(), data, size);
  // Standard output into the second memory file, emptied for each input.
  std::fflush(stdout);
  const descripteur garde(dup(STDOUT_FILENO));
  if (ftruncate(sortie.get(), 0) != 0 ||
      dup2(sortie.get(), STDOUT_FILENO) < 0 ||
      lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
    manque("cannot take standard output");
  }
  int erreur = 0;
  const std::vector<std::string> fichiers = {"/proc/self/fd/" +
                                             std::to_string(entree.get())};
  const int status = resumer_les_lignes(fichiers, &erreur);
  std::fflush(stdout);
  dup2(garde.get(), STDOUT_FILENO);
  const std::string ecrit = contenu(sortie.get());
  if (status != 0 && status != 1 && status != 3) manque("another status");
  if (status == 1 && !ecrit.empty()) manque("a refusal printed something");
  if (status != 1) {
    if (ecrit.rfind("{\n  \"schema\": \"summary-", 0) != 0 ||
        !ecrit.ends_with("\n}\n")) {
      manque("a summary that is not one whole document");
    }
    if (size == 0 || data[size - 1] != '\n') {
      manque("a summary of bytes whose last line is cut short");
    }
  }
  return 0;
}
