#include "options.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "citation.h"
#include "group.h"

#ifndef REGRESSION_VERSION
#error "the build gives the project's version as REGRESSION_VERSION"
#endif

namespace {

constexpr int kMaxGenerated = INT_MAX / 10 + 1;

constexpr int kUsageError = 2;

void essayer_aide() {
  std::fputs("Try 'regression --help' for more information.\n", stderr);
}

void imprimer_aide() {
  std::printf(
      "Usage: regression [OPTION]... [COUNT]\n"
      "Fit a straight line y = a*x + b by gradient descent to a cloud of "
      "points,\n"
      "shuffle the cloud into three equal groups, and set the fit of each "
      "pair of\n"
      "groups against the group left out. Prints a 19-line report and "
      "writes ten\n"
      ".vec files.\n"
      "\n"
      "  -s, --seed=N          seed the generator with N (0 to 4294967295) "
      "instead\n"
      "                          of the clock second; 0 and 1 give the same "
      "run\n"
      "                          (the C library takes 0 for 1)\n"
      "  -o, --output-dir=DIR  write the files into DIR, which must exist,\n"
      "                          instead of the parent of the working "
      "directory\n"
      "  -j, --jobs=N          draw and write on N threads (1 to %d) "
      "instead of\n"
      "                          one a processor; the results are the same "
      "for every N\n"
      "      --learning-rate=R descend with the learning rate R (above 0) "
      "instead of\n"
      "                          0.0015, or with auto at 1 over the largest "
      "eigenvalue\n"
      "                          of each fit's matrix, which never diverges\n"
      "      --tolerance=T     stop a descent once a step is no longer than "
      "T (0 or\n"
      "                          more; 0 needs --max-passes) instead of "
      "1e-5\n"
      "      --max-passes=K    stop a descent after K passes at most (1 or "
      "more)\n"
      "                          instead of %lld\n"
      "      --json            print the results as one JSON object, every "
      "figure at\n"
      "                          full precision, instead of the report\n"
      "      --no-files        write no file and touch no directory\n"
      "      --wait=SECONDS    give up after SECONDS (a decimal number, 0 "
      "or more)\n"
      "                          when another run or a plot holds the "
      "directory,\n"
      "                          instead of waiting as long as it takes\n"
      "  -v, --verbose         say the seed, the point count and the files' "
      "directory\n"
      "                          on standard error before the report\n"
      "  -h, --help            display this help and exit\n"
      "      --version         output version information and exit\n"
      "\n"
      "Without COUNT the fixed 30-point default cloud is used. With it, "
      "COUNT points\n"
      "are generated. COUNT is read like C's atoi (leading blanks, a sign, "
      "digits up\n"
      "to the first other character) and lowered to a multiple of 3: 31 and "
      "32 give\n"
      "30, 0 to 2 the empty cloud; 0 to %d are accepted. Options may stand\n"
      "before or after COUNT; a word such as -5 is a count, and '--' ends "
      "the options.\n"
      "\n"
      "The ten files go into the parent directory of the working directory, "
      "or into\n"
      "DIR: points_X.vec and points_Y.vec hold the cloud, "
      "droite_nuage_complet_A.vec\n"
      "to droite_nuage_1_2_B.vec the slope (A) and intercept (B) fitted on "
      "the whole\n"
      "cloud and on each pair of groups. Each is replaced on every run.\n"
      "\n"
      "Exit status:\n"
      "  0  the run completed\n"
      "  1  memory ran out, the files' directory cannot take them or stayed "
      "locked\n"
      "     past --wait, or a file or the report could not be written\n"
      "  2  a usage error or a count out of range; nothing was written\n"
      "  3  the run completed but a fit diverged\n",
      kMaxTaches, kPassesPlafond, kMaxCountWord);
}

void imprimer_version() { std::printf("regression %s\n", kVersion); }

// A seed, a number of jobs or of passes is a plain decimal number, digits
// and nothing else, of at most `plafond`.
bool lire_decimal(const char *mot, unsigned long long plafond,
                  unsigned long long *valeur_lue) {
  if (*mot == '\0') {
    return false;
  }
  unsigned long long valeur = 0;
  for (const char *c = mot; *c != '\0'; c++) {
    if (*c < '0' || *c > '9') {
      return false;
    }
    const auto chiffre = static_cast<unsigned>(*c - '0');
    if (valeur > (plafond - chiffre) / 10) {
      return false;
    }
    valeur = valeur * 10 + chiffre;
  }
  *valeur_lue = valeur;
  return true;
}

// A learning rate or a tolerance: a finite decimal number, as strtod reads
// it in the C locale (the program never leaves it, so the point is '.'),
// and nothing else. Before strtod sees it, the word may hold only digits,
// signs, points and exponent letters: that leaves out blanks before or
// after it, which strtod would skip or stop at, and the hexadecimal,
// infinite and NaN forms, which strtod takes too but which are not numbers
// anyone types for a rate. A value too large for a double is refused; one
// too small is what strtod rounds it to, 0 at the end.
bool lire_reel(const char *mot, double *valeur_lue) {
  if (*mot == '\0' || mot[std::strspn(mot, "0123456789+-.eE")] != '\0') {
    return false;
  }
  char *fin = nullptr;
  const double valeur = std::strtod(mot, &fin);
  if (*fin != '\0' || !std::isfinite(valeur)) {
    return false;
  }
  // "-0" is 0, and is kept as 0.
  *valeur_lue = valeur == 0.0 ? 0.0 : valeur;
  return true;
}

// A waiting time: a decimal number of seconds, digits with at most one
// point among or after them (2, 0.5, .5, 10.), and nothing else; 0 is a
// time too, that of a single try. One too large for a double is no limit
// (nothing), as it would be if it were reached.
bool lire_secondes(const char *mot, std::optional<double> *valeur_lue) {
  const std::size_t entiers = std::strspn(mot, "0123456789");
  const char *reste = mot + entiers;
  std::size_t decimales = 0;
  if (*reste == '.') {
    decimales = std::strspn(reste + 1, "0123456789");
    reste += 1 + decimales;
  }
  if (*reste != '\0' || entiers + decimales == 0) {
    return false;
  }
  const double valeur = std::strtod(mot, nullptr);
  *valeur_lue = std::isfinite(valeur) ? std::optional(valeur) : std::nullopt;
  return true;
}

// The message getopt would print for an option it cannot take, in its own
// words, but with the word quoted so that the message stays one line:
// getopt prints the word raw, so the program prints it instead (opterr is
// 0). `c` is what getopt returned, ':' for a missing argument and '?' for
// the rest, and optopt says which option it was: 0 for an unknown or
// ambiguous long option, then read in full in `mot`, the word just read.
// (A missing argument is always in the last word, which `mot` then is.)
void signaler_option(int c, const char *mot, const option *longues) {
  const auto nom_de = [longues](int val) -> const char * {
    for (const option *o = longues; o->name != nullptr; o++) {
      if (o->val == val) return o->name;
    }
    return nullptr;
  };
  if (c == ':') {
    if (mot[0] == '-' && mot[1] == '-') {
      std::fprintf(stderr, "regression: option '--%s' requires an argument\n",
                   nom_de(optopt));
    } else {
      std::fprintf(stderr, "regression: option requires an argument -- '%c'\n",
                   optopt);
    }
    return;
  }
  if (optopt != 0) {
    // A short option that does not exist, or a long one that takes no
    // argument given one (its letter is then a short option too, or past
    // the letters).
    const char *nom = nom_de(optopt);
    if (nom != nullptr &&
        (optopt > UCHAR_MAX || optopt == 'h' || optopt == 'v')) {
      std::fprintf(
          stderr, "regression: option '--%s' doesn't allow an argument\n", nom);
    } else {
      std::fprintf(stderr, "regression: invalid option -- '%s'\n",
                   citer(std::string(1, static_cast<char>(optopt))).c_str());
    }
    return;
  }
  // An unknown long option, or a prefix of several.
  const std::string nom(mot + 2, std::strcspn(mot + 2, "="));
  std::string possibles;
  int nb_possibles = 0;
  for (const option *o = longues; o->name != nullptr; o++) {
    if (std::strncmp(o->name, nom.c_str(), nom.size()) == 0) {
      possibles += std::string(" '--") + o->name + "'";
      nb_possibles++;
    }
  }
  if (nb_possibles > 1) {
    std::fprintf(stderr,
                 "regression: option '%s' is ambiguous; possibilities:%s\n",
                 citer(mot).c_str(), possibles.c_str());
  } else {
    std::fprintf(stderr, "regression: unrecognized option '%s'\n",
                 citer(mot).c_str());
  }
}

// The options that only --name gives.
enum {
  kOptionVersion = 256,
  kOptionJson,
  kOptionSansFichiers,
  kOptionTaux,
  kOptionTolerance,
  kOptionMaxPasses,
  kOptionAttente,
};

// The argument of --seed, --jobs, --output-dir, --learning-rate,
// --tolerance, --max-passes or --wait, into *lc; false after saying on
// standard error why it cannot be taken.
bool lire_argument(int option, const char *argument, ligne_commande *lc) {
  unsigned long long valeur;
  double reel;
  switch (option) {
    case 's':
      if (!lire_decimal(argument, UINT_MAX, &valeur)) {
        std::fprintf(stderr,
                     "regression: invalid seed \"%s\": expected a whole "
                     "number from 0 to %u\n",
                     citer(argument).c_str(), UINT_MAX);
        return false;
      }
      lc->graine = static_cast<unsigned>(valeur);
      return true;
    case 'j':
      if (!lire_decimal(argument, kMaxTaches, &valeur) || valeur < 1) {
        std::fprintf(stderr,
                     "regression: invalid number of jobs \"%s\": expected a "
                     "whole number from 1 to %d\n",
                     citer(argument).c_str(), kMaxTaches);
        return false;
      }
      lc->taches = static_cast<int>(valeur);
      return true;
    case kOptionTaux:
      if (std::strcmp(argument, "auto") == 0) {
        lc->descente.automatique = true;
        return true;
      }
      if (!lire_reel(argument, &reel) || !(reel > 0.0)) {
        std::fprintf(stderr,
                     "regression: invalid learning rate \"%s\": expected a "
                     "finite decimal number above 0, or \"auto\"\n",
                     citer(argument).c_str());
        return false;
      }
      lc->descente.taux = reel;
      lc->descente.automatique = false;
      return true;
    case kOptionTolerance:
      if (!lire_reel(argument, &reel) || reel < 0.0) {
        std::fprintf(stderr,
                     "regression: invalid tolerance \"%s\": expected a "
                     "finite decimal number of at least 0\n",
                     citer(argument).c_str());
        return false;
      }
      lc->descente.tolerance = reel;
      return true;
    case kOptionMaxPasses:
      if (!lire_decimal(argument, LLONG_MAX, &valeur) || valeur < 1) {
        std::fprintf(stderr,
                     "regression: invalid number of passes \"%s\": expected "
                     "a whole number from 1 to %lld\n",
                     citer(argument).c_str(), LLONG_MAX);
        return false;
      }
      lc->descente.max_passes = static_cast<long long>(valeur);
      return true;
    case kOptionAttente:
      if (!lire_secondes(argument, &lc->attente)) {
        std::fprintf(stderr,
                     "regression: invalid waiting time \"%s\": expected a "
                     "decimal number of seconds, 0 or more\n",
                     citer(argument).c_str());
        return false;
      }
      return true;
    default:
      lc->repertoire = argument;
      lc->repertoire_donne = true;
      return true;
  }
}

// The directory of --output-dir, checked once the command line is read (a
// run with --no-files touches none), so that a mistyped one costs nothing
// but the message; false after saying why it cannot be taken.
bool verifier_repertoire(const std::string &repertoire) {
  struct stat st;
  int erreur = 0;
  if (stat(repertoire.c_str(), &st) != 0) {
    erreur = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    erreur = ENOTDIR;
  }
  if (erreur != 0) {
    std::fprintf(stderr, "regression: cannot write into \"%s\": %s\n",
                 citer(repertoire).c_str(), std::strerror(erreur));
    return false;
  }
  return true;
}

bool tiret_chiffre(const char *mot) {
  return mot[0] == '-' && mot[1] >= '0' && mot[1] <= '9';
}

}  // namespace

