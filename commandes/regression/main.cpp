// regression: fits a line by gradient descent to a cloud of points, shuffles
// the cloud into three groups, and sets the fit of each pair of groups
// against the fit of the group left out. Prints a 19-line report (or the
// same results as JSON) and writes the cloud and four fits as ".vec" files
// into the parent directory of the working directory, or the directory that
// --output-dir names.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "citation.h"
#include "courbe.h"
#include "equation.h"
#include "etude.h"
#include "experience.h"
#include "exportation.h"
#include "fichier_graines.h"
#include "json.h"
#include "ligne_commande.h"
#include "messages.h"
#include "parallele.h"
#include "progression.h"
#include "remplacement.h"
#include "reperes.h"
#include "resume_lignes.h"
#include "sortie.h"
#include "statut.h"
#include "tirage.h"

namespace regression {

namespace {

// One report line of a fit: its coefficients, then its squared error over
// its own points. The whole cloud's error is printed as the double; a
// group's is held in single precision, as the report compares them.
void imprimer_ligne(const char *libelle, const ajustement_t &fit,
                    bool simple_precision) {
  std::printf("%s%f; %f       ", libelle, fit.droite.x, fit.droite.y);
  std::printf("Erreur quadratique: %f\n",
              simple_precision
                  ? static_cast<double>(static_cast<float>(fit.erreur))
                  : fit.erreur);
}

// The 19 lines of the report.
void imprimer_rapport(const experience_t &run) {
  std::puts("----- Calcul des gradients -----");
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    imprimer_ligne(kAjustements[f].libelle, run.ajustements[f],
                   !kAjustements[f].nuage_entier);
    // A blank line after the pairs, and after the groups.
    if (f == kPaire12 || f == kG2) {
      std::putchar('\n');
    }
  }

