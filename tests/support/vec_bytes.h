// The bytes of .vec files, made by hand for the tests that hand vecdump
// files of every shape: from doubles, or from raw 64-bit patterns where the
// bits themselves matter (a NaN's sign and payload), little-endian with a
// header that may announce another count than the components it holds, or
// big-endian as the other hosts write them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using bytes = std::string;

inline std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

// The header announces `announced` components where it is given, else as
// many as `bits` holds.
inline bytes le_file_of_bits(const std::vector<std::uint64_t> &bits,
                             std::int64_t announced = -1) {
  bytes out = {1, 8};
  const auto n = static_cast<std::uint32_t>(
      announced < 0 ? static_cast<std::int64_t>(bits.size()) : announced);
  for (int k = 0; k < 4; k++) out += static_cast<char>((n >> (8 * k)) & 0xff);
  for (std::uint64_t b : bits) {
    for (int k = 0; k < 8; k++) out += static_cast<char>((b >> (8 * k)) & 0xff);
  }
  return out;
}

inline bytes le_file(const std::vector<double> &values,
                     std::int64_t announced = -1) {
  std::vector<std::uint64_t> bits;
  bits.reserve(values.size());
  for (double v : values) bits.push_back(bits_of(v));
  return le_file_of_bits(bits, announced);
}

// The same components stored big-endian, under the flag 0 that says so.
inline bytes be_file_of_bits(const std::vector<std::uint64_t> &bits) {
  bytes out = {0, 8};
  const auto n = static_cast<std::uint32_t>(bits.size());
  for (int k = 3; k >= 0; k--) out += static_cast<char>((n >> (8 * k)) & 0xff);
  for (std::uint64_t b : bits) {
    for (int k = 7; k >= 0; k--)
      out += static_cast<char>((b >> (8 * k)) & 0xff);
  }
  return out;
}