const char kVersion[] = REGRESSION_VERSION;

const int kMaxCountWord =
    kMaxGenerated - kMaxGenerated % kNombreGroupes + (kNombreGroupes - 1);

bool lire_nombre_points(const char *mot, int *nb_points, bool *entier) {
  const char *c = mot;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) {
    c++;
  }
  const char *debut = c;
  const bool negatif = *c == '-';
  if (*c == '-' || *c == '+') {
    c++;
  }
  const char *chiffres = c;
  long long valeur = 0;
  for (; *c >= '0' && *c <= '9'; c++) {
    valeur = valeur * 10 + (*c - '0');
    if (valeur > kMaxCountWord) {
      return false;
    }
  }
  if (negatif && valeur != 0) {
    return false;
  }
  *nb_points = static_cast<int>(valeur);
  *entier = debut == mot && c != chiffres && *c == '\0';
  return true;
}

std::optional<int> lire_ligne_commande(int argc, char **argv,
                                       ligne_commande *lc) {
  static const option longues[] = {
      {"seed", required_argument, nullptr, 's'},
      {"output-dir", required_argument, nullptr, 'o'},
      {"jobs", required_argument, nullptr, 'j'},
      {"learning-rate", required_argument, nullptr, kOptionTaux},
      {"tolerance", required_argument, nullptr, kOptionTolerance},
      {"max-passes", required_argument, nullptr, kOptionMaxPasses},
      {"json", no_argument, nullptr, kOptionJson},
      {"no-files", no_argument, nullptr, kOptionSansFichiers},
      {"wait", required_argument, nullptr, kOptionAttente},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kOptionVersion},
      {nullptr, 0, nullptr, 0},
  };
  // getopt's own messages would print the words raw; signaler_option says
  // the same, quoted, and names the program "regression", as every message
  // of the program does, whatever path started it.
  std::vector<char *> mots(argv, argv + argc);
  char nom[] = "regression";
  if (mots.empty()) {
    mots.push_back(nom);
  }
  mots[0] = nom;
  const int nb_mots = static_cast<int>(mots.size());
  mots.push_back(nullptr);

  // The leading '-' makes getopt hand back the other words in place, in
  // order, so options may stand before or after the count. The command line
  // is read once per process, from its first word.
  std::vector<const char *> positionnels;
  optind = 1;
  opterr = 0;
  for (;;) {
    // A word such as "-5" is a count, which getopt would take for a cluster
    // of options. Between two calls getopt is never inside a word that
    // starts so, since it would have stopped at the digit.
    if (optind < nb_mots && tiret_chiffre(mots[optind])) {
      positionnels.push_back(mots[optind]);
      optind++;
      continue;
    }
    const int c =
        getopt_long(nb_mots, mots.data(), "-:hj:s:o:v", longues, nullptr);
    if (c == -1) {
      break;
    }
    switch (c) {
      case 1:
        positionnels.push_back(optarg);
        break;
      case 'h':
        imprimer_aide();
        return 0;
      case kOptionVersion:
        imprimer_version();
        return 0;
      case kOptionJson:
        lc->json = true;
        break;
      case kOptionSansFichiers:
        lc->sans_fichiers = true;
        break;
      case 's':
      case 'j':
      case 'o':
      case kOptionTaux:
      case kOptionTolerance:
      case kOptionMaxPasses:
      case kOptionAttente:
        if (!lire_argument(c, optarg, lc)) {
          essayer_aide();
          return kUsageError;
        }
        break;
      case 'v':
        lc->verbeux = true;
        break;
      default:  // ':' or '?': the word just read cannot be taken
        signaler_option(c, mots[static_cast<std::size_t>(optind - 1)], longues);
        essayer_aide();
        return kUsageError;
    }
  }
  // After "--" the words that remain are all positional.
  for (; optind < nb_mots; optind++) {
    positionnels.push_back(mots[optind]);
  }
  // A descent in double may settle into a cycle of a few estimates whose
  // steps are never exactly 0: a tolerance of 0 asks for a limit of its own
  // rather than the run of kPassesPlafond passes per fit that would follow.
  if (lc->descente.tolerance == 0.0 && !lc->descente.max_passes) {
    std::fputs(
        "regression: a tolerance of 0 needs --max-passes: the steps of a "
        "descent may never fall to exactly 0\n",
        stderr);
    essayer_aide();
    return kUsageError;
  }
  if (lc->repertoire_donne && !lc->sans_fichiers &&
      !verifier_repertoire(lc->repertoire)) {
    essayer_aide();
    return kUsageError;
  }

  if (positionnels.empty()) {
    return std::nullopt;
  }
  const char *mot = positionnels.front();
  bool entier = false;
  if (!lire_nombre_points(mot, &lc->nb_points, &entier)) {
    std::fprintf(stderr,
                 "regression: invalid point count \"%s\": expected a whole "
                 "number from 0 to %d\n",
                 citer(mot).c_str(), kMaxCountWord);
    return kUsageError;
  }
  lc->nombre_donne = true;
  lc->mot_nombre = mot;
  if (!entier) {
    std::fprintf(stderr,
                 "regression: warning: read the point count \"%s\" as %d\n",
                 citer(mot).c_str(), lc->nb_points);
  }
  for (std::size_t i = 1; i < positionnels.size(); i++) {
    std::fprintf(stderr, "regression: warning: ignoring \"%s\"\n",
                 citer(positionnels[i]).c_str());
  }
  return std::nullopt;
}

