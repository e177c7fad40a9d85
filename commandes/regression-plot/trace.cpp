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
#include "lecture_courbe.h"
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

// The run in the working directory, under its lock, shared, which a run
// that writes its files there holds alone: the set, and the lines drawn.
// A directory that can be searched but not read cannot be locked, and no
// run writes there. The lock goes once everything is read.
std::string lire_le_run(const options_trace &o, const std::string &document,
                        const page &p, const std::string &programme) {
  repertoire_affiche = o.repertoire;
  const descripteur verrou(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (verrou.get() >= 0 && !prendre_verrou(verrou.get(), LOCK_SH, o.repertoire,
                                           o.attente, dire_l_attente)) {
    throw arret{kResourceFailure};  // gave up, and said so
  }
  const jeu_lu jeu = lire_le_jeu(o.repertoire);
  lignes_du_document lu{droites_des_fichiers(jeu.coefficients), std::nullopt};
  if (o.document_donne) {
    lu = lire_le_document(document, document, o.repertoire, jeu.points,
                          jeu.coefficients);
  } else if (jeu.points == 0 || jeu.xmin == jeu.xmax) {
    // Without the document, the files tell a line that is not determined
    // only where the whole cloud holds fewer than two abscissas, and every
    // pair of groups with it.
    for (std::size_t k = 0; k < 4; k++) {
      lu.lignes[k] = droite{trace_droite::indeterminee, 0, 0};
    }
  }
  if (o.residus && !lu.exacte) {
    echouer(
        "no residuals to draw: the whole cloud's points determine no "
        "line");
  }
  return programme_du_run(jeu, lu.lignes, o.document_donne, p,
                          o.residus ? lu.exacte : std::nullopt, programme);
}

int tracer_ou_echouer(int argc, char **argv) {
  verifier_les_limites();
  const options_trace o = lire_les_options(argc, argv);
  const std::string programme =
      programme_gnuplot(o.etude_donnee    ? "etude.gp"
                        : o.courbe_donnee ? "courbe.gp"
                                          : "nuage.gp");
  const std::string gnuplot = chercher_gnuplot();
  if (gnuplot.empty()) {
    echouer("gnuplot is not installed (Debian: apt-get install gnuplot-nox)");
  }

  // Names typed on the command line are named from where they were typed;
  // DIR then becomes the working directory.
  const std::string ici = repertoire_courant();
  std::string sortie = depuis(ici, o.sortie);
  const std::string document = depuis(ici, o.document);
  const std::string courbe = depuis(ici, o.courbe);
  const std::string dedans = entrer_dans(ici, o.repertoire);
  if (!o.sortie_donnee) {
    sortie = depuis(dedans, o.etude_donnee    ? "study.png"
                            : o.courbe_donnee ? "curve.png"
                                              : "regression.png");
  }
  const page p{o.format, o.largeur, o.hauteur};

  std::string texte;
  if (o.etude_donnee) {
    texte = programme_de_l_etude(lire_l_etude(o.etude, o.etude), p, programme);
  } else if (o.courbe_donnee) {
    const courbe_lue lue = lire_la_courbe(courbe, o.courbe);
    texte = programme_de_la_courbe(
        lue, lire_la_quadratique(document, o.document, lue, o.courbe), p,
        programme);
  } else {
    texte = lire_le_run(o, document, p, programme);
  }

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
