// The C library's rand() sequence as a value of its own. glibc's srand() and
// rand() share one generator: 31 words of 32 bits, each new word x[i] =
// x[i-31] + x[i-3] modulo 2^32, each value drawn x[i] >> 1. This class holds
// those words in the caller's object instead of a global behind a lock, gives
// the values one at a time or a block at a time, and moves ahead by any count
// of values without making them, so that stretches of one stream can be drawn
// apart, each from its own copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace regression {

// A plain value: copyable, no global state, no lock, nothing shared between
// copies. Each copy goes on from where the original stood.
class generateur_rand {
 public:
  // The state that srand(graine) gives rand(): the next value is the one the
  // first rand() after srand(graine) returns. As with srand(), the seeds 0
  // and 1 give the same stream.
  explicit generateur_rand(unsigned graine);

  // The next value, as rand() would return it (0 to 2^31 - 1).
  std::uint32_t operator()();

  // Moves the stream ahead by k values, as k calls would, in time that grows
  // with log k (tens of microseconds for k in the billions). Any k, up to
  // 2^64 - 1; 0 changes nothing.
  void avancer(std::uint64_t k);

  // The next n values into sortie[0] to sortie[n - 1], as n calls would,
  // much faster than n calls (this is the hot loop of a run: tens of
  // billions of values). Writes nothing else; n = 0 does nothing.
  void remplir(std::uint32_t *sortie, std::size_t n);

 private:
  // The last 31 words x[n-31] to x[n-1], the next value being x[n] >> 1:
  // x[n-31] at index ancien_ and the others after it, wrapping round.
  std::array<std::uint32_t, 31> mots_{};
  std::size_t ancien_ = 0;
};

// Whether this process's rand() gives generateur_rand's sequence for
// `graine`: seeds rand() with graine, compares the first 48 draws with the
// generator's, then seeds rand() with graine again, so that rand() is left
// as srand(graine) leaves it whatever the answer. False where the C library
// is not glibc (compile-time check) or where a rand() put in front of it
// (a preloaded library) gives another sequence.
bool rand_est_reproduit(unsigned graine);

// A run's draws, a block at a time: rand()'s sequence from a generateur_rand
// of the run's own, or from rand() itself where the generator does not give
// this process's sequence. rand() holds one state for the whole process, so
// a flux of rand() is a handle on it, and all its copies draw from the same
// stream; a flux of the generator is a value, each copy going on from where
// it was made.
class flux_tirages {
 public:
  // rand() itself.
  flux_tirages() = default;
  // The generator's stream from where `tirages` stands. Implicit, so that a
  // generator is given wherever a flux is asked for.
  flux_tirages(const generateur_rand &tirages)  // NOLINT(*-explicit-*)
      : generateur_(tirages) {}

  // Whether stretches of the stream can be drawn apart, each from a copy on
  // a thread of its own: true for the generator; rand() draws one value at
  // a time, behind the C library's lock.
  bool divisible() const { return generateur_.has_value(); }

  // How many draws a block may take when the next `utiles` are sure to be
  // used and `place` fit: the generator is a copy that nothing reads after
  // the block, so all of `place`; a draw taken from rand() that the plain
  // loop would not make would show in every later draw, so `utiles` at most.
  std::size_t bloc_permis(std::size_t utiles, std::size_t place) const {
    return divisible() || utiles > place ? place : utiles;
  }

  // The next n values into sortie[0] to sortie[n - 1], as n rand() calls
  // would give them.
  void remplir(std::uint32_t *sortie, std::size_t n);

  // The stream from its value k on, once copies of this one have drawn the
  // first k: for the generator, a copy moved ahead by k; rand() is there
  // already, and the result draws from it as it stands.
  flux_tirages suite(std::uint64_t k) const;

 private:
  std::optional<generateur_rand> generateur_;
};

}  // namespace regression
