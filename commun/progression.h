// A line on standard error that says how far a long run has got, and how
// long it still needs, rewritten in place a few times a second. It shows
// only when standard error is a terminal that can clear a line (TERM set,
// and not "dumb"), and only once the run has lasted half a second, so that
// pipes, files and short runs see nothing of it. Where a log is asked for
// instead (progression::journal), standard error that is no such terminal
// gets the same words as one plain line every ten seconds.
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

// The time the display waits on between its redraws, and reads to tell the
// rate: the steady clock, or a clock of a test's own, which moves only when
// the test says, so that a test sees each wait and each redraw in turn, and
// the same rate, however busy the machine.
class horloge_t {
 public:
  // Waits on `reveil`, with `verrou` held on entry and on return, until
  // `fini` is true or `duree` has passed; returns `fini`.
  virtual bool attendre(std::condition_variable &reveil,
                        std::unique_lock<std::mutex> &verrou,
                        std::chrono::milliseconds duree, const bool &fini) = 0;
  // The time now; only differences between two readings mean anything.
  virtual std::chrono::steady_clock::time_point maintenant() {
    return std::chrono::steady_clock::now();
  }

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

  // As suivre, for a count of things of the same size (the runs of a
  // study): the line shows `fait` of `total` `unite`s (a singular noun,
  // given its plural by an s), their rate and the time left.
  void compter(const char *unite, const std::atomic<std::size_t> *fait,
               std::size_t total);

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

  // From now on (`demande` true), every display made whose standard error
  // is no terminal able to clear a line writes its words as one whole line
  // every ten seconds, for a batch job's log; a terminal's line stays as it
  // is. False: such a display shows nothing, as at the start.
  static void journal(bool demande = true);

  // Erases the line, if one is drawn, from a signal handler that is about
  // to end the process: async-signal-safe.
  static void effacer_sur_signal() noexcept;

 private:
  enum class mode { aucun, terminal, journal };
  // What suivre and compter follow from now on, a count of `unite` where
  // that is given.
  void prendre(const char *etape, const std::atomic<std::size_t> *fait,
               std::size_t total, const char *unite);
  void afficher();
  // The line as it is now, within a terminal `colonnes` wide; with garde_
  // held.
  std::string texte(std::size_t colonnes) const;

  horloge_t &horloge_;
  mode mode_ = mode::aucun;
  std::mutex garde_;
  std::condition_variable reveil_;
  bool fini_ = false;
  const char *etape_ = nullptr;
  const std::atomic<std::size_t> *fait_ = nullptr;
  std::size_t total_ = 0;
  const char *unite_ = nullptr;
  std::chrono::steady_clock::time_point depuis_{};  // when fait_ was given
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

// A count with its digits in groups of three, separated by spaces:
// "10 000".
std::string nombre_groupe(std::size_t n);

// A duration of `secondes` (0 or more), rounded to the second, in words:
// "45 s", "3 min 33 s", "20 h 05 min" (the seconds dropped from an hour on).
std::string duree_lisible(double secondes);

// The time left to do `total` once `fait` of it took `secondes`, from the
// rate so far, as ", 3 min 33 s left"; empty while there is no rate to go
// on (nothing done yet, or no time passed) and once all is done.
std::string temps_restant(std::size_t fait, std::size_t total, double secondes);

// A count's words: "1 234/10 000 runs, 41.2 runs/s, 3 min 33 s left" for
// `unite` "run", the rate given as seconds a unit where it is below one a
// second ("12.5 s/run"); the rate and the time left only once fait > 0 and
// secondes > 0.
std::string texte_du_compte(const char *unite, std::size_t fait,
                            std::size_t total, double secondes);

// `texte` fitted within a terminal `colonnes` wide (0: unknown, taken as 80),
// one column short of it: the parts after its commas dropped from the last
// while it is too wide, then the rest cut.
std::string tenir_dans(const std::string &texte, std::size_t colonnes);

}  // namespace regression
