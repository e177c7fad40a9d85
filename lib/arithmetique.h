// Arithmetic beyond one double, for the least-squares lines: error-free
// transformations of doubles, double-double numbers (about 106 bits), and
// signed integers of 512 bits for sums and products that must stay exact.
#pragma once

#include <array>
#include <cstdint>

namespace regression {

// Both need the build's rule that every operation rounds on its own (no
// contraction into fused multiply-adds, no reassociation): the error terms
// below are exact only under it.

// s + e == a + b exactly, s the rounded sum (Knuth's two-sum, for any a, b).
struct somme_exacte {
  double s;
  double e;
};
inline somme_exacte deux_sommes(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// p + e == a * b exactly, p the rounded product (Dekker's product through
// Veltkamp's split), provided nothing overflows or underflows.
inline somme_exacte deux_produits(double a, double b) {
  constexpr double kScission = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = kScission * a;
  const double ah = ta - (ta - a);
  const double al = a - ah;
  const double tb = kScission * b;
  const double bh = tb - (tb - b);
  const double bl = b - bh;
  const double e = (((ah * bh) - p) + (ah * bl) + (al * bh)) + (al * bl);
  return {p, e};
}

// A double-double: the unevaluated sum hi + lo with |lo| at most half an ulp
// of hi. Each operation below has a relative error of a few units of 2^-104.
struct dd_t {
  double hi = 0.0;
  double lo = 0.0;
};

dd_t operator+(dd_t a, dd_t b);
dd_t operator-(dd_t a);
inline dd_t operator-(dd_t a, dd_t b) { return a + (-b); }
dd_t operator*(dd_t a, dd_t b);
dd_t operator/(dd_t a, dd_t b);
// a * 2^k, exactly.
dd_t fois_puissance_de_deux(dd_t a, int k);
inline dd_t dd_de(double a) { return {a, 0.0}; }
// The double nearest to hi + lo.
inline double arrondi(dd_t a) { return a.hi + a.lo; }

// A signed integer of 512 bits in two's complement, little-endian words.
// Sums and products wrap modulo 2^512; its users keep far below that.
class entier_long {
 public:
  entier_long() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): an integer is a value
  entier_long(std::int64_t n);
  static entier_long de_mots(std::uint64_t bas, std::uint64_t haut,
                             std::uint64_t tres_haut);  // unsigned, 192 bits
  static entier_long de_128(std::uint64_t bas, std::int64_t haut);  // signed

  friend entier_long operator+(const entier_long &a, const entier_long &b);
  friend entier_long operator-(const entier_long &a, const entier_long &b);
  friend entier_long operator*(const entier_long &a, const entier_long &b);
  entier_long operator-() const;
  // this * 2^k, for k from 0 to 511.
  [[nodiscard]] entier_long decale(int k) const;

  [[nodiscard]] bool negatif() const;
  [[nodiscard]] bool nul() const;
  // The value as a double-double, within 2^-104 of it relatively.
  [[nodiscard]] dd_t en_dd() const;

 private:
  static constexpr int kMots = 8;
  std::array<std::uint64_t, kMots> mots_{};
};

}  // namespace regression
