// vecdump [--count | --csv] FILE...: prints the components of one or more
// ".vec" files side by side, one row per index, one tab-separated column per
// file, each value in the shortest form that reads back to the identical
// double. With --count it checks the files and prints only their common
// length; with --csv it prints them as CSV under a header of their names,
// streaming the files a block at a time rather than holding them.
//
// A file written on a host of the other byte order is read correctly: its
// flag byte says in which order its count and components were stored. Every
// file is checked before anything is printed, so a malformed one yields a
// message and no partial table. The files are outside input: each is read
// through fichier_vec.h, which looks at the header before it reads, and every
// name and word a message shows goes through citer, so that a message stays
// one line whatever the name holds.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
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
#include "fichier_vec.h"
#include "messages.h"
#include "sortie.h"
#include "statut.h"
#include "version.h"

namespace regression {

namespace {

struct fichier_vec {
  const char *chemin;
  contenu_vec contenu;
  descripteur fd;  // kept open for a reading in blocks only
};

// What is done with a file's components once it is checked.
enum class lecture {
  compter,   // nothing: only its length is printed
  garder,    // kept in memory, for the table
  diffuser,  // left in the file, to be read again a block at a time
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
  bool en_erreur() const { return erreur_ != 0; }
  void ecrire(std::string_view texte) {
    if (erreur_ != 0) return;
    if (std::fwrite(texte.data(), 1, texte.size(), stdout) != texte.size()) {
      erreur_ = errno != 0 ? errno : EIO;
    }
  }
  // 0, or 1 after saying on standard error that `quoi` could not be
  // written (see fermer_sortie).
  int fermer(const char *quoi) const {
    return fermer_sortie(quoi, erreur_) ? kSuccess : kResourceFailure;
  }

