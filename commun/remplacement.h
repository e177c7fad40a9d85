// Replacing files so that no reader, and no interruption, ever finds half of
// one or a mixture of two runs: the new content is written under a hidden
// name beside each file, and the names change only once every new file is
// complete, all in one step. Runs that write a set of files into one
// directory take turns, so that the set comes from one run.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace regression {

// One file being replaced.
//
// ouvrir() resolves symbolic links at the name (the links stay; the file
// they lead to gets the new content) and opens a stream on a new hidden file
// beside that file (named after it, see modele_cache), with the permission
// bits of the file it replaces, or those fopen would give a new one. A name
// that holds something other than a regular file (a device, a FIFO) is
// written in place instead. While the hidden file exists, a signal that
// ends the process removes it first (see tour_d_ecriture).
//
// fermer() closes the stream. poser() then puts the new file at the name
// and keeps the earlier one, where the file system can exchange two names,
// under the hidden name; confirmer() removes it, and abandonner() puts it
// back at the name, so that the files of a set change their names all or
// none. remplacer() is poser() and confirmer() at once. When a step fails,
// or when the object goes away before the end, the hidden file is removed
// and the name holds what it held before. Each call that fails leaves errno
// telling why.
//
// Instead of ouvrir(), preparer_retrait() readies the removal of what
// stands at the name with the set: poser() moves it under a hidden name,
// confirmer() removes it for good and abandonner() puts it back.
class fichier_remplacant {
 public:
  fichier_remplacant() = default;
  fichier_remplacant(fichier_remplacant &&autre) noexcept;
  fichier_remplacant &operator=(fichier_remplacant &&) = delete;
  fichier_remplacant(const fichier_remplacant &) = delete;
  fichier_remplacant &operator=(const fichier_remplacant &) = delete;
  ~fichier_remplacant();  // as abandonner()

  bool ouvrir(const char *filename);
  // The file or the symbolic link at `filename` (the link itself, never
  // what it leads to) is to go: makes its hidden name now, an empty file,
  // so that poser() needs nothing more than a rename. A name found empty by
  // then is left so.
  bool preparer_retrait(const char *filename);
  std::FILE *flux() const { return flux_; }
  bool fermer();
  // Call these three with the signals held (the tour does), so that no
  // handler runs between them: the hidden name may hold the earlier file.
  bool poser();
  void confirmer();
  bool remplacer();
  // Gives the replacement up: closes the stream, puts the earlier file back
  // at the name after poser(), and removes the hidden file, leaving errno as
  // it found it.
  void abandonner();

 private:
  std::FILE *flux_ = nullptr;
  std::string cible_;      // the file the name leads to
  int place_ = -1;         // the hidden file's entry for the signal handler
  bool remplace_ = false;  // a file stood at the name when it was opened
  bool pose_ = false;      // poser() has put the new file at the name
  bool echange_ = false;   // ... and the earlier one under the hidden name
  bool retrait_ = false;   // the name is to be emptied, not given a file
};

// Whether the name leads, through any symbolic links, to a FIFO or a
// device, which is written in place rather than replaced.
bool ecrit_en_place(const char *filename);

// From now on a write past the file-size limit (ulimit -f) fails with EFBIG,
// for the report as for the files, instead of ending the process with
// SIGXFSZ; the same signal sent by another process still ends it. Nothing
// where SIGXFSZ is ignored already.
void limite_de_taille_en_erreur();

// Says on standard error that the file named `affiche` could not be
// written, and why: "regression: cannot write ../points_X.vec: No space
// left on device", the name quoted for a one-line message, past any
// progress line (see progression::dire).
void signaler_perte(const std::string &affiche, int erreur);

// The same for a file that the run could not remove: "regression: cannot
// remove ../groupes.vec: Operation not permitted".
void signaler_retrait_impossible(const std::string &affiche, int erreur);

