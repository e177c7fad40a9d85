// The ten files as one table: every list of them elsewhere (the manual
// page's) names the table's files in the table's order, and each fit the
// table names is a fit of the run. The plot reads the set from the table
// itself.
#include "jeu_fichiers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "experience.h"
#include "progression.h"

using namespace regression;

namespace {

std::string contenu(const char *chemin) {
  std::ifstream in(chemin, std::ios::binary);
  EXPECT_TRUE(in) << chemin;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> noms_du_jeu() {
  return {kNomsFichiers.begin(), kNomsFichiers.end()};
}

// The text between the first line that starts with `debut` and the next
// that starts with `fin`.
std::string entre(const std::string &texte, const std::string &debut,
                  const std::string &fin) {
  const auto a = texte.find("\n" + debut);
  const auto b = texte.find("\n" + fin, a + 1);
  EXPECT_NE(std::string::npos, a) << debut;
  EXPECT_NE(std::string::npos, b) << fin;
  return a == std::string::npos || b == std::string::npos
             ? ""
             : texte.substr(a, b - a);
}

// The names of .vec files in `texte`, in order.
std::vector<std::string> noms_dans(const std::string &texte) {
  static const std::regex nom("[A-Za-z0-9_]+\\.vec");
  std::vector<std::string> noms;
  for (std::sregex_iterator it(texte.begin(), texte.end(), nom), end; it != end;
       ++it) {
    noms.push_back(it->str());
  }
  return noms;
}

TEST(jeu_fichiers, the_manual_page_lists_the_set_in_its_order) {
  EXPECT_EQ(noms_du_jeu(),
            noms_dans(entre(contenu(MAN_SOURCE), ".SH FILES", ".PP")));
}

TEST(jeu_fichiers, each_fit_it_names_is_a_fit_of_the_run) {
  progression suivi(false);
  const experience_t run = calculer_experience(false, 30, {}, {}, suivi);
  for (const fichier_du_jeu &f : kJeuFichiers) {
    if (!f.ajustement) {
      EXPECT_TRUE(f.en_avance) << f.nom;
      continue;
    }
    ASSERT_LT(*f.ajustement, run.ajustements.size()) << f.nom;
    // A coefficient file is one of the four fits the set carries.
    EXPECT_TRUE(kAjustements[*f.ajustement].nuage_entier ||
                kAjustements[*f.ajustement].groupes[1] >= 0)
        << f.nom;
  }
}

}  // namespace
