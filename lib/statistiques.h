// What a study prints of one figure over its runs: how many values were
// finite, and their mean, sample standard deviation, least, median and
// largest, four quantiles and the confidence interval of the mean, each
// nothing where it is not defined.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace regression {

// The probabilities of the quantiles a summary gives, in increasing order;
// the documents key each by its shortest decimal form ("0.025").
inline constexpr std::array<double, 4> kQuantiles = {0.025, 0.25, 0.75, 0.975};

struct resume_t {
  std::size_t nombre = 0;  // the finite values; the others are left out
  std::optional<double> moyenne;
  std::optional<double> ecart_type;  // with n - 1: nothing below two values
  std::optional<double> minimum;
  std::optional<double> mediane;  // the mean of the middle two for an even n
  std::optional<double> maximum;
  // The quantile of each probability p of kQuantiles, as the sample's
  // linear interpolation defines it (type 7 of Hyndman and Fan): with the
  // values sorted x[0] <= ... <= x[n-1] and h = (n - 1) p, x[i] + (h - i)
  // (x[i+1] - x[i]) for i = floor(h), rounded as numpy's default rounds it.
  std::array<std::optional<double>, kQuantiles.size()> quantiles;
  // The 95 % confidence interval of the mean, mean -/+ q sd / sqrt(n), q
  // the quantile 0.975 of Student's t distribution with n - 1 degrees of
  // freedom: nothing below two values.
  std::optional<std::array<double, 2>> confiance_moyenne;
};

// The summary of the finite values among `valeurs`. The values are first
// scaled by the power of two that brings the largest near 1, so that no sum
// or square overflows or underflows on the way, and summed in
// double-doubles (about 106 bits), so that values that cancel each other
// lose nothing a double would show: the mean and the median come within an
// ulp of their exact values, the standard deviation within two, from the
// few runs of a study to 2^31 of them. The median and the quantiles are
// read from the few ranks they need, selected in place in the copy of the
// finite values that resumer holds, without sorting it all.
resume_t resumer(std::span<const double> valeurs);

// The doubles resumer works on, for each value it is given: one copy of
// the finite values, which it sorts part of for the median.
inline constexpr std::size_t kDoublesDeTravailParValeur = 1;

}  // namespace regression
