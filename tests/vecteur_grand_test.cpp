/*
 * Fills a vecteur_grand through resize and operator[], then checks that a copy keeps every value
 * while it grows and shrinks.
 */
#include "vecteur_grand.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace regression;

namespace {

TEST(vecteur_grand, holds_what_is_written_as_a_vector_does) {
  // Empty, small, and a block the C library maps on its own.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000},
                              std::size_t{1} << 20}) {
    vecteur_grand<double> v;
    v.resize(n);
    for (std::size_t i = 0; i < n; i++) v[i] = static_cast<double>(i) * 0.5;
    vecteur_grand<double> copie = v;
    copie.push_back(-1.0);
    ASSERT_EQ(n + 1, copie.size());
    for (std::size_t i = 0; i < n; i++) {
      ASSERT_EQ(static_cast<double>(i) * 0.5, copie[i]) << n << ", " << i;
    }
    EXPECT_EQ(-1.0, copie.back());
    // Only index 0 remains: the pushed -1.0 when n is 0, otherwise the first written value, 0 *
    // 0.5.
    copie.resize(1);
    EXPECT_EQ(n == 0 ? -1.0 : 0.0, copie[0]);
  }
}

}  // namespace
