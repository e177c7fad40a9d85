// A line on standard error that says how far a long run has got, rewritten
// in place a few times a second. It shows only when standard error is a
// terminal that can clear a line (TERM set, and not "dumb"), and only once
// the run has lasted half a second, so that pipes, files and short runs see
// nothing of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "suivi.h"

namespace regression {

// The time the display waits on between its redraws: the steady clock, or
// a clock of a test's own, which moves only when the test says, so that a
// test sees each wait and each redraw in turn, however busy the machine.
class horloge_t {
 public:
  // Waits on `reveil`, with `verrou` held on entry and on return, until
  // `fini` is true or `duree` has passed; returns `fini`.
  virtual bool attendre(std::condition_variable &reveil,
                        std::unique_lock<std::mutex> &verrou,
                        std::chrono::milliseconds duree, const bool &fini) = 0;

 protected:
  horloge_t() = default;
  horloge_t(const horloge_t &) = default;
  horloge_t &operator=(const horloge_t &) = default;
  ~horloge_t() = default;
};

// The steady clock, which the programs' displays wait on.
horloge_t &horloge_reelle();

class progression final : public suivi_t {
 public:
  // `utile` false: the run is over long before the line would show, and no
  // thread is started for it. The display waits on `horloge`, which must
  // outlive it.
  explicit progression(bool utile = true,
                       horloge_t &horloge = horloge_reelle());
  progression(const progression &) = delete;
  progression &operator=(const progression &) = delete;
  ~progression();  // as terminer()

  // From now on the line shows `etape`, and how far it has got if `fait`
  // is given: a counter that the step's own thread moves from 0 to `total`,
  // shown as the fraction fait / total.
  void suivre(const char *etape, const std::atomic<std::size_t> *fait = nullptr,
              std::size_t total = 0) override;

  // Stops the display and erases its line, so that what follows on the
  // terminal starts on a clean line.
  void terminer() override;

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

  horloge_t &horloge_;
  std::mutex garde_;
  std::condition_variable reveil_;
  bool fini_ = false;
  const char *etape_ = nullptr;
  const std::atomic<std::size_t> *fait_ = nullptr;
  std::size_t total_ = 0;
  std::thread afficheur_;
};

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

}  // namespace regression