std::optional<std::string> chemin_absolu(const std::string &repertoire) {
  // realpath rather than std::filesystem::canonical, the same resolution:
  // the latter links the C++ streams and locales into the program, whose
  // start-up then costs a tenth of a millisecond more.
  const std::unique_ptr<char, decltype(&std::free)> complet(
      realpath(repertoire.c_str(), nullptr), &std::free);
  if (complet) {
    return std::string(complet.get());
  }
  // realpath starts a relative name from the working directory's own name,
  // which a removed working directory no longer has, though its ".." still
  // leads to its parent: the system names the directory from a descriptor
  // instead, where it still stands under that name.
  const int erreur = errno;
  const int fd = open(repertoire.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    errno = erreur;
    return std::nullopt;
  }
  char nom[PATH_MAX];
  const std::string lien = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(lien.c_str(), nom, sizeof nom);
  std::string chemin;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof nom) {
    chemin.assign(nom, static_cast<std::size_t>(n));
  }
  // A directory removed since shows as "/a/b (deleted)", a name that leads
  // nowhere, or to another directory.
  struct stat la, ici;
  const bool nomme = chemin.starts_with('/') && fstat(fd, &la) == 0 &&
                     stat(chemin.c_str(), &ici) == 0 &&
                     la.st_dev == ici.st_dev && la.st_ino == ici.st_ino;
  close(fd);
  if (!nomme) {
    errno = erreur;
    return std::nullopt;
  }
  return chemin;
}

std::string chemin_complet(const std::string &repertoire) {
  return chemin_absolu(repertoire).value_or(repertoire);
}

std::string chemin_dans(const std::string &repertoire, const char *nom) {
  if (!repertoire.empty() && repertoire.back() == '/') {
    return repertoire + nom;
  }
  return repertoire + "/" + nom;
}
