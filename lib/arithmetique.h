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

// The operations are defined here, inline, so that a loop of them (the
// accurate descent's passes) compiles into straight arithmetic rather than
// a call for each: the operations and their order are the same either way.

// s + e == a + b exactly, given |a| >= |b| or a == 0.
inline somme_exacte somme_rapide(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline dd_t normaliser(double hi, double lo) {
  const somme_exacte r = somme_rapide(hi, lo);
  return {r.s, r.e};
}

inline dd_t operator+(dd_t a, dd_t b) {
  // Both parts summed error-free, so that the sum stays accurate when the
  // high parts cancel.
  const somme_exacte h = deux_sommes(a.hi, b.hi);
  const somme_exacte l = deux_sommes(a.lo, b.lo);
  const dd_t s = normaliser(h.s, h.e + l.s);
  return normaliser(s.hi, s.lo + l.e);
}

inline dd_t operator-(dd_t a) { return {-a.hi, -a.lo}; }

// x as it is, the compiler kept from seeing through it. Inline, a + (-b)
// would be folded into a - b, which gives the same number whenever b is
// one, but not the same sign where b is a NaN (the negation flips it, the
// subtraction leaves it): the warnings print a diverged line's NaNs with
// their signs, so the difference shows. Costs nothing: x stays in its
// register.
inline void tel_quel(double &x) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__("" : "+x"(x));
#elif defined(__aarch64__)
  __asm__("" : "+w"(x));
#else
  __asm__("" : "+m"(x));
#endif
}

inline dd_t operator-(dd_t a, dd_t b) {
  dd_t moins_b = -b;
  tel_quel(moins_b.hi);
  tel_quel(moins_b.lo);
  return a + moins_b;
}

inline dd_t operator*(dd_t a, dd_t b) {
  const somme_exacte p = deux_produits(a.hi, b.hi);
  return normaliser(p.s, p.e + ((a.hi * b.lo) + (a.lo * b.hi)));
}

inline dd_t dd_de(double a) { return {a, 0.0}; }

inline dd_t operator/(dd_t a, dd_t b) {
  // Long division: three partial quotients, each taken from the remainder
  // of the ones before.
  const double q1 = a.hi / b.hi;
  dd_t r = a - (b * dd_de(q1));
  const double q2 = r.hi / b.hi;
  r = r - (b * dd_de(q2));
  const double q3 = r.hi / b.hi;
  return normaliser(q1, q2) + dd_de(q3);
}

// a * 2^k, exactly.
dd_t fois_puissance_de_deux(dd_t a, int k);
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
