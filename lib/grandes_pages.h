// Large blocks of memory that the kernel may back with transparent huge
// pages: the cloud, the groups and the shuffle's order, hundreds of
// megabytes each in a large run. Touched for the first time, memory in
// pages of 4 KiB costs a fault of the kernel every 4 KiB, some 120 000 for
// each 480 MB block, and as many entries to tear down when it is given
// back; in huge pages of 2 MiB, 512 times fewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace regression {

// The size of a huge page on x86-64.
constexpr std::size_t kGrandePage = std::size_t{2} << 20;

// A block of `octets` bytes from operator new, its contents unset, to be
// given back to rendre_grandes_pages; the kernel is asked to back every
// huge page that lies whole inside it with a huge page. Only advice: where
// huge pages are turned off, or the kernel does not know the advice, the
// block stays in ordinary pages, and a block that holds no whole huge page
// is not advised at all. The block takes no more address space than its
// size, as any other: a limit on it (ulimit -v) binds as before. Throws
// std::bad_alloc where the memory cannot be had.
void *prendre_grandes_pages(std::size_t octets);

// Gives back a block of prendre_grandes_pages (nothing for a null one).
void rendre_grandes_pages(void *bloc) noexcept;

// The part of the block [debut, debut + octets) that whole huge pages
// cover, as an offset from debut and a length (0 where none fits): the
// range prendre_grandes_pages advises.
struct etendue_t {
  std::size_t decalage;
  std::size_t octets;
};
constexpr etendue_t pages_entieres(std::uintptr_t debut, std::size_t octets) {
  const std::uintptr_t premiere =
      (debut + (kGrandePage - 1)) / kGrandePage * kGrandePage;
  const std::uintptr_t fin = (debut + octets) / kGrandePage * kGrandePage;
  if (premiere < debut || fin <= premiere) {
    return {0, 0};
  }
  return {premiere - debut, fin - premiere};
}

// The deleter of an array held in a block of prendre_grandes_pages; the
// elements are of a trivial type, which has nothing to destroy.
struct liberer_grandes_pages {
  void operator()(void *bloc) const noexcept { rendre_grandes_pages(bloc); }
};

template <typename T>
using tableau_grandes_pages = std::unique_ptr<T[], liberer_grandes_pages>;

// n elements of T in a block of prendre_grandes_pages, not initialised:
// every element must be written before it is read, as with
// std::make_unique_for_overwrite.
template <typename T>
tableau_grandes_pages<T> tableau_pour_ecraser(std::size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
    throw std::bad_alloc();
  }
  return tableau_grandes_pages<T>(
      static_cast<T *>(prendre_grandes_pages(n * sizeof(T))));
}

// The allocator of the vectors that hold large arrays of a trivial type,
// through prendre_grandes_pages. A vector that grows by resize() leaves
// its new elements default-initialised, that is unset, as an array is:
// every such vector here is written whole before it is read, and zeroing
// hundreds of megabytes first would cost a pass over them for nothing.
template <typename T>
struct allocateur_grandes_pages {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  using value_type = T;

  allocateur_grandes_pages() = default;
  template <typename U>
  explicit allocateur_grandes_pages(
      const allocateur_grandes_pages<U> & /*autre*/) noexcept {}

  T *allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      throw std::bad_alloc();
    }
    return static_cast<T *>(prendre_grandes_pages(n * sizeof(T)));
  }
  void deallocate(T *bloc, std::size_t /*n*/) noexcept {
    rendre_grandes_pages(bloc);
  }

  // Default-initialisation where a vector would value-initialise.
  template <typename U>
  void construct(U *place) noexcept(
      std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void *>(place)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U *place, Arguments &&...arguments) {
    ::new (static_cast<void *>(place)) U(std::forward<Arguments>(arguments)...);
  }

  friend bool operator==(const allocateur_grandes_pages & /*a*/,
                         const allocateur_grandes_pages & /*b*/) noexcept {
    return true;
  }
};

// A vector of a large array of T (see allocateur_grandes_pages).
template <typename T>
using vecteur_grand = std::vector<T, allocateur_grandes_pages<T>>;

}  // namespace regression
