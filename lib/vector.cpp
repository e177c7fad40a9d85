#include "vector.h"

#include <cstdio>
#include <cstring>

namespace regression {

double_vector_ptr init_vector(std::uint32_t N) {
  auto vec = std::make_unique<double_vector_t>();
  // The element count is widened to a memory size before it is scaled, so
  // the byte count cannot wrap for any 32-bit N.
  vec->components =
      std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(N));
  vec->N = N;
  return vec;
}

double_vector_ptr iota(std::uint32_t N) {
  auto vec = init_vector(N);
  for (std::uint32_t i = 0; i < N; i++) {
    vec->components[i] = static_cast<double>(i);
  }
  return vec;
}

double_vector_ptr apply_function(const double_vector_t *vec,
                                 double_function_t f) {
  auto res = init_vector(vec->N);
  for (std::uint32_t i = 0; i < vec->N; i++) {
    res->components[i] = f(vec->components[i]);
  }
  return res;
}

namespace {

// The count arrives as the driver's int and is used as the vector's unsigned
// 32-bit length.
double_vector_ptr copy_coordinate(const point_t *points, int N,
                                  double point_t::*coordinate) {
  const auto count = static_cast<std::uint32_t>(N);
  auto res = init_vector(count);
  for (std::uint32_t i = 0; i < count; i++) {
    res->components[i] = points[i].*coordinate;
  }
  return res;
}

}  // namespace

double_vector_ptr create_vector_x(const point_t *points, int N) {
  return copy_coordinate(points, N, &point_t::x);
}

double_vector_ptr create_vector_y(const point_t *points, int N) {
  return copy_coordinate(points, N, &point_t::y);
}

void destroy_vector(double_vector_ptr *vec) { vec->reset(); }

std::uint8_t get_endianness() {
  const std::uint32_t endianness = 0x01020304;
  unsigned char first;
  std::memcpy(&first, &endianness, 1);
  return first == 0x04 ? 1 : 0;
}

resultat ecrire_vecteur(std::FILE *sortie, const double_vector_t *vec) {
  vector_metadata_t metadata;
  metadata.endianness = get_endianness();
  metadata.size_of_a_component = sizeof(double);
  metadata.number_of_component = vec->N;

  // The components are written as the header describes them, so a reader
  // that trusts the header reads exactly what was written.
  const std::size_t count = metadata.number_of_component;
  errno = 0;
  if (std::fwrite(&metadata, sizeof metadata, 1, sortie) == 1 &&
      std::fwrite(vec->components.get(), metadata.size_of_a_component, count,
                  sortie) == count &&
      std::fflush(sortie) == 0) {
    return resultat::succes();
  }
  return resultat::de_errno();
}

}  // namespace regression