// Held while a run writes its set of files into a directory.
//
// It takes an exclusive lock (flock) on the directory, waiting for any other
// run that holds it, so that runs exporting to one place at the same time
// write their sets one after the other; readers take the same lock shared.
// A wait of more than a second is said on standard error; with `attente`,
// a lock still held after that many seconds is given up with one line, and
// the constructor throws attente_depassee, nothing touched (see
// prendre_verrou).
// While it is held, every signal whose default action ends the process and
// that the run was not started to ignore first removes the hidden files of
// the set, then goes on to the handler that was there before the program's
// (a sanitizer's, a preloaded library's), or, where there was none, ends
// the process as it would have. A file-size limit
// (SIGXFSZ raised by the process's own write) does not end the run: the
// write fails with EFBIG and that file is lost like any other.
//
// The files of the set are written and closed one after the other and handed
// over with joindre(); valider() then, if every one of them was written,
// puts them all at their names with the signals held, so that the names
// change together. If any was lost, or a name cannot take its file, no name
// changes: the hidden files go, and every name keeps what it held before
// the run, as it does until valider(). Going away without valider() (an
// exception, a signal) removes the hidden files and leaves every name as it
// was.
class tour_d_ecriture {
 public:
  explicit tour_d_ecriture(const std::string &repertoire,
                           std::optional<double> attente = std::nullopt);
  tour_d_ecriture(const tour_d_ecriture &) = delete;
  tour_d_ecriture &operator=(const tour_d_ecriture &) = delete;
  ~tour_d_ecriture();

  // A file of the set, written and closed, or lost (`ecrit` false: its
  // hidden file is already gone). `affiche` is the name as messages show
  // it.
  void joindre(fichier_remplacant fichier, const std::string &affiche,
               bool ecrit);

  // What stands at `filename` (a file, or a symbolic link itself) leaves
  // the directory with the set, first, before any name takes its new file,
  // and stays where the set changes no name; nothing where the name holds
  // nothing, or something else (a directory, a FIFO, a device). Where its
  // removal cannot be readied, says so and counts it lost, so that no name
  // changes. `filename` is the name as messages show it.
  void retirer(const std::string &filename);

  // Whether every file handed over so far was written.
  bool complet() const;

  // Puts every file at its name, if all were written; otherwise, or where a
  // name refuses its file (with a message on standard error), changes none.
  // Returns the names (as messages show them) of the files that were lost,
  // in the order they were handed over: none when the names changed.
  std::vector<std::string> valider();

 private:
  struct membre {
    fichier_remplacant fichier;
    std::string affiche;
    bool ecrit;
    bool retrait = false;  // removed with the set rather than written
  };
  std::vector<membre> membres_;
  int descripteur_ = -1;
};

// For a program that replaces a file without a tour (the plot, which takes
// no exclusive lock): while it lives, a signal that ends the process
// removes the hidden files first and goes on to the handler in place before
// it, as under a tour.
class gardien_des_caches {
 public:
  gardien_des_caches();
  ~gardien_des_caches();
  gardien_des_caches(const gardien_des_caches &) = delete;
  gardien_des_caches &operator=(const gardien_des_caches &) = delete;
};

// The directory's lock was still held by another process when the run's
// limit on waiting for it ran out; the message is said already.
struct attente_depassee : std::exception {};

// Writes the file at `filename` through `ecrire`, which is handed the open
// stream and returns whether every byte reached it (leaving errno telling
// why not, or 0 for EIO); memory running out in `ecrire` (std::bad_alloc)
// loses the file too. The file is written under a hidden name beside the
// name (see fichier_remplacant), unless the name holds a device or a FIFO,
// which is written in place. Without `tour` the hidden file is renamed over
// the name at once; with it the file joins the tour's set, and the name
// changes only when the tour validates the set. Returns true when the file
// was written. On failure it says so on standard error, naming the path and
// the system's error, and the name keeps what it held, as does every name
// of the tour's set.
bool remplacer_par(const char *filename, tour_d_ecriture *tour,
                   const std::function<bool(std::FILE *)> &ecrire);

// The end of remplacer_par, for a file opened and written apart (on
// another thread, while the run goes on): `ouvert` says whether
// sortie.ouvrir() succeeded and `ecrit` whether every byte then reached the
// file, `erreur` being the errno of the failure (0 for EIO). Closes the file
// and hands it to the tour (or renames it at once), or says that it is lost,
// as remplacer_par does. A file that could not even be begun (no memory for
// its content) is lost with an empty `sortie` and `ouvert` false. Call it
// on the run's own thread.
bool achever(const char *filename, fichier_remplacant sortie, bool ouvert,
             bool ecrit, int erreur, tour_d_ecriture *tour);

}  // namespace regression
