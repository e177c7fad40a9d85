// Writing one coordinate of a cloud as a vector file, in large blocks on
// several threads, straight from memory to the device where the file system
// takes direct writes: a cloud of millions of points is gigabytes of file,
// which the page cache would otherwise copy once more and hold dirty.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "equation.h"

namespace regression {

class tour_d_ecriture;

// Files from this many bytes on are written in blocks, straight to the
// device where it takes them; from 64 KiB on, through the page cache a few
// pages at a time from the points; smaller ones, and every file of a
// coefficient, take export_vector's path.
constexpr std::size_t kSeuilEcritureDirecte = std::size_t{1} << 20;

// Writes coordinate `coordonnee` (&point_t::x or &point_t::y) of the first
// N points to `filename`, as export_vector writes the vector
// create_vector_x or create_vector_y would build: the same bytes, the same
// hidden file and set, the same message when the file is lost, memory
// running out for it included. A file of 64 KiB or more is filled block by
// block from the points (a large one on `taches` threads), with no copy of
// the whole coordinate; where the file system takes them the blocks of a
// large one go to the device directly, and otherwise through the page
// cache. Adds the components written to `ecrites`, for the progress line.
// Returns true when every byte reached the file.
bool exporter_coordonnee(const char *filename, const point_t *points, int N,
                         double point_t::*coordonnee, tour_d_ecriture *tour,
                         int taches, std::atomic<std::size_t> *ecrites);

// Writes the group of each of N points, `groupes` holding one a point, to
// `filename` as a vector of N doubles (0.0, 1.0...), the way
// exporter_coordonnee writes a coordinate: in blocks from the bytes
// themselves for a large file, with no copy of the whole vector.
bool exporter_groupes(const char *filename, const std::uint8_t *groupes, int N,
                      tour_d_ecriture *tour, int taches,
                      std::atomic<std::size_t> *ecrites);

// Whether a coordinate of N points is written in blocks.
bool en_blocs(int N);

// The block writer alone, for a file opened apart (fichier_remplacant): the
// whole file into `sortie`, as exporter_coordonnee writes it. Stops between
// two blocks once *arret is set, failing with ECANCELED. Returns false with
// errno telling why. Safe on any thread.
bool ecrire_coordonnee(std::FILE *sortie, const point_t *points, int N,
                       double point_t::*coordonnee, int taches,
                       std::atomic<std::size_t> *ecrites,
                       const std::atomic<bool> *arret);

}  // namespace regression
