/*
 * Turns the command line into an options_trace, or ends the plot with a message. lire_les_options
 * first lets getopt_long go through the words, keeping the values and whether they were given;
 * only then does verifier convert them and check them against each other, so that --document may
 * come after the --curve that needs it. Refusals leave through refuser_l_usage or
 * renvoyer_a_l_aide, which throw; --help and --version throw too, with the success status, once
 * their text is written.
 */
#include "options_trace.h"

#include <getopt.h>

#include <vector>

#include "arret.h"
#include "citation.h"
#include "nombres.h"
#include "statut.h"

namespace regression {

namespace {

// The text ends without a newline because ecrire_sur_la_sortie adds one.
constexpr const char kAide[] =
    "Usage: regression-plot [OPTION]... [DIR]\n"
    "  or:  regression-plot [OPTION]... --study=FILE\n"
    "  or:  regression-plot [OPTION]... --curve=FILE --document=FILE\n"
    "Draw the last run of regression from the ten .vec files in DIR "
    "(default: the\n"
    "current directory): the cloud as grey points, the whole-cloud line in "
    "black\n"
    "and the lines of pairs 0-1, 0-2 and 1-2 in vermilion, blue and sky "
    "blue, each\n"
    "with its own mark and labelled with its slope and intercept. A diverged "
    "line\n"
    "keeps its label but is not drawn, nor is a line that its points do not\n"
    "determine (fewer than two abscissas): its label says so.\n"
    "Where the run wrote groupes.vec, each point is drawn in its group's "
    "colour.\n"
    "A cloud of more than 100000 points is drawn from every k-th point, k "
    "the\n"
    "smallest step that leaves at most 100000; the title says which.\n"
    "\n"
    "      --curve=FILE   draw the descents of a run from FILE, the curve "
    "that\n"
    "                       regression wrote with its option of that name, "
    "and its\n"
    "                       document (needs --document): each fit's excess "
    "squared\n"
    "                       error and each pair's held-out error against "
    "the pass,\n"
    "                       and the whole cloud's path over the contours of "
    "its\n"
    "                       squared error\n"
    "  -d, --document=FILE  also draw the groups' lines from FILE, the run's\n"
    "                         output of regression --json, and, for a "
    "descent\n"
    "                         that diverged or stopped at its pass limit, "
    "the\n"
    "                         exact least-squares line instead, dashed\n"
    "  -o, --output=FILE  write the picture to FILE instead of "
    "DIR/regression.png\n"
    "                       (study.png for a study, curve.png for a curve), "
    "of the\n"
    "                       kind its suffix names, in any case: .png, .pdf "
    "or .svg;\n"
    "                       a name without one gives PNG, any other suffix "
    "is\n"
    "                       refused\n"

