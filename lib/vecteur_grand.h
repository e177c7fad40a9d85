// The vector of the large arrays that are written whole before they are
// read: the groups, hundreds of megabytes each in a large run.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace regression {

// std::allocator, except that a vector that grows by resize() leaves its
// new elements default-initialised, that is unset, as an array is: every
// such vector here is written whole before it is read, and zeroing hundreds
// of megabytes first would cost a pass over them for nothing.
template <typename T>
struct allocateur_sans_zero : std::allocator<T> {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = allocateur_sans_zero<U>;
  };

  allocateur_sans_zero() = default;
  template <typename U>
  explicit allocateur_sans_zero(
      const allocateur_sans_zero<U> & /*autre*/) noexcept {}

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
};

// A vector of a large array of T (see allocateur_sans_zero).
template <typename T>
using vecteur_grand = std::vector<T, allocateur_sans_zero<T>>;

}  // namespace regression