  // Each group left out against the pair fitted without it.
  std::puts(
      "----- Calcul des différence gradients en fonction des groupes -----");
  for (const comparaison_t &c : run.comparaisons) {
    std::printf("Différence gradient %s ET groupe %s: %f; %f \n", c.groupe,
                c.paire, c.difference.x, c.difference.y);
  }
  std::putchar('\n');
  std::puts("----- Calcul des différence des erreurs quadratique -----");
  for (const comparaison_t &c : run.comparaisons) {
    std::printf("Différence erreurs quadratique %s ET groupe %s: %f \n",
                c.groupe, c.paire, static_cast<double>(c.difference_erreur));
  }
}

// A diverged descent leaves its figures in the report and the files, which
// show what it did; standard error says which fits they are, and which have
// no determined line at all. Off the default settings, one line more names
// the fits whose descent stopped short of the least-squares line, with the
// largest relative excess of squared error among them.
void avertir(const experience_t &run, const reglages_descente &reglages) {
  for (const ajustement_t &fit : run.ajustements) {
    if (a_diverge(fit)) {
      signaler(
          "warning: the fit of %s diverged "
          "(slope %f, intercept %f)",
          fit.nom, fit.droite.x, fit.droite.y);
    }
  }
  for (const ajustement_t &fit : run.ajustements) {
    if (fit.arret == arret_descente::limite) {
      signaler(
          "warning: the descent of %s stopped at its limit of %lld passes "
          "(slope %f, intercept %f)",
          fit.nom, fit.passes, fit.droite.x, fit.droite.y);
    }
  }
  for (const ajustement_t &fit : run.ajustements) {
    if (!fit.exacte) {
      signaler(
          "warning: the points of %s hold fewer than two "
          "distinct abscissas; its line is not determined",
          fit.nom);
    }
  }
  if (!reglages_changes(reglages)) {
    return;
  }
  std::string noms;
  double pire = 0.0;
  for (const ajustement_t &fit : run.ajustements) {
    if (arrete_loin(fit)) {
      noms += noms.empty() ? fit.nom : std::string(", ") + fit.nom;
      pire = std::max(pire, *fit.ecart->exces_relatif);
    }
  }
  if (!noms.empty()) {
    signaler(
        "warning: the descents of %s stopped short of the least-squares "
        "line (a relative excess of squared error of up to %.3g)",
        noms.c_str(), pire);
  }
}

// With --curve, the descents' curves at `chemin`, written under a hidden
// name and put at the name once complete, so that the name holds the
// earlier file or the whole of the new one. Says why on standard error
// where it cannot be written.
bool ecrire_courbe(const std::string &chemin, const experience_t &run) {
  const std::string texte = texte_courbe(run);
  // A signal that ends the run meanwhile removes the hidden file first.
  const gardien_des_caches gardien;
  return remplacer_par(chemin.c_str(), nullptr, [&texte](std::FILE *flux) {
    return std::fwrite(texte.data(), 1, texte.size(), flux) == texte.size();
  });
}

// With --verbose, what it takes to run this run again, and where its files
// land, named in full.
void decrire_execution(unsigned graine, const ligne_commande &lc,
                       int nb_points) {
  // A run without files says so as a study does.
  const std::string fichiers =
      lc.sans_fichiers ? "no files"
                       : "files in " + citer(chemin_complet(lc.repertoire));
  signaler("seed %u, %s %d points, %s", graine,
           lc.nombre_donne ? "generated" : "the default cloud of", nb_points,
           fichiers.c_str());
}

// The run and its outputs: the report, or the JSON document after the
// export; the warnings; the files. Returns the exit status; a write of the
// document that fails leaves its cause in *erreur_ecriture.
int executer(const ligne_commande &lc, unsigned graine, int nb_points,
             int *erreur_ecriture) {
  // The draws come from the generator, lock-free and on every processor,
  // where it gives this process's rand() sequence; otherwise from rand().
  source_tirages source;
  if (rand_est_reproduit(graine)) {
    source.flux = generateur_rand(graine);
    source.taches = lc.taches ? *lc.taches : processeurs_disponibles();
  }
  // The export takes the directory's turn before any work, so that a run
  // that gives up waiting for it (--wait) has done and printed nothing.
  // Where the draws are on several threads, a large cloud's coordinates
  // are written while the shuffle and the fits run.
  std::optional<exportation> sortie;
  // Without files, the handlers that the export would put in place are put
  // for the progress line alone, which a signal that ends the run erases.
  std::optional<gardien_des_caches> gardien;
  if (lc.sans_fichiers) {
    gardien.emplace();
  } else {
    sortie.emplace(lc.repertoire, source.taches,
                   source.flux.divisible() && source.taches > 1, lc.attente);
  }
  // A long run says on a terminal how far it has got, up to the report; a
  // run of fewer points than the threads' threshold is over in
  // milliseconds, long before the line would show.
  const bool long_run = nb_points >= kSeuilParallele;
  progression suivi(long_run);
  const experience_t run =
      calculer_experience(lc.nombre_donne, nb_points, source, lc.descente,
                          suivi, sortie ? &*sortie : nullptr, lc.groupes);
  suivi.terminer();
  gardien.reset();

  if (!lc.json) {
    imprimer_rapport(run);
  }
  avertir(run, lc.descente);
  std::optional<bilan_exportation> fichiers;
  if (sortie) {
    // (On a terminal the report is written line by line, so it shows
    // before the export's progress line.)
    progression suivi_export(long_run);
    fichiers = sortie->terminer(run, suivi_export);
    // The set is in place: the directory's turn and its handlers go, so
    // that the curve's file is written under handlers of its own.
    sortie.reset();
  }
  int status = statut_du_run(run, fichiers ? &*fichiers : nullptr);
  if (lc.courbe && !ecrire_courbe(*lc.courbe, run)) {
    status = kResourceFailure;
  }
  if (lc.json) {
    const std::optional<std::string> mot =
        lc.nombre_donne ? std::optional(lc.mot_nombre) : std::nullopt;
    // The document is longer than the stream's buffer: a write can fail
    // here already, and the cause is kept for the message.
    if (std::fputs(
            document_json(run, {graine, mot, fichiers ? &*fichiers : nullptr,
                                status, lc.descente})
                .c_str(),
            stdout) == EOF) {
      *erreur_ecriture = errno;
    }
  }
  return status;
}

// --summarize: the summary of the lines, then the one close of standard
// output.
int resumer_lignes(const ligne_commande &lc) {
  int status;
  int erreur_ecriture = 0;
  try {
    status = resumer_les_lignes(lc.fichiers_lignes, &erreur_ecriture);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    std::perror("Can't allocate memory");
    return kResourceFailure;
  }
  if (!fermer_sortie("the results", erreur_ecriture)) {
    return kResourceFailure;
  }
  return status;
}

// The threads' stacks and the C library's arenas under a memory limit; and
// a study's runs take the memory its earlier runs gave back, where a single
// run gives back what it no longer needs, so that its peak stays that of
// its largest step.
void preparer_la_memoire(const ligne_commande &lc) {
  reduire_piles_des_fils();
  une_arene_sous_limite();
  if (lc.runs || lc.fichier_graines) {
    garder_la_memoire_sans_limite();
  }
}

}  // namespace

