/*
 * Estimates how many bytes of memory the process can still take, from the texts of /proc, the
 * cgroup limit files and the process's resource limits. relever_fichiers reads the texts and hands
 * them to the parsers, relever_memoire adds the soft limits, and memoire_disponible reduces the
 * whole record to the smallest remainder. A file or a figure that cannot be read leaves its field
 * empty, and an empty field sets no bound. The parsers pass around views into the text that was
 * read, so that text has to outlive them.
 */
#include "memoire.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace regression {

namespace {

// The result is a view into `s`; a text of blanks alone gives an empty view.
std::string_view sans_blancs(std::string_view s) {
  const auto debut = s.find_first_not_of(" \t\n");
  if (debut == std::string_view::npos) return {};
  const auto fin = s.find_last_not_of(" \t\n");
  return s.substr(debut, fin - debut + 1);
}

// The whole of `s` must be decimal digits: a sign, a blank, a trailing letter or a value past 64
// bits gives nothing, as does an empty text.
std::optional<std::uint64_t> nombre(std::string_view s) {
  std::uint64_t valeur = 0;
  const auto [fin, erreur] =
      std::from_chars(s.data(), s.data() + s.size(), valeur);
  if (erreur != std::errc() || fin != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return valeur;
}

// The lines of a text, without their newline.
std::vector<std::string_view> lignes(std::string_view texte) {
  // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two.
  std::vector<std::string_view> resultat;
  while (!texte.empty()) {
    const auto fin = texte.find('\n');
    resultat.push_back(texte.substr(0, fin));
    if (fin == std::string_view::npos) break;
    texte.remove_prefix(fin + 1);
  }
  return resultat;
}

// The words of a line, split at each of `separateur`.
std::vector<std::string_view> morceaux(std::string_view ligne,
                                       char separateur) {
  // Unlike lignes, this keeps empty pieces, so field positions stay right: "a,,b" gives three
  // pieces and an empty line gives one empty piece.
  std::vector<std::string_view> resultat;
  for (;;) {
    const auto fin = ligne.find(separateur);
    resultat.push_back(ligne.substr(0, fin));
    if (fin == std::string_view::npos) return resultat;
    ligne.remove_prefix(fin + 1);
  }
}

// Compares whole words of a comma-separated list, so "memory" is not found in "memory2,cpu".
bool contient(std::string_view liste, std::string_view mot) {
  const auto mots = morceaux(liste, ',');
  return std::find(mots.begin(), mots.end(), mot) != mots.end();
}

// A path as mountinfo writes it: a blank, a tab, a newline and a backslash
// as three octal digits after a backslash ("\040").
std::string sans_echappements(std::string_view s) {
  std::string resultat;
  for (std::size_t i = 0; i < s.size(); i++) {
    // A first digit of at most 3 keeps the value within one byte: "\040" gives 0 * 64 + 4 * 8 + 0
    // = 32, a blank. A backslash with fewer than three characters after it is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' &&
        s[i + 1] <= '3') {
      resultat += static_cast<char>((s[i + 1] - '0') * 64 +
                                    (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      resultat += s[i];
    }
  }
  return resultat;
}

std::optional<std::string> lire_texte(const std::string &chemin) {
  std::ifstream in(chemin, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads up to the end of the stream instead of asking for the size, since files in /proc report
  // a size of 0.
  std::string texte{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return std::nullopt;
  return texte;
}

std::optional<std::uint64_t> lire_octets(const std::string &chemin) {
  const std::optional<std::string> texte = lire_texte(chemin);
  return texte ? octets_cgroup(*texte) : std::nullopt;
}

// The limits of the cgroup at `chemin` (the path /proc/self/cgroup gives)
// and of each above it, in the hierarchy mounted as `montage` under
// `racine`; `limite` and `utilise` name its files.
void plafonds(const std::string &racine, const montage_cgroup &montage,
              std::string chemin, const char *limite, const char *utilise,
              std::vector<plafond_cgroup> *resultat) {
  // The mount shows the hierarchy from montage.racine down.
  if (montage.racine != "/") {
    // The prefix must end at a component boundary: a mount whose root is "/a" shows "/a/b", which
    // becomes "/b" below, but not "/ab".
    if (chemin.compare(0, montage.racine.size(), montage.racine) != 0 ||
        (chemin.size() > montage.racine.size() &&
         chemin[montage.racine.size()] != '/')) {
      return;  // a group this mount does not show
    }
    chemin.erase(0, montage.racine.size());
  }
  // Climbs one level a turn, since a group is also held by the limits of its ancestors: "/a/b",
  // then "/a", then the empty path, which is the mount point itself.
  for (;;) {
    std::string dossier = racine;
    dossier.append(montage.point).append(chemin).append("/");
    const std::optional<std::uint64_t> l = lire_octets(dossier + limite);
    const std::optional<std::uint64_t> u = lire_octets(dossier + utilise);
    // A level counts only with both figures; one without limit files, or whose limit reads "max",
    // is passed over and the climb goes on.
    if (l && u) resultat->push_back({*l, *u});
    const auto barre = chemin.find_last_of('/');
    if (chemin.empty() || barre == std::string::npos) return;
    chemin.erase(barre);
  }
}

std::optional<std::uint64_t> limite_douce(int ressource) {
  rlimit limite{};
  // The soft limit is the one the kernel enforces; an unlimited one is reported as no limit, not
  // as a huge number.
  if (getrlimit(ressource, &limite) != 0 || limite.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(limite.rlim_cur);
}

}  // namespace

// The name must be followed at once by ':', so that a longer name with the same start does not
// match. "MemTotal: 16 kB" gives 16 * 1024 = 16384; a figure without a unit is taken as bytes, and
// any other unit gives nothing.
std::optional<std::uint64_t> champ_en_octets(std::string_view texte,
                                             std::string_view champ) {
  for (const std::string_view ligne : lignes(texte)) {
    if (ligne.size() <= champ.size() ||
        ligne.substr(0, champ.size()) != champ || ligne[champ.size()] != ':') {
      continue;
    }
    std::string_view reste = sans_blancs(ligne.substr(champ.size() + 1));
    std::uint64_t echelle = 1;
    if (const auto blanc = reste.find(' '); blanc != std::string_view::npos) {
      if (sans_blancs(reste.substr(blanc)) != "kB") return std::nullopt;
      echelle = 1024;
      reste = reste.substr(0, blanc);
    }
    const std::optional<std::uint64_t> valeur = nombre(reste);
    // Checked by division before the product is formed, which could otherwise wrap to a small
    // figure.
    if (!valeur || *valeur > UINT64_MAX / echelle) return std::nullopt;
    return *valeur * echelle;
  }
  return std::nullopt;
}

// "4096\n" gives 4096; "max", which version 2 writes for no limit, is not a number and gives
// nothing.
std::optional<std::uint64_t> octets_cgroup(std::string_view texte) {
  return nombre(sans_blancs(texte));
}

// An empty `controleur` asks for version 2's line, "0::/a"; a name asks for the version 1 line
// listing it, as "5:cpu,memory:/a" does for "memory". Both give "/a".
std::optional<std::string> chemin_cgroup(std::string_view texte,
                                         std::string_view controleur) {
  for (const std::string_view ligne : lignes(texte)) {
    // hierarchy-ID:controller-list:path, the path possibly holding ':'.
    const auto premier = ligne.find(':');
    if (premier == std::string_view::npos) continue;
    const auto second = ligne.find(':', premier + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controleurs =
        ligne.substr(premier + 1, second - premier - 1);
    const bool unifie = ligne.substr(0, premier) == "0" && controleurs.empty();
    if (controleur.empty() ? unifie
                           : !unifie && contient(controleurs, controleur)) {
      return std::string(ligne.substr(second + 1));
    }
  }
  return std::nullopt;
}

std::optional<montage_cgroup> montage_de(std::string_view mountinfo,
                                         std::string_view controleur) {
  for (const std::string_view ligne : lignes(mountinfo)) {
    // id parent major:minor root mount-point options [tags...] - type
    // source super-options
    const auto tiret = ligne.find(" - ");
    // The optional tags vary in number, so fields are counted from the line's start before the
    // dash and afresh after it. Blanks inside paths are escaped, so a path cannot contain this
    // separator.
    if (tiret == std::string_view::npos) continue;
    const auto avant = morceaux(ligne.substr(0, tiret), ' ');
    const auto apres = morceaux(ligne.substr(tiret + 3), ' ');
    if (avant.size() < 5 || apres.size() < 3) continue;
    const bool trouve = controleur.empty() ? apres[0] == "cgroup2"
                                           : apres[0] == "cgroup" &&
                                                 contient(apres[2], controleur);
    if (trouve) {
      return montage_cgroup{sans_echappements(avant[4]),
                            sans_echappements(avant[3])};
    }
  }
  return std::nullopt;
}

// Every known bound applies at once, so the smallest wins: 500 bytes available and a group with
// limit 100 and use 30 give 70. Nothing is returned only when no bound is known.
std::optional<std::uint64_t> memoire_disponible(const releve_memoire &releve) {
  std::optional<std::uint64_t> moins;
  const auto garder = [&moins](std::uint64_t octets) {
    moins = moins ? std::min(*moins, octets) : octets;
  };
  const auto reste = [](std::uint64_t limite, std::uint64_t utilise) {
    // Use can exceed a limit, for instance one lowered afterwards; the unsigned difference would
    // then wrap to an enormous remainder, hence 0.
    return limite > utilise ? limite - utilise : 0;
  };
  if (releve.disponible) garder(*releve.disponible);
  if (releve.totale) garder(*releve.totale);
  if (releve.limite_espace) {
    // Where the use is unknown it counts as 0, so the full limit still bounds the result.
    garder(reste(*releve.limite_espace, releve.espace_utilise.value_or(0)));
  }
  if (releve.limite_donnees) {
    garder(reste(*releve.limite_donnees, releve.donnees_utilisees.value_or(0)));
  }
  for (const plafond_cgroup &groupe : releve.cgroups) {
    garder(reste(groupe.limite, groupe.utilise));
  }
  return moins;
}

// `racine` goes before the /proc paths and the cgroup mount points alike, so a directory laid out
// the same way can stand in for the real root, which is the empty string. The two resource limits
// stay unset here.
releve_memoire relever_fichiers(const std::string &racine) {
  releve_memoire releve;
  if (const auto meminfo = lire_texte(racine + "/proc/meminfo")) {
    releve.disponible = champ_en_octets(*meminfo, "MemAvailable");
    releve.totale = champ_en_octets(*meminfo, "MemTotal");
  }
  if (const auto statut = lire_texte(racine + "/proc/self/status")) {
    releve.espace_utilise = champ_en_octets(*statut, "VmSize");
    releve.donnees_utilisees = champ_en_octets(*statut, "VmData");
  }
  const std::optional<std::string> groupes =
      lire_texte(racine + "/proc/self/cgroup");
  const std::optional<std::string> montages =
      lire_texte(racine + "/proc/self/mountinfo");
  // Both are needed: one gives the group's path within its hierarchy, the other where that
  // hierarchy is mounted.
  if (!groupes || !montages) return releve;
  // Version 2, and version 1's memory controller where that is mounted:
  // on a hybrid system the unified hierarchy holds no memory controller and
  // has no limit files, and the memory is held by version 1's.
  if (const auto chemin = chemin_cgroup(*groupes, "")) {
    if (const auto montage = montage_de(*montages, "")) {
      plafonds(racine, *montage, *chemin, "memory.max", "memory.current",
               &releve.cgroups);
    }
  }
  if (const auto chemin = chemin_cgroup(*groupes, "memory")) {
    if (const auto montage = montage_de(*montages, "memory")) {
      plafonds(racine, *montage, *chemin, "memory.limit_in_bytes",
               "memory.usage_in_bytes", &releve.cgroups);
    }
  }
  return releve;
}

// Each limit pairs with a figure from /proc/self/status: RLIMIT_AS with VmSize, RLIMIT_DATA with
// VmData.
releve_memoire relever_memoire() {
  releve_memoire releve = relever_fichiers("");
  releve.limite_espace = limite_douce(RLIMIT_AS);
  releve.limite_donnees = limite_douce(RLIMIT_DATA);
  return releve;
}

std::string taille_lisible(std::uint64_t octets) {
  if (octets < 1024) return std::to_string(octets) + " B";
  constexpr std::array<const char *, 6> kUnites = {"KiB", "MiB", "GiB",
                                                   "TiB", "PiB", "EiB"};
  auto valeur = static_cast<double>(octets) / 1024.0;
  std::size_t u = 0;
  // Up a unit once the value would print as 1024.0.
  while (valeur >= 1023.95 && u + 1 < kUnites.size()) {
    // 1048575 bytes are 1023.999 KiB, so they move up and print as "1.0 MiB". The largest 64-bit
    // count ends at "16.0 EiB", the last unit.
    valeur /= 1024.0;
    u++;
  }
  std::array<char, 32> texte{};
  std::snprintf(texte.data(), texte.size(), "%.1f %s", valeur, kUnites[u]);
  return texte.data();
}

}  // namespace regression
