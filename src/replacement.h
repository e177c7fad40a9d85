// Replacing a file so that no reader, and no interruption, ever finds half of
// it: the new content is written under a hidden name beside the file and
// renamed over it once complete. Runs that write a set of files into one
// directory take turns, so that the set comes from one run.
#pragma once

#include <cstdio>
#include <string>

// One file being replaced.
//
// ouvrir() resolves symbolic links at the name (the links stay; the file
// they lead to gets the new content) and opens a stream on a new hidden file
// ".NAME.XXXXXX" beside that file, with the permission bits of the file it
// replaces, or those fopen would give a new one. A name that holds something
// other than a regular file (a device, a FIFO) is written in place instead.
//
// valider() closes the stream and renames the new file over the name. When
// anything fails, or when the object goes away unvalidated, the hidden file
// is removed and so is the regular file at the name: a failed replacement
// leaves the name absent, so that an earlier content never passes for the
// new one. Each call that fails leaves errno telling why.
class fichier_remplacant {
 public:
  fichier_remplacant() = default;
  fichier_remplacant(const fichier_remplacant &) = delete;
  fichier_remplacant &operator=(const fichier_remplacant &) = delete;
  ~fichier_remplacant();

  bool ouvrir(const char *filename);
  std::FILE *flux() const { return flux_; }
  bool valider();
  // Gives the replacement up: closes the stream, removes the hidden file and
  // the regular file at the name, and leaves errno as it found it.
  void abandonner();

 private:
  std::FILE *flux_ = nullptr;
  std::string cible_;       // the file the name leads to
  std::string temporaire_;  // empty when writing in place
};

// Held while a run writes its files into a directory. It takes an exclusive
// lock (flock) on the directory, waiting for any other run that holds it, so
// that runs exporting to one place at the same time write their sets one
// after the other; readers take the same lock shared. While it is held,
// SIGINT, SIGTERM and SIGHUP first remove the hidden file being written,
// then end the process as the signal would have.
class tour_d_ecriture {
 public:
  explicit tour_d_ecriture(const std::string &repertoire);
  tour_d_ecriture(const tour_d_ecriture &) = delete;
  tour_d_ecriture &operator=(const tour_d_ecriture &) = delete;
  ~tour_d_ecriture();

 private:
  int descripteur_ = -1;
};