    "      --residuals    draw each point's distance from the whole cloud's "
    "exact\n"
    "                       line against x, and each line's distance from "
    "it, on\n"
    "                       a scale of its own below (needs --document)\n"
    "      --size=WxH     draw the picture W wide and H high (x or \u00d7 "
    "between, each\n"
    "                       200 to 8000): pixels for PNG and SVG, points "
    "for PDF;\n"
    "                       1000x700 by default, 1000x1000 for a study,\n"
    "                       1200x1000 for a curve\n"
    "      --study=FILE   draw the histograms of a study (the JSON Lines of\n"
    "                       regression --runs): each comparison's slope and\n"
    "                       squared-error differences over the runs\n"
    "      --wait=SECONDS give up after SECONDS (a decimal number, 0 or more) "
    "when\n"
    "                       a run holds DIR, instead of waiting as long as it "
    "takes\n"
    "  -h, --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "\n"
    "Options may come before or after DIR, and a long option may be shortened "
    "to\n"
    "any prefix of it; '--' ends the options. Prints the picture's path. A "
    "failed\n"
    "plot leaves an earlier picture as it was.\n"
    "Exit status: 0 if all is well, 1 if a file is missing or malformed, the\n"
    "document is not the run's, a study mixes runs of different counts,\n"
    "settings or versions, the picture cannot be written, gnuplot fails or "
    "DIR\n"
    "stayed locked past --wait, 2 for a usage error. Needs gnuplot.";

// The long options' own values, apart from the short options' letters, so
// that getopt's answer names the option at fault.
enum : int { kVersion = 1000, kAttente, kEtude, kTaille, kResidus, kCourbe };

// The null flag pointers make getopt_long return the last column. The row of nulls ends the table
// both for getopt_long and for the loop of nom_long, so a new option goes above it.
const option kLongues[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"output", required_argument, nullptr, 'o'},
    {"wait", required_argument, nullptr, kAttente},
    {"document", required_argument, nullptr, 'd'},
    {"study", required_argument, nullptr, kEtude},
    {"size", required_argument, nullptr, kTaille},
    {"residuals", no_argument, nullptr, kResidus},
    {"curve", required_argument, nullptr, kCourbe},
    {nullptr, 0, nullptr, 0},
};

// The long option whose value getopt gives as `val`.
const char *nom_long(int val) {
  for (const option *o = kLongues; o->name != nullptr; o++) {
    if (o->val == val) {
      return o->name;
    }
  }
  return "";
}

// The word getopt has just read, or "" past the last.
std::string mot_lu(int argc, char **argv) {
  // getopt_long leaves optind on the next word to read, so the word at fault is the one before it;
  // the bounds keep the index inside argv.
  return optind >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
}

// A usage error that getopt found, in its own words, with the word it
// names quoted as names are.
[[noreturn]] void refuser_comme_getopt(int reponse, int argc, char **argv) {
  const std::string mot = mot_lu(argc, argv);
  const bool longue = mot.rfind("--", 0) == 0;
  if (reponse == ':') {
    // An option with both forms gives the same letter either way, so the word typed decides how it
    // is named: --output without a value sets optopt to 'o' but is reported as '--output', while
    // -o is reported as 'o'.
    if (longue || optopt >= kVersion) {
      refuser_l_usage(std::string("option '--") + nom_long(optopt) +
                      "' requires an argument");
    }
    // A letter of the plot's own options, as getopt names it.
    refuser_l_usage("option requires an argument -- '" +
                    std::string(1, static_cast<char>(optopt)) + "'");
  }
  if (optopt == 0) {
    // Unknown, or a prefix of several long options.
    signaler_option_longue(mot.c_str(), kLongues);
    renvoyer_a_l_aide();
  }
  // These are the table's options that take no value. Another such option has to be added here, or
  // giving it a value with = would lead to the last message, where its number is cut to a char.
  if (optopt == 'h' || optopt == kVersion || optopt == kResidus) {
    // Only a long option can be given a value it does not take.
    refuser_l_usage(std::string("option '--") + nom_long(optopt) +
                    "' doesn't allow an argument");
  }
  refuser_l_usage("invalid option -- " +
                  citer(std::string(1, static_cast<char>(optopt))));
}

// The picture's kind, from its name, and its size.
void verifier_l_image(const std::optional<std::string> &taille,
                      options_trace *o) {
  // Without --output the format keeps the value options_trace starts with, and no suffix is looked
  // at.
  if (o->sortie_donnee) {
    const auto format = format_du_nom(o->sortie);
    if (!format) {
      refuser_l_usage("cannot draw a picture named " + citer(o->sortie) +
                      ": its suffix " + citer(suffixe_du_nom(o->sortie)) +
                      " is none of .png, .pdf and .svg");
    }
    o->format = *format;
  }
  // An absent --size leaves both dimensions as they were; an empty one, --size=, still holds a
  // value and is refused.
  if (taille && !lire_la_taille(*taille, &o->largeur, &o->hauteur)) {
    refuser_l_usage("invalid picture size " + citer(*taille) +
                    ": expected WxH, two whole numbers from " +
                    std::to_string(kTailleMin) + " to " +
                    std::to_string(kTailleMax));
  }
}

// --curve draws a run's curve, with its document and nothing else.
void verifier_la_courbe(const std::vector<std::string> &noms,
                        const options_trace *o) {
  if (!o->courbe_donnee) {
    return;
  }
  if (o->courbe.empty()) {
    refuser_l_usage("the curve's name is empty");
  }
  if (o->etude_donnee) {
    refuser_l_usage("--curve draws a run's curve, not a study: no --study");
  }
  if (o->residus) {
    refuser_l_usage("--curve draws a run's curve: no --residuals");
  }
  if (!noms.empty()) {
    refuser_l_usage("--curve reads no directory, not " + citer(noms[0]));
  }
  // verifier has already refused an empty document name, so past this test the curve has a
  // document with a name.
  if (!o->document_donne) {
    refuser_l_usage(
        "--curve needs the run's document (--document), which holds the "
        "whole cloud's exact line");
  }
}

// What getopt lets through and the plot refuses: a second directory, an
// empty name, a waiting time that is not a number of seconds.
void verifier(const std::vector<std::string> &noms, const std::string &attente,
              const std::optional<std::string> &taille, options_trace *o) {
  // Checked first, so that below noms holds one name at most and noms[0] is the only directory
  // there can be.
  if (noms.size() > 1) {
    refuser_l_usage("one directory at most, not " + citer(noms[1]) +
                    " as well");
  }
  if (o->sortie_donnee && o->sortie.empty()) {
    refuser_l_usage("the picture's name is empty");
  }
  if (!noms.empty() && noms[0].empty()) {
    refuser_l_usage("the directory's name is empty");
  }
  // The flag, not an empty word, says whether --wait was given, so --wait= still reaches
  // lire_secondes.
  if (o->attente_donnee && !lire_secondes(attente, &o->attente)) {
    refuser_l_usage("invalid waiting time " + citer(attente) +
                    ": expected a decimal number of seconds, 0 or more");
  }
  verifier_l_image(taille, o);
  if (o->document_donne && o->document.empty()) {
    refuser_l_usage("the document's name is empty");
  }
  verifier_la_courbe(noms, o);
  // --curve together with --study has already been refused by verifier_la_courbe, so only the
  // options of a plain run are left to rule out here.
  if (o->etude_donnee) {
    if (o->etude.empty()) {
      refuser_l_usage("the study's name is empty");
    }
    if (o->document_donne) {
      refuser_l_usage("--study draws a study, not a run: no --document");
    }
    if (o->residus) {
      refuser_l_usage("--study draws a study, not a run: no --residuals");
    }
    if (!noms.empty()) {
      refuser_l_usage("--study reads no directory, not " + citer(noms[0]));
    }
  }
  // Comes after the study's tests, so that --study with --residuals is told the two do not go
  // together, not that it needs a document, which --study would refuse in turn.
  if (o->residus && !o->document_donne) {
    refuser_l_usage(
        "--residuals needs the run's document (--document), which holds "
        "the whole cloud's exact line");
  }
  if (!noms.empty()) {
    o->repertoire = noms[0];
  }
}

// The number from `debut` to `fin` in `mot`, a whole number from
// kTailleMin to kTailleMax, read as every number of the options is.
bool dimension(const std::string &mot, std::size_t debut, std::size_t fin,
               unsigned *v) {
  unsigned long long n = 0;
  // An empty side is refused before substr is called: x700 gives 0 to 0 for the width, and 1000x
  // gives 5 to 5 for the height. *v is written on success alone.
  if (fin <= debut ||
      !lire_entier(std::string_view(mot).substr(debut, fin - debut), kTailleMin,
                   kTailleMax, &n)) {
    return false;
  }
  *v = static_cast<unsigned>(n);
  return true;
}

}  // namespace

