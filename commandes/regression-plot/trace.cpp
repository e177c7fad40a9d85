#include "trace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "arret.h"
#include "citation.h"
#include "donnees_gnuplot.h"
#include "fichier_vec.h"
#include "gnuplot.h"
#include "image.h"
#include "installation.h"
#include "lecture_document.h"
#include "lecture_etude.h"
#include "lecture_jeu.h"
#include "limites.h"
#include "options_trace.h"
#include "remplacement.h"
#include "repertoire.h"
#include "statut.h"
#include "verrou.h"

namespace regression {

namespace {

// DIR as messages name it, for the lock's messages.
std::string repertoire_affiche;

void dire_l_attente(const char *quoi, const std::string &tenu) {
  dire(std::string(quoi) + " the lock on " + citer(repertoire_affiche) + ", " +
       tenu);
}

// Whether the picture's name asks for SVG: it ends in .svg, in any case.
bool en_svg(const std::string &nom) {
  if (nom.size() < 4) {
    return false;
  }
  std::string fin = nom.substr(nom.size() - 4);
  for (char &c : fin) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return fin == ".svg";
}

// The run in the working directory, under its lock, shared, which a run
// that writes its files there holds alone: the set, and the lines drawn.
// A directory that can be searched but not read cannot be locked, and no
// run writes there. The lock goes once everything is read.
std::string lire_le_run(const options_trace &o, const std::string &document,
                        bool svg, const std::string &programme) {
  repertoire_affiche = o.repertoire;
  const descripteur verrou(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (verrou.get() >= 0 && !prendre_verrou(verrou.get(), LOCK_SH, o.repertoire,
                                           o.attente, dire_l_attente)) {
    throw arret{kResourceFailure};  // gave up, and said so
  }
  const jeu_lu jeu = lire_le_jeu(o.repertoire);
  const droites lignes =
      o.document_donne ? lire_le_document(document, document, o.repertoire,
                                          jeu.points, jeu.coefficients)
                       : droites_des_fichiers(jeu.coefficients);
  return programme_du_run(jeu, lignes, o.document_donne, svg, programme);
}

int tracer_ou_echouer(int argc, char **argv) {
  verifier_les_limites();
  const options_trace o = lire_les_options(argc, argv);
  const std::string programme =
      programme_gnuplot(o.etude_donnee ? "etude.gp" : "nuage.gp");
  const std::string gnuplot = chercher_gnuplot();
  if (gnuplot.empty()) {
    echouer("gnuplot is not installed (Debian: apt-get install gnuplot-nox)");
  }

  // Names typed on the command line are named from where they were typed;
  // DIR then becomes the working directory.
  const std::string ici = repertoire_courant();
  std::string sortie = depuis(ici, o.sortie);
  const std::string document = depuis(ici, o.document);
  const std::string dedans = entrer_dans(ici, o.repertoire);
  if (!o.sortie_donnee) {
    sortie = depuis(dedans, o.etude_donnee ? "study.png" : "regression.png");
  }
  const bool svg = en_svg(sortie);

  const std::string texte =
      o.etude_donnee
          ? programme_de_l_etude(lire_l_etude(o.etude, o.etude), svg, programme)
          : lire_le_run(o, document, svg, programme);

  image picture(sortie);
  const issue_gnuplot issue =
      executer_gnuplot(gnuplot, texte, picture.sortie());
  if (issue.erreur_au_depart != 0) {
    echouer("gnuplot could not draw " + citer(sortie) + ": " +
            std::strerror(issue.erreur_au_depart));
  }
  // A picture that has reached the file-size limit was cut there: gnuplot
  // died of SIGXFSZ or, where the signal was ignored before the plot
  // started, its writes failed unseen and it ended well.
  const auto limite = limite_de_taille_des_fichiers();
  const std::uint64_t taille = picture.taille();
  if (limite && taille >= *limite) {
    echouer("cannot write " + citer(sortie) + ": File too large");
  }
  if (issue.statut != 0) {
    // gnuplot's own error closes what it says, after the line it stopped
    // at.
    echouer("gnuplot could not draw " + citer(sortie) + ": " +
            (issue.derniere.empty()
                 ? "exit status " + std::to_string(issue.statut)
                 : echapper(issue.derniere)));
  }
  if (taille == 0) {
    echouer("gnuplot drew nothing for " + citer(sortie));
  }
  picture.installer();
  ecrire_sur_la_sortie(echapper(sortie));
  return kSuccess;
}

}  // namespace

int tracer(int argc, char **argv) {
  nommer_programme("regression-plot");
  // A signal kills gnuplot, if it runs, once the picture in progress is
  // removed.
  arreter_gnuplot_aux_signaux();
  const gardien_des_caches gardien;
  try {
    return tracer_ou_echouer(argc, argv);
  } catch (const arret &a) {
    return a.statut;
  } catch (const std::bad_alloc &) {
    dire("too little memory to draw the picture (ulimit -v)");
    return kResourceFailure;
  }
}

}  // namespace regression
