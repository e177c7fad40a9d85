// The plot's command line, read as GNU tools read theirs: options before or
// after the directory, a long option shortened to any prefix of it, "--"
// ending the options; --help and --version answer as soon as they come.
#pragma once

#include <optional>
#include <string>

#include "format_image.h"

namespace regression {

struct options_trace {
  std::string sortie;  // -o: the picture's name, as typed
  bool sortie_donnee = false;
  std::string document;  // -d: the run's JSON document, as typed
  bool document_donne = false;
  std::string etude;  // --study: a study's JSON Lines, as typed
  bool etude_donnee = false;
  // --wait: how long to wait for the directory's lock before giving up;
  // nothing for as long as it takes.
  std::optional<double> attente;
  bool attente_donnee = false;
  std::string repertoire = ".";  // DIR
  std::string courbe;            // --curve: a run's curve (regression --curve)
  // The picture's kind, from the suffix of its name (PNG by default).
  format_image format = format_image::png;
  // --size: the picture's width and height (see format_image.h for their
  // unit); 0 for the picture's own default.
  unsigned largeur = 0, hauteur = 0;
  // --residuals: each point's and each line's distance from the whole
  // cloud's exact line, instead of the cloud itself.
  bool residus = false;
  bool courbe_donnee = false;
};

// The options in argv. Answers --help and --version on standard output
// and refuses a usage error on standard error, both by ending the plot
// (arret), with status 0 and 2.
options_trace lire_les_options(int argc, char **argv);

// A picture's size, "WxH" or "W×H": two whole numbers, read as every
// number of the options is, each from kTailleMin to kTailleMax. False for
// any other word.
constexpr unsigned kTailleMin = 200, kTailleMax = 8000;
bool lire_la_taille(const std::string &mot, unsigned *largeur,
                    unsigned *hauteur);

}  // namespace regression
