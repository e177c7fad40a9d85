/*
 * A background thread draws a progress line on standard error while the run goes on. It starts
 * only on a terminal; suivre hands it a step and its counter under garde_, and afficher redraws
 * from them every 250 ms after a first silent 500 ms. terminer sets fini_, wakes the thread and
 * joins it once the line is erased.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace {

constexpr auto kAttente = std::chrono::milliseconds(500);
constexpr auto kPeriode = std::chrono::milliseconds(250);

// The harmonic number H(k) = 1 + 1/2 + ... + 1/k: summed for small k, and
// beyond by its expansion, which is then good to within 1/(120 k^4).
double harmonique(std::size_t k) {
  constexpr std::size_t kSomme = 16;
  if (k < kSomme) {
    double h = 0.0;
    for (std::size_t i = 1; i <= k; i++) {
      h += 1.0 / static_cast<double>(i);
    }
    return h;
  }
  const auto x = static_cast<double>(k);
  constexpr double kEuler = 0.5772156649015329;
  return std::log(x) + kEuler + 1.0 / (2.0 * x) - 1.0 / (12.0 * x * x);
}

}  // namespace

double part_des_tirages(std::size_t places, std::size_t total) {
  // Also keeps total - places below from wrapping around.
  if (total == 0 || places >= total) {
    return 1.0;
  }
  // The last places weigh most: 2 of 4 gives (2.083 - 1.5) / 2.083, or 0.28, not one half.
  return (harmonique(total) - harmonique(total - places)) / harmonique(total);
}

progression::progression() {
  if (isatty(STDERR_FILENO) == 0) {
    return;
  }
  try {
    afficheur_ = std::thread(&progression::afficher, this);
  } catch (const std::system_error &) {
    // No thread, no progress: the run itself is not affected.
  }
}

progression::~progression() { terminer(); }

void progression::suivre(const char *etape,
                         const std::atomic<std::size_t> *fait,
                         std::size_t total, mesure avancement) {
  // The display holds this lock while it reads the counter, so once this returns the previous
  // step's counter is no longer read and may go.
  const std::lock_guard<std::mutex> verrou(garde_);
  etape_ = etape;
  fait_ = fait;
  total_ = total;
  avancement_ = avancement;
}

void progression::terminer() {
  {
    // Set under the lock, so that the change cannot fall between the display's check and its wait
    // and lose the wake-up.
    const std::lock_guard<std::mutex> verrou(garde_);
    fini_ = true;
  }
  reveil_.notify_all();
  // False when no thread started or an earlier call joined it, so the destructor can call this
  // again.
  if (afficheur_.joinable()) {
    afficheur_.join();
  }
}

void progression::afficher() {
  std::unique_lock<std::mutex> verrou(garde_);
  bool affiche = false;
  // The wait releases garde_, which lets suivre and terminer in; true means the run ended first
  // and nothing is drawn.
  if (!reveil_.wait_for(verrou, kAttente, [this] { return fini_; })) {
    do {
      if (etape_ != nullptr) {
        if (fait_ != nullptr && total_ > 0) {
          const std::size_t fait = fait_->load(std::memory_order_relaxed);
          const double part =
              avancement_ != nullptr
                  ? avancement_(fait, total_)
                  : static_cast<double>(fait) / static_cast<double>(total_);
          // A step shows 100% only once it is over.
          const int pour_cent =
              fait >= total_ ? 100
                             : std::min(99, static_cast<int>(100.0 * part));
          std::fprintf(stderr, "\rregression: %s %3d%%\33[K", etape_,
                       pour_cent);
        } else {
          std::fprintf(stderr, "\rregression: %s\33[K", etape_);
        }
        std::fflush(stderr);
        affiche = true;
      }
    } while (!reveil_.wait_for(verrou, kPeriode, [this] { return fini_; }));
  }
  if (affiche) {
    std::fputs("\r\33[K", stderr);
    std::fflush(stderr);
  }
}
