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
// A log gets a line every ten seconds: enough to see a batch job move, few
// enough that a study of a day leaves a log of a few thousand lines.
constexpr auto kPeriodeJournal = std::chrono::milliseconds(10000);
// The words of a line that is not cut to a terminal's width.
constexpr std::size_t kSansLimite = 255;

std::atomic<bool> journal_demande{false};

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
// The flag is atomic (and lock-free) for the signal handler, which cannot
// take the lock, and reads it to erase a line that the end of the process
// would otherwise leave on the terminal.
std::mutex ecran;
std::atomic<bool> ligne_dessinee{false};
std::atomic<bool> fin_par_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Erases the line, if one is drawn; with `ecran` held.
void effacer_la_ligne() {
  if (ligne_dessinee) {
    std::fputs("\r\33[K", stderr);
    std::fflush(stderr);
    ligne_dessinee = false;
  }
}

// The room a line has on a terminal `colonnes` wide (0: unknown, taken as
// 80): one column short of it, since a line as wide as the terminal wraps
// on some of them.
std::size_t place_sur(std::size_t colonnes) {
  constexpr std::size_t kLargeurInconnue = 80;
  return (colonnes == 0 ? kLargeurInconnue : colonnes) - 1;
}

double secondes_entre(std::chrono::steady_clock::time_point debut,
                      std::chrono::steady_clock::time_point fin) {
  return std::chrono::duration<double>(fin - debut).count();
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

std::string nombre_groupe(std::size_t n) {
  std::string chiffres = std::to_string(n);
  for (auto i = static_cast<std::ptrdiff_t>(chiffres.size()) - 3; i > 0;
       i -= 3) {
    chiffres.insert(static_cast<std::size_t>(i), 1, ' ');
  }
  return chiffres;
}

std::string duree_lisible(double secondes) {
  const auto s = static_cast<long long>(std::llround(std::max(0.0, secondes)));
  std::array<char, 64> tampon{};
  if (s < 60) {
    std::snprintf(tampon.data(), tampon.size(), "%lld s", s);
  } else if (s < 3600) {
    std::snprintf(tampon.data(), tampon.size(), "%lld min %lld s", s / 60,
                  s % 60);
  } else {
    // From an hour on, to the minute: the seconds of an estimate that long
    // mean nothing.
    const long long minutes = (s + 30) / 60;
    std::snprintf(tampon.data(), tampon.size(), "%lld h %02lld min",
                  minutes / 60, minutes % 60);
  }
  return tampon.data();
}

std::string temps_restant(std::size_t fait, std::size_t total,
                          double secondes) {
  if (fait == 0 || fait >= total || !(secondes > 0)) {
    return {};
  }
  // The rate so far, fait / secondes, carried over what is left: each unit
  // is taken to cost what the units done cost on average.
  const double reste =
      static_cast<double>(total - fait) * secondes / static_cast<double>(fait);
  // Rounded up: a run not yet over never has "0 s left".
  return ", " + duree_lisible(std::ceil(reste)) + " left";
}

std::string texte_du_compte(const char *unite, std::size_t fait,
                            std::size_t total, double secondes) {
  std::string texte =
      nombre_groupe(fait) + "/" + nombre_groupe(total) + " " + unite + "s";
  if (fait == 0 || !(secondes > 0)) {
    return texte;
  }
  const double taux = static_cast<double>(fait) / secondes;
  std::array<char, 64> tampon{};
  // Three significant digits; below one a second, the seconds a unit takes.
  if (taux >= 100) {
    std::snprintf(tampon.data(), tampon.size(), ", %.0f %ss/s", taux, unite);
  } else if (taux >= 10) {
    std::snprintf(tampon.data(), tampon.size(), ", %.1f %ss/s", taux, unite);
  } else if (taux >= 1) {
    std::snprintf(tampon.data(), tampon.size(), ", %.2f %ss/s", taux, unite);
  } else {
    std::snprintf(tampon.data(), tampon.size(), ", %.1f s/%s", 1 / taux, unite);
  }
  return texte + tampon.data() + temps_restant(fait, total, secondes);
}

std::string tenir_dans(const std::string &texte, std::size_t colonnes) {
  const std::size_t place = place_sur(colonnes);
  std::string ligne = texte;
  while (ligne.size() > place) {
    const auto virgule = ligne.rfind(", ");
    if (virgule == std::string::npos) {
      ligne.resize(place);
      break;
    }
    ligne.resize(virgule);
  }
  return ligne;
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

void progression::journal(bool demande) { journal_demande = demande; }

void progression::effacer_sur_signal() noexcept {
  fin_par_signal = true;
  if (ligne_dessinee.exchange(false)) {
    constexpr std::string_view kEffacer = "\r\33[K";
    const ssize_t ecrit [[maybe_unused]] =
        write(STDERR_FILENO, kEffacer.data(), kEffacer.size());
  }
}

progression::progression(bool utile, horloge_t &horloge) : horloge_(horloge) {
  if (!utile) {
    return;
  }
  if (terminal_capable()) {
    mode_ = mode::terminal;
  } else if (journal_demande) {
    mode_ = mode::journal;
  } else {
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
  prendre(etape, fait, total, nullptr);
}

void progression::compter(const char *unite,
                          const std::atomic<std::size_t> *fait,
                          std::size_t total) {
  prendre(unite, fait, total, unite);
}

void progression::prendre(const char *etape,
                          const std::atomic<std::size_t> *fait,
                          std::size_t total, const char *unite) {
  const std::lock_guard<std::mutex> verrou(garde_);
  etape_ = etape;
  fait_ = fait;
  total_ = total;
  unite_ = unite;
  depuis_ = horloge_.maintenant();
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

std::string progression::texte(std::size_t colonnes) const {
  const std::size_t fait =
      fait_ != nullptr ? fait_->load(std::memory_order_relaxed) : 0;
  const double secondes = secondes_entre(depuis_, horloge_.maintenant());
  if (unite_ != nullptr) {
    return tenir_dans(std::string(programme()) + ": " +
                          texte_du_compte(unite_, fait, total_, secondes),
                      colonnes);
  }
  int pour_cent = -1;
  std::string reste;
  if (fait_ != nullptr && total_ > 0) {
    const double part = static_cast<double>(fait) / static_cast<double>(total_);
    // A step shows 100% only once it is over.
    pour_cent =
        fait >= total_ ? 100 : std::min(99, static_cast<int>(100.0 * part));
    reste = temps_restant(fait, total_, secondes);
  }
  std::array<char, kSansLimite + 1> ligne{};
  // The time left where the whole line has room for it; otherwise the line
  // as it is without it, its label cut if need be.
  const std::size_t entiere =
      ligne_de_progression(ligne, etape_, pour_cent, kSansLimite + 1);
  if (entiere + reste.size() <= place_sur(colonnes)) {
    return std::string(ligne.data(), entiere) + reste;
  }
  ligne_de_progression(ligne, etape_, pour_cent, colonnes);
  return ligne.data();
}

void progression::afficher() {
  std::unique_lock<std::mutex> verrou(garde_);
  if (mode_ == mode::journal) {
    // One whole line each time, with no escape sequence: a log is read
    // after the fact, a line at a time.
    while (!horloge_.attendre(reveil_, verrou, kPeriodeJournal, fini_)) {
      if (etape_ != nullptr) {
        const std::string ligne = texte(kSansLimite + 1) + "\n";
        const std::lock_guard<std::mutex> ecrire(ecran);
        std::fputs(ligne.c_str(), stderr);
        std::fflush(stderr);
      }
    }
    return;
  }
  if (!horloge_.attendre(reveil_, verrou, kAttente, fini_)) {
    do {
      if (etape_ != nullptr) {
        const std::string ligne = texte(colonnes_du_terminal());
        const std::lock_guard<std::mutex> ecrire(ecran);
        // Marked before it is drawn, so that a signal handler that comes
        // meanwhile erases it; none is drawn once one has come.
        if (!fin_par_signal) {
          ligne_dessinee = true;
          std::fprintf(stderr, "\r%s\33[K", ligne.c_str());
          std::fflush(stderr);
        }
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
