// A line on standard error that says how far a long run has got, rewritten
// in place a few times a second. It shows only when standard error is a
// terminal that can clear a line (TERM set, and not "dumb"), and only once
// the run has lasted half a second, so that pipes, files and short runs see
// nothing of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>

class progression {
 public:
  // `utile` false: the run is over long before the line would show, and no
  // thread is started for it.
  explicit progression(bool utile = true);
  progression(const progression &) = delete;
  progression &operator=(const progression &) = delete;
  ~progression();  // as terminer()

  // From now on the line shows `etape`, and how far it has got if `fait`
  // is given: a counter that the step's own thread moves from 0 to `total`,
  // shown as the fraction fait / total.
  void suivre(const char *etape, const std::atomic<std::size_t> *fait = nullptr,
              std::size_t total = 0);

  // Stops the display and erases its line, so that what follows on the
  // terminal starts on a clean line.
  void terminer();

  // Writes `message`, one whole line with its newline, on standard error.
  // Where a progress line is drawn, it is erased first, so that the message
  // stands on a line of its own and the next redraw comes below it; where
  // none is (standard error is no terminal able to clear a line, the run
  // is short, the step has not shown yet), the message is written as it
  // is, with no escape sequence a terminal might show raw. A message may
  // come from code that knows nothing of the run's steps (a file that
  // cannot be replaced), and a terminal has one progress line at a time:
  // hence a function of the class, not of one display.
  static void dire(const std::string &message);

 private:
  void afficher();

  std::mutex garde_;
  std::condition_variable reveil_;
  bool fini_ = false;
  const char *etape_ = nullptr;
  const std::atomic<std::size_t> *fait_ = nullptr;
  std::size_t total_ = 0;
  std::thread afficheur_;
};

// Stops the display if the scope it lives in is left by an exception, so
// that the display never reads a counter of that scope once it is gone:
// declared after the counters, it goes before them.
class arret_sur_exception {
 public:
  explicit arret_sur_exception(progression &suivi) : suivi_(suivi) {}
  arret_sur_exception(const arret_sur_exception &) = delete;
  arret_sur_exception &operator=(const arret_sur_exception &) = delete;
  ~arret_sur_exception() {
    if (std::uncaught_exceptions() > exceptions_) {
      suivi_.terminer();
    }
  }

 private:
  progression &suivi_;
  int exceptions_ = std::uncaught_exceptions();
};

// The harmonic number H(k) = 1 + 1/2 + ... + 1/k, 0 for k = 0, within
// 2e-7 for every k: the expected draws of a step that measures its share by
// them (a shuffle whose last k slots are free takes n H(k) more draws on
// average).
double nombre_harmonique(std::size_t k);

// Writes into `ligne` the text of the line for `etape` at `pour_cent`
// (negative: the step has no share to show) on a terminal `colonnes` wide,
// 0 meaning that the width is unknown and taken as 80, and returns its
// length. The text is shorter than the terminal by at least one column,
// since a line as wide as the terminal wraps on some of them; where it would
// not fit, the label is cut and the share kept, and where not even the share
// fits, the line is empty. It is always NUL-terminated and never longer than
// `ligne` allows; it allocates nothing.
std::size_t ligne_de_progression(std::span<char> ligne, const char *etape,
                                 int pour_cent, std::size_t colonnes);
