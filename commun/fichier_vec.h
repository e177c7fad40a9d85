// Reading and writing ".vec" files from the commands. Reading a ".vec" file
// (the format of vector.h) as something from outside: any bytes at all, or no
// regular file, behind the name. The reader looks at the 6-byte header before
// anything else and never reads, nor sets memory aside for, more than the
// header announces, so that a device, a FIFO or a file whose header lies costs
// a few bytes and a message, never a hang or an allocation of the size it
// claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "descripteur.h"
#include "vector.h"

namespace regression {

// What a well-formed vector file holds.
struct contenu_vec {
  std::uint32_t nb_composantes = 0;  // N, as the header announces it
  // The N components in the host's byte order, or nothing when the file
  // was only checked.
  std::vector<double> composantes;
};

// Opens the file at `chemin` for lire_vec. A name that is not a regular
// file (a directory, a device, a FIFO, a socket) is refused from its status
// alone, without being opened, since opening a FIFO waits for a writer and
// opening some devices acts on them. Returns the descriptor, or -1 with
// *erreur saying why in a few words without the path ("No such file or
// directory", "a FIFO, not a regular file").
descripteur ouvrir_vec(const char *chemin, std::string *erreur);

// Reads and checks the vector file open on `fd`, whose offset is at its
// start (as ouvrir_vec leaves it).
// Returns true and fills *contenu when `fd` is a regular file that holds a
// 6-byte header with byte-order flag 0 or 1 and component size 8, then
// exactly the N components it announces; the components are kept only
// when `garder` is true. Otherwise returns false with *erreur saying what
// is wrong, in one line without the path ("holds 21 bytes, but 2
// components take 22").
//
// It reads at most the 6 + 8 * N bytes announced and one byte more, to see
// whether anything follows them, and keeps no more memory than the bytes
// it has read need (the whole announced length at once only where the
// file's size already matches it). Memory running out for the components
// is a failure like the others ("Cannot allocate memory"); only memory
// running out for the message itself can throw std::bad_alloc.
bool lire_vec(int fd, bool garder, contenu_vec *contenu, std::string *erreur);

// The components of a vector file a block at a time, for a reader that
// goes through a file too large to hold: the same checks as lire_vec, in
// the same words, each made as the reading reaches it (the header by
// commencer, the length by each lire, what follows the components by
// finir), at the cost of one block of the caller's.
class lecteur_vec {
 public:
  // Starts on the file open on `fd`, whose offset is at its start; the
  // descriptor stays its holder's and must stay open while this reads it.
  // Returns true once the header is read and well-formed, or false with
  // *erreur saying why as lire_vec says it.
  bool commencer(int fd, std::string *erreur);

  std::uint32_t nb_composantes() const { return n_; }
  // The components not read yet.
  std::uint64_t restantes() const { return (attendu_ - lus_) / 8; }

  // The next `n` components, n at most restantes(), into bloc[0..n), in
  // the host's byte order. Returns false with *erreur when the file ends
  // before them ("holds 21 bytes, but 2 components take 22") or a read
  // fails.
  bool lire(double *bloc, std::size_t n, std::string *erreur);

  // After the last component: returns false with *erreur when anything
  // follows it. The reader is done with the descriptor then.
  bool finir(std::string *erreur);

  // Whether the file system gives the file the length its header
  // announces (a hint only: the file may change as it is read).
  bool taille_attendue() const { return taille_ == attendu_; }

 private:
  int fd_ = -1;
  bool inverse_ = false;
  std::uint32_t n_ = 0;
  std::uint64_t attendu_ = 0;  // 6 + 8 * N bytes
  std::uint64_t lus_ = 0;      // bytes read so far, the header's included
  std::uint64_t taille_ = 0;   // st_size when the reading started
};

// "1 component", "2 components": a count and its noun, in the singular
// for 1 only.
std::string quantite(std::uint64_t n, const char *nom);

class tour_d_ecriture;

// Writes vec to filename in the vector file format, creating the file or
// replacing it, in the host's byte order. The file is written under a hidden
// name beside it (see fichier_remplacant), unless the name holds a device or
// a FIFO, which is written in place. Without `tour` the hidden file is
// renamed over the name at once; with it the file joins the tour's set, and
// the name changes only when the tour validates the set. Returns true when
// every byte reached the file. On failure it prints one line naming the path
// and the system's error to standard error, and the name keeps what it held
// (and with a tour, so does every name of the set).
bool export_vector(const char *filename, const double_vector_t *vec,
                   tour_d_ecriture *tour = nullptr);

}  // namespace regression
