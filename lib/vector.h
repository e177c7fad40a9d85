// Component vectors: counted arrays of doubles, and the ".vec" file format
// that carries them to tools outside the experiment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "equation.h"
#include "resultat.h"

namespace regression {

// A counted array of doubles. The record owns its components; N is fixed at
// creation and both fields are read directly by the vector's users.
typedef struct double_vector {
  std::uint32_t N;                       // number of components
  std::unique_ptr<double[]> components;  // components[0] to components[N - 1]
} double_vector_t;

// Owning handle of a vector; destroy_vector or the end of its scope
// releases the record and its components.
using double_vector_ptr = std::unique_ptr<double_vector_t>;

// Element-wise transform for apply_function.
typedef double (*double_function_t)(double);

// Every constructor returns a new vector that the caller owns, leaves its
// inputs as they were, and throws std::bad_alloc when memory runs out.

// A vector of N components whose values are not yet defined.
double_vector_ptr init_vector(std::uint32_t N);

// 0.0, 1.0, ..., N - 1.
double_vector_ptr iota(std::uint32_t N);

// Component i is f(component i of vec); f is called once per component, in
// index order.
double_vector_ptr apply_function(const double_vector_t *vec,
                                 double_function_t f);

// The abscissas (x) or ordinates (y) of the first N points, in array order,
// copied bit for bit. Requires N >= 0.
double_vector_ptr create_vector_x(const point_t *points, int N);
double_vector_ptr create_vector_y(const point_t *points, int N);

// Releases the vector and leaves the caller's handle null.
void destroy_vector(double_vector_ptr *vec);

// Header of a vector file, 6 bytes with no padding, in memory as in the
// file. The components follow it: number_of_component doubles of
// size_of_a_component bytes each, and nothing after them.
struct __attribute__((packed)) vector_metadata {
  std::uint8_t endianness;            // 1: little-endian writer, 0: other
  std::uint8_t size_of_a_component;   // always 8
  std::uint32_t number_of_component;  // in the writer's byte order
};
typedef struct vector_metadata vector_metadata_t;
static_assert(sizeof(vector_metadata_t) == 6,
              "a vector file header is exactly 6 bytes");

// 1 on a little-endian host, 0 otherwise.
std::uint8_t get_endianness();

// Writes vec to `sortie` in the vector file format, in the host's byte
// order: the header, then the components it announces, then a flush.
// Says nothing: a failure comes back with its errno.
resultat ecrire_vecteur(std::FILE *sortie, const double_vector_t *vec);

}  // namespace regression
