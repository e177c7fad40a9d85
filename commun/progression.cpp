#include "progression.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "messages.h"
#include "parallele.h"

namespace regression {

namespace {

constexpr auto kAttente = std::chrono::milliseconds(500);
constexpr auto kPeriode = std::chrono::milliseconds(250);

// The line clears itself with an ANSI sequence, which a terminal without a
// type, or one that says it is dumb, may show as garbage instead.
bool terminal_capable() {
  if (isatty(STDERR_FILENO) == 0) {
    return false;
  }
  const char *type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

// Standard error's progress line: whether one is drawn now, and who may
// write beside it. A display draws and erases its line, and a message passes
// it, holding the lock, so that a message never lands in the middle of a
// line being drawn.
std::mutex ecran;
bool ligne_dessinee = false;

// Erases the line, if one is drawn; with `ecran` held.
void effacer_la_ligne() {
  if (ligne_dessinee) {
    std::fputs("\r\33[K", stderr);
    std::fflush(stderr);
    ligne_dessinee = false;
  }
}

// The terminal's width now, asked on every redraw since a window can be
// resized at any time (one ioctl, four times a second); 0 where it cannot
// be told.
std::size_t colonnes_du_terminal() {
  winsize taille{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &taille) != 0) {
    return 0;
  }
  return taille.ws_col;
}

}  // namespace

std::size_t ligne_de_progression(std::span<char> ligne, const char *etape,
                                 int pour_cent, std::size_t colonnes) {
  if (ligne.empty()) {
    return 0;
  }
  constexpr std::size_t kLargeurInconnue = 80;
  const std::size_t largeur = colonnes == 0 ? kLargeurInconnue : colonnes;
  // One column short of the terminal, one byte short of the buffer.
  const std::size_t place = std::min(largeur - 1, ligne.size() - 1);

  std::array<char, 16> tampon{};
  std::string_view part;
  if (pour_cent >= 0) {
    const int n =
        std::snprintf(tampon.data(), tampon.size(), " %3d%%", pour_cent);
    part = std::string_view(
        tampon.data(),
        std::min(static_cast<std::size_t>(std::max(n, 0)), tampon.size() - 1));
  }
  const std::string prefixe = std::string(programme()) + ": ";
  const std::string_view nom = etape;

  std::size_t longueur = 0;
  const auto ecrire = [&](std::string_view texte, std::size_t limite) {
    const std::size_t n = std::min(texte.size(), limite - longueur);
    std::copy_n(texte.begin(), n, ligne.subspan(longueur).begin());
    longueur += n;
  };
  if (prefixe.size() + nom.size() + part.size() <= place) {
    ecrire(prefixe, place);
    ecrire(nom, place);
    ecrire(part, place);
  } else if (part.size() < place) {
    // Too narrow for the whole label: what is cut is the end of the step's
    // name, never the share, which is what changes.
    const std::size_t etiquette = place - part.size();
    ecrire(prefixe, etiquette);
    ecrire(nom, etiquette);
    ecrire(part, place);
  } else {
    // Room for the share alone at most.
    const auto debut = part.find_first_not_of(' ');
    const std::string_view seule =
        debut == std::string_view::npos ? part : part.substr(debut);
    if (seule.size() <= place) {
      ecrire(seule, place);
    }
  }
  ligne[longueur] = '\0';
  return longueur;
}

// Summed for small k; beyond, by its expansion, which is then good to
// within 1/(120 k^4): about 1e-7 where the sum stops, and falling fast.

namespace {

class horloge_stable final : public horloge_t {
 public:
  bool attendre(std::condition_variable &reveil,
                std::unique_lock<std::mutex> &verrou,
                std::chrono::milliseconds duree, const bool &fini) override {
    return reveil.wait_for(verrou, duree, [&fini] { return fini; });
  }
};

}  // namespace

horloge_t &horloge_reelle() {
  static horloge_stable horloge;
  return horloge;
}

progression::progression(bool utile, horloge_t &horloge) : horloge_(horloge) {
  if (!utile || !terminal_capable()) {
    return;
  }
  try {
    const fils_sans_signaux masque;
    afficheur_ = std::thread(&progression::afficher, this);
  } catch (const std::system_error &) {
    // No thread, no progress: the run itself is not affected.
  }
}

progression::~progression() { terminer(); }

void progression::suivre(const char *etape,
                         const std::atomic<std::size_t> *fait,
                         std::size_t total) {
  const std::lock_guard<std::mutex> verrou(garde_);
  etape_ = etape;
  fait_ = fait;
  total_ = total;
}

void progression::terminer() {
  {
    const std::lock_guard<std::mutex> verrou(garde_);
    fini_ = true;
  }
  reveil_.notify_all();
  if (afficheur_.joinable()) {
    afficheur_.join();
  }
}

void progression::afficher() {
  std::unique_lock<std::mutex> verrou(garde_);
  if (!horloge_.attendre(reveil_, verrou, kAttente, fini_)) {
    do {
      if (etape_ != nullptr) {
        int pour_cent = -1;
        if (fait_ != nullptr && total_ > 0) {
          const std::size_t fait = fait_->load(std::memory_order_relaxed);
          const double part =
              static_cast<double>(fait) / static_cast<double>(total_);
          // A step shows 100% only once it is over.
          pour_cent = fait >= total_
                          ? 100
                          : std::min(99, static_cast<int>(100.0 * part));
        }
        std::array<char, 256> ligne{};
        ligne_de_progression(ligne, etape_, pour_cent, colonnes_du_terminal());
        const std::lock_guard<std::mutex> ecrire(ecran);
        std::fprintf(stderr, "\r%s\33[K", ligne.data());
        std::fflush(stderr);
        ligne_dessinee = true;
      }
    } while (!horloge_.attendre(reveil_, verrou, kPeriode, fini_));
  }
  const std::lock_guard<std::mutex> ecrire(ecran);
  effacer_la_ligne();
}

void progression::dire(const std::string &message) {
  const std::lock_guard<std::mutex> ecrire(ecran);
  effacer_la_ligne();
  std::fputs(message.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace regression
