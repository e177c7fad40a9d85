// The command line: any bytes, cut at each NUL into the words of an
// argument vector (no bytes at all: no words, argc 0), handed to
// lire_ligne_commande. Beside the sanitizers' checks, the reader must keep
// its promises: it ends the run with 0 (help, version) or 2 (a usage
// error), or lets it go on with a count in 0..kMaxCountWord, or the default
// cloud's 30 when no count was given, somewhere to write the files unless
// none are to be written, settings that every descent can run under, and a
// waiting time that can run out.
#include "ligne_commande.h"

#include <getopt.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace regression;

namespace {

[[noreturn]] void manque(const char *promesse) {
  std::fprintf(stderr, "lire_ligne_commande: %s\n", promesse);
  std::abort();
}

// The program reads one command line per process, but getopt carries
// state from one call to the next: where it stopped inside a cluster such
// as "-hv", left at 'v' when the help ended the reading. optind = 0 makes
// it start afresh; the leading '-' gives the words in order, as the first
// call of a process sets it.
void getopt_a_neuf() {
  char nom[] = "fuzz";
  char *mots[] = {nom, nullptr};
  optind = 0;
  opterr = 0;
  if (getopt(1, mots, "-") != -1) std::abort();
}

// Settings under which every descent runs and ends.
void verifier_descente(const reglages_descente &d) {
  if (!d.automatique && !(std::isfinite(d.taux) && d.taux > 0.0)) {
    manque("let a learning rate through that is not above 0 and finite");
  }
  if (!(std::isfinite(d.tolerance) && d.tolerance >= 0.0)) {
    manque("let a tolerance through that is not finite and at least 0");
  }
  if (d.max_passes && *d.max_passes < 1) {
    manque("let a limit of passes below 1 through");
  }
  if (d.tolerance == 0.0 && !d.max_passes) {
    manque("let a tolerance of 0 through without a limit of passes");
  }
}

}  // namespace

// The help and the version would fill the fuzzer's output; its own lines
// and the sanitizers' reports go to standard error.
extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  std::vector<std::string> mots;
  if (size > 0) {
    const std::string octets(reinterpret_cast<const char *>(data), size);
    for (std::size_t debut = 0;;) {
      const std::size_t fin = octets.find('\0', debut);
      mots.push_back(octets.substr(debut, fin - debut));
      if (fin == std::string::npos) break;
      debut = fin + 1;
    }
  }
  std::vector<char *> argv;
  argv.reserve(mots.size() + 1);
  for (std::string &mot : mots) argv.push_back(mot.data());
  argv.push_back(nullptr);

  getopt_a_neuf();
  ligne_commande lc;
  const auto statut =
      lire_ligne_commande(static_cast<int>(mots.size()), argv.data(), &lc);
  if (statut.has_value()) {
    if (*statut != 0 && *statut != 2) manque("ended with another status");
    return 0;
  }
  if (lc.nombre_donne && (lc.nb_points < 0 || lc.nb_points > kMaxCountWord)) {
    manque("let a count out of range through");
  }
  if (!lc.nombre_donne && lc.nb_points != 30) {
    manque("changed the default cloud's count");
  }
  // With --no-files no directory is looked at, and any word will do.
  if (!lc.sans_fichiers && lc.repertoire.empty()) {
    manque("left no directory for the files");
  }
  verifier_descente(lc.descente);
  if (lc.attente && !(std::isfinite(*lc.attente) && *lc.attente >= 0.0)) {
    manque("let a waiting time through that is not finite and at least 0");
  }
  return 0;
}
