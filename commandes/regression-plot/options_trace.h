// The plot's command line, read as GNU tools read theirs: options before or
// after the directory, a long option shortened to any prefix of it, "--"
// ending the options; --help and --version answer as soon as they come.
#pragma once

#include <optional>
#include <string>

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
};

// The options in argv. Answers --help and --version on standard output
// and refuses a usage error on standard error, both by ending the plot
// (arret), with status 0 and 2.
options_trace lire_les_options(int argc, char **argv);

}  // namespace regression
