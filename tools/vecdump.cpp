// vecdump [--count] FILE...: prints the components of one or more ".vec"
// files side by side, one row per index, one tab-separated column per file,
// each value in the shortest form that reads back to the identical double.
// With --count it checks the files and prints only their common length.
//
// A file written on a host of the other byte order is read correctly: its
// flag byte says in which order its count and components were stored. Every
// file is checked before anything is printed, so a malformed one yields a
// message and no partial table. The files are outside input: each is read
// through vecfile.h, which looks at the header before it reads, and every
// name and word a message shows goes through citer, so that a message stays
// one line whatever the name holds.
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "citation.h"
#include "vecfile.h"

namespace {

struct fichier_vec {
  const char *chemin;
  contenu_vec contenu;
};

// Shortest round-trip form; non-finite values as inf, -inf, nan and -nan,
// the way printf shows them in the report.
void ajouter_valeur(double v, std::string *ligne) {
  if (std::isnan(v)) {
    *ligne += std::signbit(v) ? "-nan" : "nan";
  } else if (std::isinf(v)) {
    *ligne += v < 0 ? "-inf" : "inf";
  } else {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    ligne->append(buf, result.ptr);
  }
}

// Standard output, checked as it goes and once more at the end: the last
// bytes sit in stdio's buffer until the flush, so a full disk may show only
// there. The first failure stops the writing and is the one reported.
class sortie {
 public:
  void ecrire(std::string_view texte) {
    if (erreur_ != 0) return;
    if (std::fwrite(texte.data(), 1, texte.size(), stdout) != texte.size()) {
      erreur_ = errno != 0 ? errno : EIO;
    }
  }
  // 0, or 1 after saying on standard error that `quoi` could not be
  // written.
  int fermer(const char *quoi) {
    if (erreur_ == 0 && std::fflush(stdout) != 0) {
      erreur_ = errno != 0 ? errno : EIO;
    }
    if (erreur_ == 0 && std::ferror(stdout) != 0) erreur_ = EIO;
    if (erreur_ == 0) return 0;
    std::fprintf(stderr, "vecdump: cannot write %s: %s\n", quoi,
                 std::strerror(erreur_));
    return 1;
  }

 private:
  int erreur_ = 0;
};

// The help on standard output for status 0, or 1 when it cannot be written;
// for a usage error, the hint on standard error. Returns the status, for
// main to end with.
int usage(int status) {
  if (status != 0) {
    std::fputs("Try 'vecdump --help' for more information.\n", stderr);
    return status;
  }
  sortie out;
  out.ecrire(
      "Usage: vecdump [OPTION]... FILE...\n"
      "Print the components of the .vec files side by side: one row per "
      "index, one\n"
      "tab-separated column per file, each value in the shortest form that "
      "reads\n"
      "back to the same double (inf, -inf, nan, -nan for the others). Files "
      "of\n"
      "either byte order are read; every file is checked before anything is "
      "printed.\n"
      "\n"
      "  -c, --count    check the files and print only their number of "
      "components\n"
      "  -h, --help     display this help and exit\n"
      "      --version  output version information and exit\n"
      "\n"
      "Exit status: 0 if all is well, 1 if a file is missing, not a regular "
      "file or\n"
      "malformed, the files differ in length or the output cannot be "
      "written, 2 for\n"
      "a usage error.\n");
  return out.fermer("the help");
}

// getopt's own messages would print the word raw, so they are silenced and
// said here in the same words, with the word quoted. No two long options
// share a prefix, so an abbreviation is never ambiguous.
void signaler_option(const char *mot, const option *longues) {
  if (optopt == 0) {
    std::fprintf(stderr, "vecdump: unrecognized option '%s'\n",
                 citer(mot).c_str());
    return;
  }
  if (std::strncmp(mot, "--", 2) == 0) {
    for (const option *o = longues; o->name != nullptr; o++) {
      if (o->val == optopt) {
        std::fprintf(stderr,
                     "vecdump: option '--%s' doesn't allow an argument\n",
                     o->name);
        return;
      }
    }
  }
  const char lettre = static_cast<char>(optopt);
  std::fprintf(stderr, "vecdump: invalid option -- '%s'\n",
               citer(std::string_view(&lettre, 1)).c_str());
}

// Reads and checks the files named by `chemins`, in order, into *fichiers,
// keeping their components when `garder` is true. Returns true, or false
// after saying on standard error what is wrong with the first file that is
// missing, malformed or of another length than the first.
bool lire_fichiers(const std::vector<const char *> &chemins, bool garder,
                   std::vector<fichier_vec> *fichiers) {
  for (const char *chemin : chemins) {
    fichier_vec fichier{chemin, {}};
    std::string erreur;
    const descripteur fd = ouvrir_vec(chemin, &erreur);
    if (fd.get() < 0 ||
        !lire_vec(fd.get(), garder, &fichier.contenu, &erreur)) {
      std::fprintf(stderr, "vecdump: %s: %s\n", citer(chemin).c_str(),
                   erreur.c_str());
      return false;
    }
    const fichier_vec &premier =
        fichiers->empty() ? fichier : fichiers->front();
    if (fichier.contenu.nb_composantes != premier.contenu.nb_composantes) {
      std::fprintf(
          stderr, "vecdump: %s: holds %s, but %s holds %u\n",
          citer(chemin).c_str(),
          quantite(fichier.contenu.nb_composantes, "component").c_str(),
          citer(premier.chemin).c_str(), premier.contenu.nb_composantes);
      return false;
    }
    fichiers->push_back(std::move(fichier));
  }
  return true;
}

// The table, one row per index and one column per file; 0, or 1 when it
// cannot be written.
int imprimer_table(const std::vector<fichier_vec> &fichiers) {
  sortie out;
  std::string ligne;
  const std::uint32_t n = fichiers.front().contenu.nb_composantes;
  for (std::size_t rang = 0; rang < n; rang++) {
    ligne.clear();
    for (std::size_t col = 0; col < fichiers.size(); col++) {
      if (col > 0) ligne += '\t';
      ajouter_valeur(fichiers[col].contenu.composantes[rang], &ligne);
    }
    ligne += '\n';
    out.ecrire(ligne);
  }
  return out.fermer("the table");
}

int vecdump(int argc, char **argv) {
  enum { kVersion = 256 };
  static const option longues[] = {
      {"count", no_argument, nullptr, 'c'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  bool compte_seul = false;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "ch", longues, nullptr)) != -1;) {
    switch (c) {
      case 'c':
        compte_seul = true;
        break;
      case 'h':
        return usage(0);
      case kVersion: {
        sortie out;
        out.ecrire("vecdump " REGRESSION_VERSION "\n");
        return out.fermer("the version");
      }
      default:
        signaler_option(argv[optind - 1], longues);
        return usage(2);
    }
  }
  if (optind == argc) {
    std::fputs("vecdump: no file given\n", stderr);
    return usage(2);
  }
  std::vector<fichier_vec> fichiers;
  if (!lire_fichiers({argv + optind, argv + argc}, !compte_seul, &fichiers)) {
    return 1;
  }
  if (!compte_seul) return imprimer_table(fichiers);
  sortie out;
  out.ecrire(std::to_string(fichiers.front().contenu.nb_composantes) + "\n");
  return out.fermer("the count");
}

}  // namespace

int main(int argc, char **argv) {
  // The components are read under a check of their own (lire_vec); what is
  // left to run out of memory is small, and still ends in one line.
  try {
    return vecdump(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fputs("vecdump: Cannot allocate memory\n", stderr);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vecdump: %s\n", e.what());
  }
  return 1;
}
