/*
 * Eight 64-bit words, lowest first, carry sums, products and shifts as whole integers, so nothing
 * rounds until en_dd turns the result into a double-double. Subtraction goes through negation and
 * addition, and en_dd also negates to work on a magnitude. Whatever passes the top word is
 * dropped, which is the wrap modulo 2^512.
 */
#include "arithmetique.h"

#include <algorithm>
#include <cmath>

namespace regression {

namespace {

__extension__ typedef unsigned __int128 u128;

}  // namespace

dd_t fois_puissance_de_deux(dd_t a, int k) {
  return {std::ldexp(a.hi, k), std::ldexp(a.lo, k)};
}

entier_long::entier_long(std::int64_t n) {
  mots_.fill(n < 0 ? ~std::uint64_t{0} : 0);
  mots_[0] = static_cast<std::uint64_t>(n);
}

// The five upper words stay zero, so the value is nonnegative even with the top bit of `tres_haut`
// set.
entier_long entier_long::de_mots(std::uint64_t bas, std::uint64_t haut,
                                 std::uint64_t tres_haut) {
  entier_long r;
  r.mots_[0] = bas;
  r.mots_[1] = haut;
  r.mots_[2] = tres_haut;
  return r;
}

// Building from `haut` first spreads its sign over the upper words, then everything moves up one
// word. The loop runs downwards so that each word is read before it is overwritten.
entier_long entier_long::de_128(std::uint64_t bas, std::int64_t haut) {
  entier_long r(haut);
  for (int i = kMots - 1; i > 0; i--) {
    r.mots_[static_cast<std::size_t>(i)] =
        r.mots_[static_cast<std::size_t>(i - 1)];
  }
  r.mots_[0] = bas;
  return r;
}

entier_long operator+(const entier_long &a, const entier_long &b) {
  entier_long r;
  std::uint64_t retenue = 0;
  for (std::size_t i = 0; i < entier_long::kMots; i++) {
    const u128 s = u128{a.mots_[i]} + b.mots_[i] + retenue;
    r.mots_[i] = static_cast<std::uint64_t>(s);
    retenue = static_cast<std::uint64_t>(s >> 64);
  }
  return r;
}

entier_long entier_long::operator-() const {
  entier_long r;
  for (std::size_t i = 0; i < kMots; i++) {
    r.mots_[i] = ~mots_[i];
  }
  return r + entier_long(1);
}

entier_long operator-(const entier_long &a, const entier_long &b) {
  return a + (-b);
}

entier_long operator*(const entier_long &a, const entier_long &b) {
  // Modulo 2^512 the product of two's complement words is the two's
  // complement of the product, so the words multiply as unsigned ones.
  entier_long r;
  for (std::size_t i = 0; i < entier_long::kMots; i++) {
    std::uint64_t retenue = 0;
    for (std::size_t j = 0; i + j < entier_long::kMots; j++) {
      // This cannot overflow: at worst (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
      const u128 p = (u128{a.mots_[i]} * b.mots_[j]) + r.mots_[i + j] + retenue;
      r.mots_[i + j] = static_cast<std::uint64_t>(p);
      retenue = static_cast<std::uint64_t>(p >> 64);
    }
  }
  return r;
}

entier_long entier_long::decale(int k) const {
  entier_long r;
  const auto mots = static_cast<std::size_t>(k / 64);
  const int bits = k % 64;
  for (std::size_t i = kMots; i-- > mots;) {
    std::uint64_t w = mots_[i - mots] << bits;
    // Shifting a 64-bit word by 64 is undefined, hence the test on `bits`. For k = 70, word 2
    // takes word 1 shifted up by 6 and the top 6 bits of word 0.
    if (bits != 0 && i > mots) {
      w |= mots_[i - mots - 1] >> (64 - bits);
    }
    r.mots_[i] = w;
  }
  return r;
}

bool entier_long::negatif() const { return (mots_[kMots - 1] >> 63) != 0; }

bool entier_long::nul() const {
  return std::ranges::all_of(mots_, [](std::uint64_t w) { return w == 0; });
}

dd_t entier_long::en_dd() const {
  // The magnitude's words, the sign put back at the end.
  const bool moins = negatif();
  const std::array<std::uint64_t, kMots> &mots = moins ? (-*this).mots_ : mots_;
  int haut = kMots - 1;
  // Stopping at word 0 lets a zero value through, which sums to 0.
  while (haut > 0 && mots[static_cast<std::size_t>(haut)] == 0) {
    haut--;
  }
  // The three highest words, in halves of 32 bits, each exact as a double:
  // 160 bits or more of the value, summed from the smallest up.
  dd_t r;
  for (int i = std::max(0, haut - 2); i <= haut; i++) {
    const std::uint64_t w = mots[static_cast<std::size_t>(i)];
    r = r + dd_de(std::ldexp(static_cast<double>(w & 0xffffffffu), 64 * i));
    r = r + dd_de(std::ldexp(static_cast<double>(w >> 32), (64 * i) + 32));
  }
  return moins ? -r : r;
}

}  // namespace regression
