// The hidden names a file is written under: within the system's limit on a
// name, and recognised exactly, so that leftovers go and nothing else does.
#include "noms_caches.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace regression;

namespace {

TEST(modele_cache, adds_eight_bytes_unless_that_passes_the_limit) {
  const std::string long_247(247, 'a'), long_248(248, 'b'), long_255(255, 'c');
  const struct {
    std::string nom;
    std::size_t limite;
    std::string modele;
  } cases[] = {
      {"points_X.vec", 255, ".points_X.vec.XXXXXX"},
      {long_247, 255, "." + long_247 + ".XXXXXX"},  // 255 bytes
      {long_248, 255, "." + long_248.substr(0, 240) + ".XXXXXX"},
      {long_255, 255, "." + long_255.substr(0, 247) + ".XXXXXX"},
      {"abcdefghij", 14, ".ab.XXXXXX"},
      {"abc", 10, "..XXXXXX"},  // a limit no real file system has
  };
  for (const auto &c : cases) {
    const std::string modele = modele_cache(c.nom, c.limite);
    EXPECT_EQ(c.modele, modele) << c.nom.size() << " bytes";
    EXPECT_LE(modele.size(), c.limite) << c.nom.size() << " bytes";
  }
}

TEST(chemin_modele_cache, puts_the_hidden_name_beside_the_file) {
  EXPECT_EQ(".points_X.vec.XXXXXX", chemin_modele_cache("points_X.vec"));
  EXPECT_EQ("../out/.points_Y.vec.XXXXXX",
            chemin_modele_cache("../out/points_Y.vec"));
  EXPECT_EQ("/.x.vec.XXXXXX", chemin_modele_cache("/x.vec"));
}

TEST(est_nom_cache, takes_six_letters_or_digits_and_nothing_else) {
  const std::string modele = ".points_X.vec.XXXXXX";
  const struct {
    const char *entree;
    bool cache;
  } cases[] = {
      {".points_X.vec.k3Zq9A", true},     {".points_X.vec.XXXXXX", true},
      {".points_X.vec.000000", true},     {".points_X.vec.k3Zq9", false},
      {".points_X.vec.k3Zq9AB", false},   {".points_X.vec.k3-q9A", false},
      {".points_X.vec.k3Zq9\xc3", false}, {".points_Y.vec.k3Zq9A", false},
      {"points_X.vec.k3Zq9A.", false},    {"..points_X.vec.k3Zq9", false},
      {".points_X.vec", false},           {"", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.cache, est_nom_cache(c.entree, modele)) << c.entree;
  }
  EXPECT_FALSE(est_nom_cache(".a.XXXXXX", ".a.XXXXXY"));  // not a model
}

// The characters the hidden names' suffixes are drawn from (kSignes, in
// remplacement.cpp): every letter of either case and every digit.
constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(est_nom_cache, takes_every_character_a_suffix_is_drawn_from) {
  const std::string modele = ".points_X.vec.XXXXXX";
  const std::string alphabet = kAlphabet;
  ASSERT_EQ(62u, alphabet.size());
  for (std::size_t i = 0; i < alphabet.size(); i++) {
    // Six times the character, and it in each place among others.
    const std::string seul = ".points_X.vec." + std::string(6, alphabet[i]);
    EXPECT_TRUE(est_nom_cache(seul, modele)) << seul;
    std::string fenetre = ".points_X.vec.";
    for (std::size_t k = 0; k < 6; k++) {
      fenetre += alphabet[(i + k) % alphabet.size()];
    }
    EXPECT_TRUE(est_nom_cache(fenetre, modele)) << fenetre;
  }
}

TEST(retirer_restes, removes_leftovers_of_every_suffix_and_nothing_else) {
  std::string gabarit =
      (std::filesystem::temp_directory_path() / "noms_caches_XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(gabarit.data()));
  const std::filesystem::path dossier = gabarit;
  const auto creer = [&dossier](const std::string &nom) {
    std::ofstream(dossier / nom) << "x";
  };
  // A leftover of each character, as a killed run leaves them, and what
  // must stay: the file itself, look-alikes, and a directory of a hidden
  // name.
  const std::string alphabet = kAlphabet;
  for (const char c : alphabet) {
    creer(".points_X.vec." + std::string(6, c));
  }
  const std::set<std::string> restent = {
      "points_X.vec",         ".points_X.vec.zzzzz",  ".points_X.vec.zzzzzzz",
      ".points_X.vec.zzz-zz", ".points_Y.vec.zzzzzz", "points_X.vec.zzzzzz"};
  for (const std::string &nom : restent) {
    creer(nom);
  }
  std::filesystem::create_directory(dossier / ".points_X.vec.zZ09az");
  const char *const noms[] = {"points_X.vec"};
  retirer_restes(dossier.string(), noms);
  std::set<std::string> vus;
  for (const auto &entree : std::filesystem::directory_iterator(dossier)) {
    vus.insert(entree.path().filename().string());
  }
  std::set<std::string> attendus = restent;
  attendus.insert(".points_X.vec.zZ09az");
  EXPECT_EQ(attendus, vus);
  std::filesystem::remove_all(dossier);
}

}  // namespace
