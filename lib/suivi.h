// How a long computation tells whoever watches it which step it is at and
// how far it has got, without knowing who watches or how it is shown: the
// library calls it, and a command shows it (or not).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>

namespace regression {

// The share of a shuffle's expected draws made so far runs from 0 to this.
constexpr std::size_t kAvancementComplet = std::size_t{1} << 30;

class suivi_t {
 public:
  // From now on the computation is at `etape`, and, where `fait` is given,
  // a counter that the step's own thread moves from 0 to `total` says how
  // far; the counter lives until the next call, or until terminer().
  virtual void suivre(const char *etape,
                      const std::atomic<std::size_t> *fait = nullptr,
                      std::size_t total = 0) = 0;
  // No counter is read any more after this returns.
  virtual void terminer() = 0;

 protected:
  suivi_t() = default;
  suivi_t(const suivi_t &) = default;
  suivi_t &operator=(const suivi_t &) = default;
  ~suivi_t() = default;
};

// Told of each value a step's counter takes, right after it is set and on
// the thread that set it: for a watcher that must see every value, where one
// that reads the counter sees only those it happens to read. A step on one
// thread tells them in the order it sets them.
class temoin_t {
 public:
  virtual void noter(std::size_t valeur) = 0;

 protected:
  temoin_t() = default;
  temoin_t(const temoin_t &) = default;
  temoin_t &operator=(const temoin_t &) = default;
  ~temoin_t() = default;
};

// Nobody watches.
class sans_suivi final : public suivi_t {
 public:
  void suivre(const char * /*etape*/, const std::atomic<std::size_t> * /*fait*/,
              std::size_t /*total*/) override {}
  void terminer() override {}
};

// Stops the watching if the scope it lives in is left by an exception, so
// that nobody reads a counter of that scope once it is gone: declared after
// the counters, it goes before them.
class arret_sur_exception {
 public:
  explicit arret_sur_exception(suivi_t &suivi) : suivi_(suivi) {}
  arret_sur_exception(const arret_sur_exception &) = delete;
  arret_sur_exception &operator=(const arret_sur_exception &) = delete;
  ~arret_sur_exception() {
    if (std::uncaught_exceptions() > exceptions_) {
      suivi_.terminer();
    }
  }

 private:
  suivi_t &suivi_;
  int exceptions_ = std::uncaught_exceptions();
};

}  // namespace regression
