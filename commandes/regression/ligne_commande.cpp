#include "ligne_commande.h"

#include <getopt.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "citation.h"
#include "equation.h"
#include "group.h"
#include "jeu_fichiers.h"
#include "messages.h"
#include "nombres.h"
#include "reperes.h"
#include "statut.h"
#include "version.h"

namespace regression {

namespace {

constexpr int kMaxGenerated = kNuageGenereMax;

void essayer_aide() { suggerer_aide(); }

// A learning rate, a tolerance or a momentum: a number (nombres.h) that
// a double holds. One too large for a double is refused, as no setting of
// the descent means it; one too small is what it rounds to, 0 at the end.
// "-0" is 0, and is kept as 0.
bool lire_fini(const char *mot, double *valeur_lue) {
  const std::optional<double> valeur = lire_reel(mot);
  if (!valeur || !std::isfinite(*valeur)) {
    return false;
  }
  *valeur_lue = *valeur + 0.0;
  return true;
}

// What reading the command line does once an option has been taken.
enum class suite {
  lire,     // go on to the next word
  finir,    // end the run at once, with status 0: --help, --version
  refuser,  // a usage error, already said on standard error: status 2
};

// Says that `mot` cannot be taken as `quoi`, and what is expected instead.
suite refuser(const char *quoi, const char *mot, const std::string &attendu) {
  signaler("invalid %s %s: expected %s", quoi, citer(mot).c_str(),
           attendu.c_str());
  return suite::refuser;
}

// `mot` as a whole number from `minimum` to `maximum`, into *prise;
// otherwise says that it is no `quoi`.
template <typename T>
suite prendre_entier(const char *quoi, const char *mot,
                     unsigned long long minimum, unsigned long long maximum,
                     std::optional<T> *prise) {
  unsigned long long valeur = 0;
  if (!lire_entier(mot, minimum, maximum, &valeur)) {
    return refuser(quoi, mot,
                   "a whole number from " + std::to_string(minimum) + " to " +
                       std::to_string(maximum));
  }
  *prise = static_cast<T>(valeur);
  return suite::lire;
}

suite prendre_graine(const char *mot, ligne_commande *lc) {
  return prendre_entier("seed", mot, 0, UINT_MAX, &lc->graine);
}

// The directory is only named here; it is looked at once the whole command
// line is read (verifier_reglages), since --no-files may follow.
suite prendre_repertoire(const char *mot, ligne_commande *lc) {
  lc->repertoire = mot;
  lc->repertoire_donne = true;
  return suite::lire;
}

// A file name, which the run writes once the fits are done; "-" is not
// standard output, which holds the report or the document.
suite prendre_courbe(const char *mot, ligne_commande *lc) {
  if (*mot == '\0' || std::strcmp(mot, "-") == 0) {
    return refuser("curve file", mot,
                   "the name of a file (./- for one named -)");
  }
  lc->courbe = mot;
  lc->descente.releve = true;
  return suite::lire;
}

suite prendre_taches(const char *mot, ligne_commande *lc) {
  return prendre_entier("number of jobs", mot, 1, kMaxTaches, &lc->taches);
}

suite prendre_taux(const char *mot, ligne_commande *lc) {
  if (std::strcmp(mot, "auto") == 0) {
    lc->descente.automatique = true;
    lc->taux_donne = true;
    return suite::lire;
  }
  double taux = 0.0;
  if (!lire_fini(mot, &taux) || !(taux > 0.0)) {
    return refuser("learning rate", mot,
                   "a finite decimal number above 0, or \"auto\"");
  }
  lc->descente.taux = taux;
  lc->descente.automatique = false;
  lc->taux_donne = true;
  return suite::lire;
}

suite prendre_tolerance(const char *mot, ligne_commande *lc) {
  double tolerance = 0.0;
  if (!lire_fini(mot, &tolerance) || tolerance < 0.0) {
    return refuser("tolerance", mot, "a finite decimal number of at least 0");
  }
  lc->descente.tolerance = tolerance;
  lc->tolerance_donnee = true;
  return suite::lire;
}

suite prendre_methode(const char *mot, ligne_commande *lc) {
  static constexpr struct {
    const char *nom;
    methode_descente methode;
  } kMethodes[] = {{"fixed", methode_descente::fixe},
                   {"momentum", methode_descente::inertie},
                   {"nesterov", methode_descente::nesterov}};
  for (const auto &m : kMethodes) {
    if (std::strcmp(mot, m.nom) == 0) {
      lc->descente.methode = m.methode;
      return suite::lire;
    }
  }
  return refuser("method", mot, "fixed, momentum or nesterov");
}

suite prendre_inertie(const char *mot, ligne_commande *lc) {
  if (std::strcmp(mot, "auto") == 0) {
    lc->descente.inertie.reset();
    return suite::lire;
  }
  double beta = 0.0;
  if (!lire_fini(mot, &beta) || !(beta >= 0.0) || !(beta < 1.0)) {
    return refuser("momentum", mot,
                   "a finite decimal number of at least 0 and below 1, or "
                   "\"auto\"");
  }
  lc->descente.inertie = beta;
  return suite::lire;
}

suite prendre_gradient(const char *mot, ligne_commande *lc) {
  if (std::strcmp(mot, "exact") == 0) {
    lc->descente.gradient_exact = true;
    return suite::lire;
  }
  if (std::strcmp(mot, "sums") == 0) {
    lc->descente.gradient_exact = false;
    return suite::lire;
  }
  return refuser("gradient", mot, "sums or exact");
}

suite prendre_critere(const char *mot, ligne_commande *lc) {
  if (std::strcmp(mot, "step") == 0) {
    lc->descente.critere = critere_arret::pas;
  } else if (std::strcmp(mot, "gradient") == 0) {
    lc->descente.critere = critere_arret::gradient;
  } else {
    return refuser("stop", mot, "step or gradient");
  }
  lc->critere_donne = true;
  return suite::lire;
}

suite prendre_max_passes(const char *mot, ligne_commande *lc) {
  return prendre_entier("number of passes", mot, 1, LLONG_MAX,
                        &lc->descente.max_passes);
}

suite prendre_runs(const char *mot, ligne_commande *lc) {
  return prendre_entier("number of runs", mot, 1, INT_MAX, &lc->runs);
}

// The file is read once the whole command line is, before any run.
suite prendre_graines(const char *mot, ligne_commande *lc) {
  if (*mot == '\0') {
    return refuser("seeds file", mot, "the name of a file");
  }
  lc->fichier_graines = mot;
  return suite::lire;
}

suite prendre_attente(const char *mot, ligne_commande *lc) {
  if (!lire_secondes(mot, &lc->attente)) {
    return refuser("waiting time", mot,
                   "a decimal number of seconds, 0 or more");
  }
  return suite::lire;
}

// An option that only says yes to something: --json, --no-files, --verbose,
// --progress.
template <bool ligne_commande::*choix>
suite choisir(const char * /*argument*/, ligne_commande *lc) {
  lc->*choix = true;
  return suite::lire;
}

suite choisir_standardiser(const char * /*argument*/, ligne_commande *lc) {
  lc->descente.reduire = true;
  return suite::lire;
}

void imprimer_aide();

suite finir_par_aide(const char * /*argument*/, ligne_commande * /*lc*/) {
  imprimer_aide();
  return suite::finir;
}

suite finir_par_version(const char * /*argument*/, ligne_commande * /*lc*/) {
  std::printf("regression %s\n", kVersion);
  return suite::finir;
}

// One option: all that getopt, the help and the reading know of it. Adding
// an option is adding its row, with the function that takes it and the
// field of ligne_commande that it sets; the manual page, the README's table
// and the completion list it too, and the tests hold each of them to the
// help (tests/documents_test.cpp, tests/package_test.cpp).
struct option_ligne {
  const char *nom;  // the long name, after "--"
  // The short form's letter, or '\0' where the long name alone gives the
  // option. Never ':' or '?', which getopt returns for a word it refuses.
  char lettre;
  // The argument's name in the help (--seed=N), or nullptr where the
  // option takes none.
  const char *argument;
  // The help's description, its lines separated by '\n'; "{}" stands for
  // `chiffre`, so that a limit is written once, where it is defined.
  const char *aide;
  long long chiffre;
  // Takes the option, with its argument (nullptr where it takes none).
  suite (*prendre)(const char *argument, ligne_commande *lc);
};

// In the order of the help, which is also that in which an ambiguous
// prefix lists the options it may stand for.
constexpr option_ligne kOptions[] = {
    {"seed", 's', "N",
     "seed the generator with N (0 to {}) instead\n"
     "of the clock second; 0 and 1 give the same run\n"
     "(the C library takes 0 for 1)",
     UINT_MAX, prendre_graine},
    {"output-dir", 'o', "DIR",
     "write the files into DIR, which must exist,\n"
     "instead of the parent of the working directory",
     0, prendre_repertoire},
    {"jobs", 'j', "N",
     "draw and write on N threads (1 to {}) instead of\n"
     "one a processor; the results are the same for every N",
     kMaxTaches, prendre_taches},
    {"learning-rate", '\0', "R",
     "descend with the learning rate R (above 0) instead of\n"
     "0.0015, or with auto at 1 over the largest eigenvalue\n"
     "of each fit's matrix, which never diverges",
     0, prendre_taux},
    {"tolerance", '\0', "T",
     "stop a descent once a step is no longer than T (0 or\n"
     "more; 0 needs --max-passes) instead of 1e-5",
     0, prendre_tolerance},
    {"max-passes", '\0', "K",
     "stop a descent after K passes at most (1 or more)\n"
     "instead of {}",
     kPassesPlafond, prendre_max_passes},
    {"method", '\0', "M",
     "descend by M: fixed (the fixed step, the default),\n"
     "momentum (Polyak's heavy ball) or nesterov\n"
     "(Nesterov's accelerated gradient); these two take the\n"
     "rate and the momentum at auto and stop on the gradient",
     0, prendre_methode},
    {"momentum", '\0', "B",
     "give the momentum the weight B (0 or more, below 1)\n"
     "instead of auto, the best for each fit's matrix",
     0, prendre_inertie},
    {"standardize", '\0', nullptr,
     "descend on abscissas centred on each fit's mean and\n"
     "scaled to unit spread, its line mapped back at the end",
     0, choisir_standardiser},
    {"gradient", '\0', "G",
     "form the gradient from the four sums in double (sums,\n"
     "the default of the fixed step) or from each fit's\n"
     "exact sums, with the iterates in double-double (exact)",
     0, prendre_gradient},
    {"stop", '\0', "S",
     "stop a descent once a step is no longer than the\n"
     "tolerance (step, the fixed step's default) or once the\n"
     "gradient is no longer than the tolerance times the\n"
     "first (gradient; the tolerance is then each fit's own)",
     0, prendre_critere},
    {"json", '\0', nullptr,
     "print the results as one JSON object, every figure at\n"
     "full precision, instead of the report",
     0, choisir<&ligne_commande::json>},
    {"no-files", '\0', nullptr,
     "write none of the ten files and touch no directory\n"
     "for them (--curve's file is still written)",
     0, choisir<&ligne_commande::sans_fichiers>},
    {"groups", '\0', nullptr,
     "also write groupes.vec, the group (0, 1 or 2) that the\n"
     "shuffle put each point in, in cloud order",
     0, choisir<&ligne_commande::groupes>},
    {"curve", '\0', "FILE",
     "write each fit's slope, intercept and squared errors\n"
     "at passes 0 to 1000, then 100 a decade, and at the\n"
     "last, to FILE as CSV with a header line",
     0, prendre_courbe},
    {"runs", '\0', "K",
     "make K runs (1 to {}) of the seeds N, N+1,\n"
     "..., printing each as a line of JSON, in seed\n"
     "order; write no file",
     INT_MAX, prendre_runs},
    {"seeds", '\0', "FILE",
     "make one run of each seed in FILE (one a line,\n"
     "0 to {}), as --runs does, in seed order",
     UINT_MAX, prendre_graines},
    {"summary", '\0', nullptr,
     "with --runs or --seeds, print one JSON summary of\n"
     "the runs' figures instead of their lines",
     0, choisir<&ligne_commande::resume>},
    {"summarize", '\0', nullptr,
     "print the summary of the runs' lines in the FILEs\n"
     "(standard input without one, or for -), as --summary\n"
     "prints it; nothing is run",
     0, choisir<&ligne_commande::resumer_lignes>},
    {"wait", '\0', "SECONDS",
     "give up after SECONDS (a decimal number, 0 or more)\n"
     "when another run or a plot holds the directory,\n"
     "instead of waiting as long as it takes",
     0, prendre_attente},
    {"verbose", 'v', nullptr,
     "say the seed, the point count and the files' directory\n"
     "on standard error before the report",
     0, choisir<&ligne_commande::verbeux>},
    {"progress", '\0', nullptr,
     "where standard error is no terminal, write the progress\n"
     "as a plain line on it every ten seconds, for a log",
     0, choisir<&ligne_commande::journal>},
    {"help", 'h', nullptr, "display this help and exit", 0, finir_par_aide},
    {"version", '\0', nullptr, "output version information and exit", 0,
     finir_par_version},
};

// What getopt returns for the option of row `i`: its letter, or a value
// past the letters for an option that has none.
int cle(std::size_t i) {
  return kOptions[i].lettre != '\0' ? kOptions[i].lettre
                                    : UCHAR_MAX + 1 + static_cast<int>(i);
}

// The row of the option that getopt returned as `c`; nullptr for none.
const option_ligne *option_de(int c) {
  for (std::size_t i = 0; i < std::size(kOptions); i++) {
    if (cle(i) == c) return &kOptions[i];
  }
  return nullptr;
}

// The table as getopt_long reads it: the long options, and the short ones'
// letters after "-:", which make getopt hand back the other words in place
// (as options of code 1) and tell a missing argument (':') from the rest.
struct options_getopt {
  std::vector<option> longues;
  std::string courtes = "-:";
};

const options_getopt &pour_getopt() {
  static const options_getopt table = [] {
    options_getopt t;
    for (std::size_t i = 0; i < std::size(kOptions); i++) {
      const option_ligne &o = kOptions[i];
      const int argument =
          o.argument != nullptr ? required_argument : no_argument;
      t.longues.push_back({o.nom, argument, nullptr, cle(i)});
      if (o.lettre != '\0') {
        t.courtes += o.lettre;
        if (o.argument != nullptr) t.courtes += ':';
      }
    }
    t.longues.push_back({nullptr, 0, nullptr, 0});
    return t;
  }();
  return table;
}

// The column where the help's descriptions start; their following lines
// stand two further in.
constexpr std::size_t kColonneAide = 24;

// The help's lines for one option: "  -s, --seed=N", then the description
// in its column.
void imprimer_option(const option_ligne &o) {
  std::string ligne = o.lettre != '\0' ? std::string("  -") + o.lettre + ", "
                                       : std::string(6, ' ');
  ligne += std::string("--") + o.nom;
  if (o.argument != nullptr) ligne += std::string("=") + o.argument;
  ligne.resize(std::max(ligne.size() + 1, kColonneAide), ' ');
  for (const char *c = o.aide; *c != '\0'; c++) {
    if (*c == '\n') {
      ligne += '\n' + std::string(kColonneAide + 2, ' ');
    } else if (c[0] == '{' && c[1] == '}') {
      ligne += std::to_string(o.chiffre);
      c++;
    } else {
      ligne += *c;
    }
  }
  std::puts(ligne.c_str());
}

// The paragraph on the files, their names from the set's table: the
// cloud's, then the first and the last of the fits'.
void imprimer_fichiers() {
  static_assert(kNombreFichiers == 10, "the paragraph says ten files");
  std::fputs(
      "The ten files go into the parent directory of the working directory, "
      "or into\nDIR: ",
      stdout);
  const char *premiere_droite = nullptr;
  const char *derniere_droite = nullptr;
  const char *separateur = "";
  for (const fichier_du_jeu &f : kJeuFichiers) {
    if (f.ajustement) {
      premiere_droite = premiere_droite != nullptr ? premiere_droite : f.nom;
      derniere_droite = f.nom;
    } else {
      std::printf("%s%s", separateur, f.nom);
      separateur = " and ";
    }
  }
  std::printf(
      " hold the cloud, %s\nto %s the slope (A) and intercept (B) fitted on "
      "the whole\ncloud and on each pair of groups. Each is replaced on "
      "every run.\nWith --groups, %s holds each point's group too; a run "
      "without --groups\nremoves an earlier %s with the rest of the set.\n",
      premiere_droite, derniere_droite, kFichierGroupes, kFichierGroupes);
}

void imprimer_aide() {
  std::fputs(
      "Usage: regression [OPTION]... [COUNT]\n"
      "  or:  regression --summarize [FILE]...\n"
      "Fit a straight line y = a*x + b by gradient descent to a cloud of "
      "points,\n"
      "shuffle the cloud into three equal groups, and set the fit of each "
      "pair of\n"
      "groups against the group left out. Prints a 19-line report and "
      "writes ten\n"
      ".vec files.\n"
      "\n",
      stdout);
  for (const option_ligne &o : kOptions) {
    imprimer_option(o);
  }
  std::printf(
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
      "\n",
      kMaxCountWord);
  imprimer_fichiers();
  std::fputs(
      "\n"
      "Exit status:\n"
      "  0  the run completed\n"
      "  1  memory ran out, the files' directory cannot take them or stayed "
      "locked\n"
      "     past --wait, or a file or the report could not be written\n"
      "  2  a usage error or a count out of range; nothing was written\n"
      "  3  the run completed but a fit diverged\n",
      stdout);
}

// getopt's own messages would print the words raw: the program prints
// them instead (opterr is 0), in getopt's words, but with the word quoted
// so that the message stays one line.

// An option whose argument is missing, which is always in the last word,
// `mot`.
void signaler_argument_manquant(const char *mot) {
  if (mot[0] == '-' && mot[1] == '-') {
    signaler("option '--%s' requires an argument", option_de(optopt)->nom);
  } else {
    signaler("option requires an argument -- '%c'", optopt);
  }
}

// The message for a word that getopt refused, `c` being what it returned:
// ':' for a missing argument, '?' for the rest, with optopt saying which
// option it was (0 for an unknown or ambiguous long option). `mot` is the
// word just read.
void signaler_option(int c, const char *mot) {
  if (c == ':') {
    signaler_argument_manquant(mot);
    return;
  }
  if (optopt == 0) {
    signaler_option_longue(mot, pour_getopt().longues.data());
    return;
  }
  // A short option that does not exist, or a long one that takes no
  // argument given one.
  const option_ligne *o = option_de(optopt);
  if (o != nullptr && o->argument == nullptr) {
    signaler("option '--%s' doesn't allow an argument", o->nom);
  } else {
    signaler("invalid option -- %s",
             citer(std::string(1, static_cast<char>(optopt))).c_str());
  }
}

bool tiret_chiffre(const char *mot) {
  return mot[0] == '-' && mot[1] >= '0' && mot[1] <= '9';
}

// argv as getopt reads it, ending in nullptr, with "regression" in place
// of the program's path: every message of the program names it so,
// whatever path started it.
std::vector<char *> mots_a_lire(int argc, char **argv) {
  static char nom[] = "regression";
  std::vector<char *> mots(argv, argv + argc);
  if (mots.empty()) {
    mots.push_back(nom);
  }
  mots[0] = nom;
  mots.push_back(nullptr);
  return mots;
}

// Takes every option of argv into *lc, and hands the other words to
// *positionnels, in order. Returns the status to end with where an option
// ends the reading; nothing when it should go on.
std::optional<int> lire_options(int argc, char **argv,
                                std::vector<const char *> *positionnels,
                                ligne_commande *lc) {
  const options_getopt &table = pour_getopt();
  std::vector<char *> mots = mots_a_lire(argc, argv);
  const int nb_mots = static_cast<int>(mots.size()) - 1;
  // The command line is read once per process, from its first word.
  optind = 1;
  opterr = 0;
  for (;;) {
    // A word such as "-5" is a count, which getopt would take for a cluster
    // of options. Between two calls getopt is never inside a word that
    // starts so, since it would have stopped at the digit.
    if (optind < nb_mots && tiret_chiffre(mots[optind])) {
      positionnels->push_back(mots[optind]);
      optind++;
      continue;
    }
    const int c = getopt_long(nb_mots, mots.data(), table.courtes.c_str(),
                              table.longues.data(), nullptr);
    if (c == -1) {
      break;
    }
    if (c == 1) {
      positionnels->push_back(optarg);
      continue;
    }
    const option_ligne *o = option_de(c);
    if (o == nullptr) {  // ':' or '?': the word just read cannot be taken
      signaler_option(c, mots[static_cast<std::size_t>(optind - 1)]);
      essayer_aide();
      return kUsageError;
    }
    if (o->prendre != choisir<&ligne_commande::resumer_lignes> &&
        lc->option_donnee.empty()) {
      lc->option_donnee = std::string("--") + o->nom;
    }
    switch (o->prendre(optarg, lc)) {
      case suite::lire:
        break;
      case suite::finir:
        return 0;
      case suite::refuser:
        essayer_aide();
        return kUsageError;
    }
  }
  // After "--" the words that remain are all positional.
  for (; optind < nb_mots; optind++) {
    positionnels->push_back(mots[static_cast<std::size_t>(optind)]);
  }
  return std::nullopt;
}

// An option given that asks for files, which a study never writes; nullptr
// where none is. An option that makes a run write more files
// belongs here too.
const char *fichiers_demandes(const ligne_commande &lc) {
  if (lc.repertoire_donne) {
    return "--output-dir";
  }
  if (lc.groupes) {
    return "--groups";
  }
  if (lc.courbe) {
    return "--curve";
  }
  return nullptr;
}

// The defaults that hang on other settings. The heavy ball and Nesterov's
// method take the rate and the momentum best for each fit, and stop on the
// gradient, so that a descent ends at the line rather than at a short
// step; the gradient's stop takes each fit's own tolerance
// (tolerance_automatique) unless --tolerance gives one.
void completer_reglages(ligne_commande *lc) {
  reglages_descente &r = lc->descente;
  if (r.methode != methode_descente::fixe) {
    if (!lc->taux_donne) r.automatique = true;
    if (!lc->critere_donne) r.critere = critere_arret::gradient;
  }
  r.tolerance_auto =
      r.critere == critere_arret::gradient && !lc->tolerance_donnee;
}

// What only the whole command line tells: whether the descent's settings
// go together, and whether the directory of --output-dir can take the
// files, which a run with --no-files never looks at. A mistyped directory
// costs nothing but the message. False after saying why not.
bool verifier_reglages(const ligne_commande &lc) {
  // A descent in double may settle into a cycle of a few estimates whose
  // steps are never exactly 0: a tolerance of 0 asks for a limit of its own
  // rather than the run of kPassesPlafond passes per fit that would follow.
  if (lc.descente.tolerance == 0.0 && !lc.descente.tolerance_auto &&
      !lc.descente.max_passes) {
    dire(
        "a tolerance of 0 needs --max-passes: the steps of a "
        "descent may never fall to exactly 0");
    return false;
  }
  // The lines say how their runs were made: no option can change that.
  if (lc.resumer_lignes && !lc.option_donnee.empty()) {
    signaler(
        "--summarize reads the runs' settings from their lines: %s does "
        "not go with it",
        lc.option_donnee.c_str());
    return false;
  }
  if (lc.fichier_graines && (lc.runs || lc.graine)) {
    signaler("--seeds gives the runs' seeds: %s does not go with it",
             lc.runs ? "--runs" : "--seed");
    return false;
  }
  if (lc.resume && !lc.runs && !lc.fichier_graines) {
    dire("--summary needs --runs or --seeds");
    return false;
  }
  if (const char *option = fichiers_demandes(lc);
      (lc.runs || lc.fichier_graines) && option != nullptr) {
    signaler(
        "a study (--runs) writes no files: %s does not "
        "go with it",
        option);
    return false;
  }
  if (lc.groupes && lc.sans_fichiers) {
    dire("--groups writes a file, and --no-files writes none");
    return false;
  }
  return !lc.repertoire_donne || lc.sans_fichiers ||
         verifier_repertoire(lc.repertoire, exigence_repertoire::existe);
}

// The count word, the first of the words that are not options, into *lc;
// the words after it are ignored, each with a warning. Returns the status
// to end with where the word is out of range.
std::optional<int> lire_mot_nombre(
    const std::vector<const char *> &positionnels, ligne_commande *lc) {
  if (positionnels.empty()) {
    return std::nullopt;
  }
  const char *mot = positionnels.front();
  bool entier = false;
  if (!lire_nombre_points(mot, &lc->nb_points, &entier)) {
    signaler(
        "invalid point count %s: expected a whole "
        "number from 0 to %d",
        citer(mot).c_str(), kMaxCountWord);
    return kUsageError;
  }
  lc->nombre_donne = true;
  lc->mot_nombre = mot;
  if (!entier) {
    signaler("warning: read the point count %s as %d", citer(mot).c_str(),
             lc->nb_points);
  }
  for (std::size_t i = 1; i < positionnels.size(); i++) {
    signaler("warning: ignoring %s", citer(positionnels[i]).c_str());
  }
  return std::nullopt;
}

}  // namespace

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
  std::vector<const char *> positionnels;
  if (const auto status = lire_options(argc, argv, &positionnels, lc)) {
    return status;
  }
  completer_reglages(lc);
  if (!verifier_reglages(*lc)) {
    essayer_aide();
    return kUsageError;
  }
  // A study prints its runs' documents and writes no file: --no-files is
  // implied, and --json, or --no-files, given with it changes nothing.
  if (lc->runs || lc->fichier_graines || lc->resumer_lignes) {
    lc->sans_fichiers = true;
  }
  // The words that are not options are the files of the lines.
  if (lc->resumer_lignes) {
    lc->fichiers_lignes.assign(positionnels.begin(), positionnels.end());
    return std::nullopt;
  }
  return lire_mot_nombre(positionnels, lc);
}

}  // namespace regression