int principal(int argc, char **argv) {
  nommer_programme("regression");
  ligne_commande lc;
  if (const auto status = lire_ligne_commande(argc, argv, &lc)) {
    return *status == 0 && !fermer_sortie("to standard output")
               ? kResourceFailure
               : *status;
  }
  if (lc.journal) {
    progression::journal();
  }

  // A file-size limit makes a write fail, which the run reports, rather
  // than end the run without a word.
  limite_de_taille_en_erreur();
  preparer_la_memoire(lc);

  // No run: the summary of runs already made, from their lines.
  if (lc.resumer_lignes) {
    return resumer_lignes(lc);
  }
  // The seeds of --seeds, outside input read before any run.
  std::vector<unsigned> graines;
  if (lc.fichier_graines) {
    std::optional<std::vector<unsigned>> lues =
        lire_fichier_graines(*lc.fichier_graines);
    if (!lues) return kResourceFailure;
    graines = std::move(*lues);
  }

  // Seed: the clock second, unless one is given, decides every draw.
  const unsigned graine =
      lc.graine ? *lc.graine : static_cast<unsigned>(std::time(nullptr));
  std::srand(graine);

  // Point count, lowered to a multiple of the group count.
  int nb_points = lc.nb_points;
  while (nb_points % kNombreGroupes != 0) {
    nb_points--;
  }
  const bool etude = lc.runs || lc.fichier_graines;
  if (lc.verbeux && !etude) {
    decrire_execution(graine, lc, nb_points);
  }
  // A directory that cannot take the files is refused before any work.
  if (!lc.sans_fichiers &&
      !verifier_repertoire(lc.repertoire, exigence_repertoire::accessible)) {
    return kResourceFailure;
  }
  // So is one that the JSON document, which names it in full, could not
  // name: it has been removed, and could not take the files either.
  if (lc.json && !lc.sans_fichiers && !chemin_absolu(lc.repertoire)) {
    signaler("cannot name %s in full: %s", citer(lc.repertoire).c_str(),
             std::strerror(errno));
    return kResourceFailure;
  }

  int status;
  int erreur_ecriture = 0;
  try {
    status = etude ? etudier(lc, graine, graines, nb_points, &erreur_ecriture)
                   : executer(lc, graine, nb_points, &erreur_ecriture);
  } catch (const std::bad_alloc &) {
    // What has been printed of the report is still flushed at exit.
    errno = ENOMEM;
    std::perror("Can't allocate memory");
    return kResourceFailure;
  } catch (const attente_depassee &) {
    return kResourceFailure;  // said, and nothing done
  }
  if (!fermer_sortie(lc.json || etude ? "the results" : "the report",
                     erreur_ecriture)) {
    return kResourceFailure;
  }
  return status;
}

}  // namespace regression

int main(int argc, char **argv) { return regression::principal(argc, argv); }