bool lire_la_taille(const std::string &mot, unsigned *largeur,
                    unsigned *hauteur) {
  // The multiplication sign in UTF-8, or the letter x.
  static const std::string kFois = "\u00d7";
  std::size_t fois = mot.find(kFois);
  // The sign takes two bytes and the letter one: after a width of 1000 the height starts at 6 with
  // the sign, at 5 with x. Where the sign is absent this sum wraps round, and is then replaced or
  // left unused.
  std::size_t apres = fois + kFois.size();
  if (fois == std::string::npos) {
    fois = mot.find('x');
    apres = fois + 1;
  }
  if (fois == std::string::npos) {
    return false;
  }
  // Both sides are read into locals first, so 1000x50, whose height is below the help's minimum of
  // 200, changes neither *largeur nor *hauteur.
  unsigned l = 0, h = 0;
  if (!dimension(mot, 0, fois, &l) || !dimension(mot, apres, mot.size(), &h)) {
    return false;
  }
  *largeur = l;
  *hauteur = h;
  return true;
}

options_trace lire_les_options(int argc, char **argv) {
  options_trace o;
  std::string attente;
  std::optional<std::string> taille;
  // getopt's own messages are turned off, since refuser_comme_getopt sees to them with the word at
  // fault quoted.
  opterr = 0;
  for (;;) {
    // The leading colon makes a missing value come back as ':' instead of '?', which
    // refuser_comme_getopt needs to tell the two apart. A repeated option overwrites its value, so
    // the last one counts.
    const int reponse = getopt_long(argc, argv, ":ho:d:", kLongues, nullptr);
    if (reponse == -1) {
      break;
    }
    switch (reponse) {
      case 'h':
        // Help and version take effect as soon as they are read: an error getopt finds in an
        // earlier word comes first, but later words and the checks of verifier are not reached.
        ecrire_sur_la_sortie(kAide);
        throw arret{kSuccess};
      case kVersion:
        ecrire_sur_la_sortie("regression-plot " REGRESSION_VERSION);
        throw arret{kSuccess};
      case 'o':
        o.sortie = optarg;
        o.sortie_donnee = true;
        break;
      case 'd':
        o.document = optarg;
        o.document_donne = true;
        break;
      case kAttente:
        attente = optarg;
        o.attente_donnee = true;
        break;
      case kEtude:
        o.etude = optarg;
        o.etude_donnee = true;
        break;
      case kTaille:
        taille = optarg;
        break;
      case kResidus:
        o.residus = true;
        break;
      case kCourbe:
        o.courbe = optarg;
        o.courbe_donnee = true;
        break;
      default:
        // Does not return, so no break is needed: '?' and ':' both end here in an exception.
        refuser_comme_getopt(reponse, argc, argv);
    }
  }
  // getopt_long moves the words that are not options behind the others, so what is left from
  // optind on is the directory names, even one typed before the options.
  std::vector<std::string> noms(argv + optind, argv + argc);
  verifier(noms, attente, taille, &o);
  return o;
}

}  // namespace regression
