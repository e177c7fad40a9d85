// What a study prints of one figure over its runs: how many values were
// finite, and their mean, sample standard deviation, least, median and
// largest, each nothing where it is not defined.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace regression {

struct resume_t {
  std::size_t nombre = 0;  // the finite values; the others are left out
  std::optional<double> moyenne;
  std::optional<double> ecart_type;  // with n - 1: nothing below two values
  std::optional<double> minimum;
  std::optional<double> mediane;  // the mean of the middle two for an even n
  std::optional<double> maximum;
};

// The summary of the finite values among `valeurs`. The values are first
// scaled by the power of two that brings the largest near 1, so that no sum
// or square overflows or underflows on the way, and summed in
// double-doubles (about 106 bits), so that values that cancel each other
// lose nothing a double would show: the mean and the median come within an
// ulp of their exact values, the standard deviation within two, from the
// few runs of a study to 2^31 of them.
resume_t resumer(std::span<const double> valeurs);

// The doubles resumer works on, for each value it is given: one copy of
// the finite values, which it sorts part of for the median.
inline constexpr std::size_t kDoublesDeTravailParValeur = 1;

}  // namespace regression
