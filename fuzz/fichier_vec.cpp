// vecdump's reader: any bytes as the content of a regular file (a memory
// file, which fstat sees as one), handed to lire_vec as vecdump hands it
// what it opened. Beside the sanitizers' checks (and the fuzzer's limit on
// a single allocation, which an allocation of the size a header announces
// would pass), the reader must keep its promises, held against a plain
// reading of the format:
// - it accepts the bytes exactly when they are a 6-byte header with flag 0
//   or 1 and component size 8 followed by exactly the N components it
//   announces, and then gives those components, bit for bit, in the
//   host's order;
// - it reads the same whether it keeps the components or only counts them;
// - a refusal says why in one line.
#include "fichier_vec.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace regression;

namespace {

[[noreturn]] void manque(const char *promesse) {
  std::fprintf(stderr, "lire_vec: %s\n", promesse);
  std::abort();
}

// The memory file, made once and rewritten for each input.
int fichier_memoire() {
  static const descripteur fd(memfd_create("vec", MFD_CLOEXEC));
  if (fd.get() < 0) manque("no memory file (memfd_create)");
  return fd.get();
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

std::uint64_t lire_le(const std::uint8_t *octets, int taille) {
  std::uint64_t v = 0;
  for (int k = taille - 1; k >= 0; k--) v = (v << 8) | octets[k];
  return v;
}

std::uint64_t lire_be(const std::uint8_t *octets, int taille) {
  std::uint64_t v = 0;
  for (int k = 0; k < taille; k++) v = (v << 8) | octets[k];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const int fd = fichier_memoire();
  remplir(fd, data, size);

  contenu_vec lu, compte;
  std::string erreur, erreur_compte;
  if (lseek(fd, 0, SEEK_SET) != 0) manque("cannot rewind");
  const bool accepte = lire_vec(fd, true, &lu, &erreur);
  if (lseek(fd, 0, SEEK_SET) != 0) manque("cannot rewind");
  const bool compte_accepte = lire_vec(fd, false, &compte, &erreur_compte);

  if (accepte != compte_accepte || erreur != erreur_compte) {
    manque("reads otherwise when it only counts");
  }
  // The format, read plainly: the count and the components in the order
  // the flag names, little-endian for 1.
  const bool petit = size >= 1 && data[0] == 1;
  const std::uint64_t n =
      size >= 6 ? (petit ? lire_le(data + 2, 4) : lire_be(data + 2, 4)) : 0;
  const bool bien_forme =
      size >= 6 && data[0] <= 1 && data[1] == 8 && size == 6 + 8 * n;
  if (accepte != bien_forme) {
    manque(accepte ? "accepted a malformed file" : "refused a good file");
  }
  if (!accepte) {
    if (erreur.empty() || erreur.find('\n') != std::string::npos) {
      manque("a refusal is not one line");
    }
    return 0;
  }
  if (lu.nb_composantes != n || compte.nb_composantes != n ||
      lu.composantes.size() != n || !compte.composantes.empty()) {
    manque("gave another count of components");
  }
  for (std::size_t i = 0; i < n; i++) {
    const std::uint8_t *octets = data + 6 + 8 * i;
    const std::uint64_t attendu =
        petit ? lire_le(octets, 8) : lire_be(octets, 8);
    std::uint64_t donne;
    std::memcpy(&donne, &lu.composantes[i], 8);
    if (donne != attendu) manque("gave another component");
  }
  return 0;
}