 private:
  int erreur_ = 0;
};

// The help on standard output for status 0, or 1 when it cannot be written;
// for a usage error, the hint on standard error. Returns the status, for
// main to end with.
int usage(int status) {
  if (status != kSuccess) {
    suggerer_aide();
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
      "      --csv      print CSV instead (RFC 4180, lines ended by CRLF): "
      "a header\n"
      "                 of the names less .vec, then the rows, "
      "comma-separated\n"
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
// said here in the same words, with the word quoted.
void signaler_option(const char *mot, const option *longues) {
  if (optopt == 0) {
    signaler_option_longue(mot, longues);
    return;
  }
  if (std::strncmp(mot, "--", 2) == 0) {
    for (const option *o = longues; o->name != nullptr; o++) {
      if (o->val == optopt) {
        signaler("option '--%s' doesn't allow an argument", o->name);
        return;
      }
    }
  }
  const char lettre = static_cast<char>(optopt);
  signaler("invalid option -- %s", citer(std::string_view(&lettre, 1)).c_str());
}

// Reads and checks the files named by `chemins`, in order, into *fichiers,
// doing with their components what `quoi` says. Returns true, or false
// after saying on standard error what is wrong with the first file that is
// missing, malformed or of another length than the first.
bool lire_fichiers(const std::vector<const char *> &chemins, lecture quoi,
                   std::vector<fichier_vec> *fichiers) {
  for (const char *chemin : chemins) {
    fichier_vec fichier{chemin, {}, {}};
    std::string erreur;
    descripteur fd = ouvrir_vec(chemin, &erreur);
    if (fd.get() < 0 || !lire_vec(fd.get(), quoi == lecture::garder,
                                  &fichier.contenu, &erreur)) {
      signaler("%s: %s", citer(chemin).c_str(), erreur.c_str());
      return false;
    }
    const fichier_vec &premier =
        fichiers->empty() ? fichier : fichiers->front();
    if (fichier.contenu.nb_composantes != premier.contenu.nb_composantes) {
      signaler("%s: holds %s, but %s holds %u", citer(chemin).c_str(),
               quantite(fichier.contenu.nb_composantes, "component").c_str(),
               citer(premier.chemin).c_str(), premier.contenu.nb_composantes);
      return false;
    }
    if (quoi == lecture::diffuser) fichier.fd = std::move(fd);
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

// One field of the CSV header: the name as it was given, less a final
// ".vec", in double quotes where it holds a comma, a double quote, a CR or
// a LF (its quotes doubled), or nothing at all, since a row of one empty
// field would read as an empty line. Any other byte is the name's own and
// stays as it is, so that a reader gets the name back exactly.
void ajouter_nom(std::string_view chemin, std::string *ligne) {
  if (chemin.ends_with(".vec")) chemin.remove_suffix(4);
  if (!chemin.empty() &&
      chemin.find_first_of(",\"\r\n") == std::string_view::npos) {
    *ligne += chemin;
    return;
  }
  *ligne += '"';
  for (const char c : chemin) {
    if (c == '"') *ligne += '"';
    *ligne += c;
  }
  *ligne += '"';
}

// Each file is read again from its start, this time a block at a time: the
// check that lire_fichiers made read it through without keeping it, so that
// nothing is printed before every file has been seen whole, and the memory
// a table of files of 1.7 GB each takes is their blocks'. Each file's block
// is its share of 1 MiB of components, and at least 64 of them.
constexpr std::size_t kBudgetBloc = std::size_t{1} << 17;  // components
constexpr std::size_t kBlocMinimal = 64;
static_assert(kBudgetBloc * sizeof(double) == std::size_t{1} << 20);

// Says on standard error what went wrong reading `fichier` again and
// returns false.
bool echec_relecture(const fichier_vec &fichier, const std::string &erreur) {
  signaler("%s: %s", citer(fichier.chemin).c_str(), erreur.c_str());
  return false;
}

// A checked file read again, a block of its components at a time.
struct colonne {
  const fichier_vec *fichier;
  lecteur_vec lecteur;
  std::vector<double> bloc;
};

// The columns of *colonnes, their files rewound and their headers read
// again. False after saying why where a file can no longer be read as it
// was checked (it changed in between).
bool relire(const std::vector<fichier_vec> &fichiers,
            std::vector<colonne> *colonnes) {
  const std::size_t par_fichier =
      std::max(kBlocMinimal, kBudgetBloc / fichiers.size());
  for (const fichier_vec &fichier : fichiers) {
    colonne &c = colonnes->emplace_back(
        colonne{&fichier, {}, std::vector<double>(par_fichier)});
    std::string erreur;
    if (lseek(fichier.fd.get(), 0, SEEK_SET) != 0) {
      return echec_relecture(fichier, std::strerror(errno));
    }
    if (!c.lecteur.commencer(fichier.fd.get(), &erreur)) {
      return echec_relecture(fichier, erreur);
    }
    if (c.lecteur.nb_composantes() != fichier.contenu.nb_composantes) {
      return echec_relecture(fichier, "changed while it was read");
    }
  }
  return true;
}

// The next `rangs` components of every column into its block; false after
// saying why where one cannot be read.
bool lire_blocs(std::size_t rangs, std::vector<colonne> *colonnes) {
  for (colonne &c : *colonnes) {
    std::string erreur;
    if (!c.lecteur.lire(c.bloc.data(), rangs, &erreur)) {
      return echec_relecture(*c.fichier, erreur);
    }
  }
  return true;
}

// The CSV, a header of the names and one row per index, lines ended by CRLF;
// 0, or 1 when a file cannot be read again or the CSV cannot be written.
int imprimer_csv(const std::vector<fichier_vec> &fichiers) {
  std::vector<colonne> colonnes;
  if (!relire(fichiers, &colonnes)) return kResourceFailure;
  sortie out;
  std::string ligne;
  for (const fichier_vec &fichier : fichiers) {
    if (&fichier != &fichiers.front()) ligne += ',';
    ajouter_nom(fichier.chemin, &ligne);
  }
  ligne += "\r\n";
  out.ecrire(ligne);

  const std::size_t par_fichier = colonnes.front().bloc.size();
  for (std::uint64_t restantes = fichiers.front().contenu.nb_composantes;
       restantes > 0 && !out.en_erreur();) {
    const auto rangs = static_cast<std::size_t>(
        std::min<std::uint64_t>(par_fichier, restantes));
    if (!lire_blocs(rangs, &colonnes)) return kResourceFailure;
    for (std::size_t rang = 0; rang < rangs; rang++) {
      ligne.clear();
      for (const colonne &c : colonnes) {
        if (&c != &colonnes.front()) ligne += ',';
        ajouter_valeur(c.bloc[rang], &ligne);
      }
      ligne += "\r\n";
      out.ecrire(ligne);
    }
    restantes -= rangs;
  }
  if (!out.en_erreur()) {
    for (colonne &c : colonnes) {
      std::string erreur;
      if (!c.lecteur.finir(&erreur)) {
        echec_relecture(*c.fichier, erreur);
        return kResourceFailure;
      }
    }
  }
  return out.fermer("the CSV");
}

int vecdump(int argc, char **argv) {
  enum { kOptionVersion = 256, kCsv };
  static const option longues[] = {
      {"count", no_argument, nullptr, 'c'},
      {"csv", no_argument, nullptr, kCsv},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kOptionVersion},
      {nullptr, 0, nullptr, 0},
  };
  bool compte_seul = false;
  bool csv = false;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "ch", longues, nullptr)) != -1;) {
    switch (c) {
      case 'c':
        compte_seul = true;
        break;
      case kCsv:
        csv = true;
        break;
      case 'h':
        return usage(kSuccess);
      case kOptionVersion: {
        sortie out;
        out.ecrire(std::string("vecdump ") + kVersion + "\n");
        return out.fermer("the version");
      }
      default:
        signaler_option(argv[optind - 1], longues);
        return usage(kUsageError);
    }
  }
  if (compte_seul && csv) {
    dire("options '--count' and '--csv' are incompatible");
    return usage(kUsageError);
  }
  if (optind == argc) {
    dire("no file given");
    return usage(kUsageError);
  }
  const lecture quoi = compte_seul ? lecture::compter
                       : csv       ? lecture::diffuser
                                   : lecture::garder;
  std::vector<fichier_vec> fichiers;
  if (!lire_fichiers({argv + optind, argv + argc}, quoi, &fichiers)) {
    return kResourceFailure;
  }
  if (csv) return imprimer_csv(fichiers);
  if (!compte_seul) return imprimer_table(fichiers);
  sortie out;
  out.ecrire(std::to_string(fichiers.front().contenu.nb_composantes) + "\n");
  return out.fermer("the count");
}

}  // namespace

int principal(int argc, char **argv) {
  nommer_programme("vecdump");
  // The components are read under a check of their own (lire_vec); what is
  // left to run out of memory is small, and still ends in one line.
  try {
    return vecdump(argc, argv);
  } catch (const std::bad_alloc &) {
    dire("Cannot allocate memory");
  } catch (const std::exception &e) {
    signaler("%s", e.what());
  }
  return kResourceFailure;
}

}  // namespace regression

int main(int argc, char **argv) { return regression::principal(argc, argv); }
