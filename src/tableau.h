// Fresh memory for large blocks, which the caller fills itself.
#pragma once

#include <cstddef>
#include <memory>

// An array of n values left uninitialised, for a caller that writes every
// one of them before it reads it: a block of hundreds of megabytes is then
// touched once, by the writes, rather than zeroed first and written after.
template <typename T>
std::unique_ptr<T[]> tableau_brut(std::size_t n) {
  return std::make_unique_for_overwrite<T[]>(n);
}
