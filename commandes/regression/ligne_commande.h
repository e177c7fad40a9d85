// The command line of the experiment: options in the GNU manner, then at
// most one count word, read the way atoi reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "equation.h"

namespace regression {

// What the command line asks of a run.
struct ligne_commande {
  bool nombre_donne = false;       // a count word was given: generate the cloud
  int nb_points = 30;              // the count word as read, before lowering
  std::optional<unsigned> graine;  // --seed; otherwise the clock second
  std::string repertoire = "..";   // where the ten files go
  bool repertoire_donne = false;   // --output-dir
  bool verbeux = false;            // --verbose
  bool journal = false;            // --progress: a plain line for a log
  std::string mot_nombre;          // the count word, when one was given
  bool json = false;               // --json: a JSON document, not the report
  bool sans_fichiers = false;      // --no-files: no directory touched
  bool groupes = false;            // --groups: write each point's group too
  // --curve: where to write the descents' curves (descente.releve is set)
  std::optional<std::string> courbe;
  std::optional<int> taches;  // --jobs; otherwise every processor
  // --wait: how long to wait for the directory's lock before giving up, in
  // seconds; otherwise as long as it takes.
  std::optional<double> attente;
  // --learning-rate, --tolerance, --max-passes, --method, --momentum,
  // --standardize, --gradient, --stop: how every fit descends.
  reglages_descente descente;
  // Which of those were given, for the defaults of the methods that
  // accelerate (verifier_reglages).
  bool taux_donne = false;
  bool tolerance_donnee = false;
  bool critere_donne = false;
  // --runs: a study of this many runs, seeded from the seed on, which
  // writes no file (sans_fichiers is then set too).
  std::optional<int> runs;
  bool resume = false;  // --summary: the study's summary, not its lines
  // --seeds: a study of one run of each seed this file holds, one a line.
  std::optional<std::string> fichier_graines;
  // --summarize: the summary of a study's lines, read from these files
  // ("-" for standard input; none, standard input alone), and no run.
  bool resumer_lignes = false;
  std::vector<std::string> fichiers_lignes;
  // The first option given other than --summarize, which it refuses.
  std::string option_donnee;
};

// The most threads --jobs may ask for.
constexpr int kMaxTaches = 1024;

// The largest count word accepted: the generator lays point i at abscissa
// (10 * i) / 30 in int arithmetic, so the lowered count must keep
// 10 * (count - 1) within an int.
extern const int kMaxCountWord;

// Reads a count word the way atoi reads an in-range decimal integer:
// leading white space, an optional sign, then digits up to the first other
// character; a word without leading digits reads as 0. Unlike atoi it
// returns false when the value leaves 0 to kMaxCountWord instead of
// returning garbage, and sets *entier when the word was a number and
// nothing else.
bool lire_nombre_points(const char *mot, int *nb_points, bool *entier);

// Reads argv into *lc. Returns nothing when the run should go on, after
// printing on standard error a warning for each word it reads loosely (a
// count that is not wholly a number, words after the count). Otherwise
// returns the status the program ends with at once, having touched nothing:
// 0 once --help or --version has been printed, 2 after a usage error, which
// it has reported on standard error.
std::optional<int> lire_ligne_commande(int argc, char **argv,
                                       ligne_commande *lc);

}  // namespace regression
