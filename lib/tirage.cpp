#include "tirage.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace regression {

namespace {

constexpr std::size_t kMots = 31;  // the long lag, and the words of state
constexpr std::size_t kCourt = 3;  // the short lag
constexpr int kJetes = 310;        // values srand() draws and throws away
// Up to this many values, moving ahead draws them: the jump squares a
// polynomial of 31 words for each bit of k, about a thousand
// multiplications each, where a value drawn is one addition. A small run's
// shuffle moves past its cloud's draws in this way.
constexpr std::size_t kAvanceEnTirant = 1024;

// Four words side by side. Plain SSE2 on x86-64, the baseline every build
// targets; elsewhere the compiler maps it onto what the machine has.
using quatre_mots = std::uint32_t __attribute__((vector_size(16)));

quatre_mots charger(const std::uint32_t *p) {
  quatre_mots v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void ranger(std::uint32_t *p, quatre_mots v) { std::memcpy(p, &v, sizeof v); }

// A polynomial in z of degree below 31, by its coefficients from z^0 up,
// each modulo 2^32. A new word is the sum of the words 31 and 3 back, so
// the stream read from any position obeys z^31 = z^28 + 1: the word k
// places ahead of a window of 31 is the window weighted by the coefficients
// of z^k modulo z^31 - z^28 - 1.
using polynome = std::array<std::uint32_t, kMots>;

// p z modulo z^31 - z^28 - 1.
polynome fois_z(const polynome &p) {
  polynome q;
  q[0] = p[kMots - 1];
  std::copy(p.begin(), p.end() - 1, q.begin() + 1);
  q[kMots - kCourt] += p[kMots - 1];
  return q;
}

// p^2 modulo z^31 - z^28 - 1.
polynome carre(const polynome &p) {
  std::array<std::uint32_t, 2 * kMots - 1> c{};
  for (std::size_t i = 0; i < kMots; i++) {
    for (std::size_t j = 0; j < kMots; j++) c[i + j] += p[i] * p[j];
  }
  // From the top down, so that what a term sends to z^(d-3) is itself
  // reduced later when d - 3 is still 31 or more.
  for (std::size_t d = 2 * kMots - 2; d >= kMots; d--) {
    c[d - kCourt] += c[d];
    c[d - kMots] += c[d];
  }
  polynome q;
  std::copy(c.begin(), c.begin() + kMots, q.begin());
  return q;
}

// z^k modulo z^31 - z^28 - 1, by squaring and multiplying from the top bit.
polynome z_puissance(std::uint64_t k) {
  polynome r{};
  r[0] = 1;
  for (std::uint64_t bit = std::bit_floor(k); bit != 0; bit >>= 1) {
    r = carre(r);
    if ((k & bit) != 0) r = fois_z(r);
  }
  return r;
}

}  // namespace

generateur_rand::generateur_rand(unsigned graine) {
  // srand()'s own arithmetic, sign included: the seed is kept as a signed
  // 32-bit word, so one of 2^31 or more enters negative, and the words after
  // it come from the multiplier 16807 modulo 2^31 - 1 by Schrage's method,
  // whose quotient and remainder truncate toward zero as C++'s do. On a
  // negative word that gives another residue than the unsigned seed would.
  std::array<std::uint32_t, kMots> rempli{};
  std::int64_t mot = static_cast<std::int32_t>(graine == 0 ? 1U : graine);
  rempli[0] = static_cast<std::uint32_t>(mot);
  for (std::size_t i = 1; i < kMots; i++) {
    const std::int64_t hi = mot / 127773;
    const std::int64_t lo = mot % 127773;
    mot = 16807 * lo - 2836 * hi;
    if (mot < 0) mot += 2147483647;
    rempli[i] = static_cast<std::uint32_t>(mot);
  }
  // The first word added to is the fourth filled: the oldest of the window
  // is rempli[3], and rempli[0] to [2] are its three newest words.
  std::rotate_copy(rempli.begin(), rempli.begin() + kCourt, rempli.end(),
                   mots_.begin());
  for (int i = 0; i < kJetes; i++) (*this)();
}

std::uint32_t generateur_rand::operator()() {
  // Through locals, so that the index is not read again after the store
  // into the words, which the compiler would otherwise have to allow for.
  const std::size_t a = ancien_;
  const std::size_t court = a >= kCourt ? a - kCourt : a + kMots - kCourt;
  const std::uint32_t mot = mots_[a] + mots_[court];
  mots_[a] = mot;
  ancien_ = a == kMots - 1 ? 0 : a + 1;
  return mot >> 1;
}

void generateur_rand::avancer(std::uint64_t k) {
  if (k == 0) return;
  if (k <= kAvanceEnTirant) {
    std::array<std::uint32_t, kAvanceEnTirant> jetes;
    remplir(jetes.data(), static_cast<std::size_t>(k));
    return;
  }
  // The window x[m] to x[m+30] becomes x[m+k] to x[m+k+30]: each new word
  // is the old window weighted by z^(k+t), one multiplication by z apart.
  polynome fenetre;
  std::rotate_copy(mots_.begin(), mots_.begin() + ancien_, mots_.end(),
                   fenetre.begin());
  polynome poids = z_puissance(k);
  for (std::size_t t = 0; t < kMots; t++) {
    std::uint32_t mot = 0;
    for (std::size_t j = 0; j < kMots; j++) mot += poids[j] * fenetre[j];
    mots_[t] = mot;
    poids = fois_z(poids);
  }
  ancien_ = 0;
}

void generateur_rand::remplir(std::uint32_t *sortie, std::size_t n) {
  if (n == 0) return;
  // The words are made in a straight buffer, the window first, then a
  // block at a time, the last 31 moved to the front before the next block.
  constexpr std::size_t kBloc = 1024;
  std::array<std::uint32_t, kMots + kBloc> x;
  std::rotate_copy(mots_.begin(), mots_.begin() + ancien_, mots_.end(),
                   x.begin());
  x[kMots] = 0;  // read once below as the unused fourth lane
  while (n > 0) {
    const std::size_t c = std::min(n, kBloc);
    // Each word needs the one 3 before it, so at most three in a row can
    // be made at once: x[i] to x[i+2] are x[i-3] to x[i-1] plus x[i-31] to
    // x[i-29]. The triple stays in a register from one step to the next,
    // and the words 31 back were written ten and eleven steps earlier, so
    // no step waits on the store of the step before (a plain loop over
    // x[i] = x[i-31] + x[i-3] does, and is several times slower). The fourth
    // lane computes nothing of use: what it writes, the next step
    // overwrites, which is why the last words of a block, where the next
    // step would write past sortie[c - 1], are made one at a time.
    quatre_mots triple = charger(&x[kMots - kCourt]);
    std::size_t j = 0;
    for (; j + 4 <= c; j += kCourt) {
      triple += charger(&x[j]);
      ranger(&x[kMots + j], triple);
      ranger(sortie + j, triple >> 1);
    }
    for (; j < c; j++) {
      x[kMots + j] = x[j] + x[kMots + j - kCourt];
      sortie[j] = x[kMots + j] >> 1;
    }
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(c),
              x.begin() + static_cast<std::ptrdiff_t>(c) + kMots, x.begin());
    sortie += c;
    n -= c;
  }
  std::copy(x.begin(), x.begin() + kMots, mots_.begin());
  ancien_ = 0;
}

bool rand_est_reproduit(unsigned graine) {
#if defined(__GLIBC__)
  // Enough draws to pass through the whole window of 31 words and on:
  // another generator, or the same one from another state, parts from it
  // well within them.
  constexpr int kCompares = 48;
  generateur_rand tirages(graine);
  std::srand(graine);
  bool pareil = true;
  for (int i = 0; i < kCompares && pareil; i++) {
    pareil = static_cast<std::uint32_t>(std::rand()) == tirages();
  }
  std::srand(graine);
  return pareil;
#else
  // Another C library's generator is its own: only rand() gives it.
  std::srand(graine);
  return false;
#endif
}

void flux_tirages::remplir(std::uint32_t *sortie, std::size_t n) {
  if (generateur_) {
    generateur_->remplir(sortie, n);
    return;
  }
  for (std::size_t i = 0; i < n; i++) {
    sortie[i] = static_cast<std::uint32_t>(std::rand());
  }
}

flux_tirages flux_tirages::suite(std::uint64_t k) const {
  flux_tirages copie = *this;
  if (copie.generateur_) {
    copie.generateur_->avancer(k);
  }
  return copie;
}

}  // namespace regression
