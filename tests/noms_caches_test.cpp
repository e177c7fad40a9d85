// The hidden names a file is written under: within the system's limit on a
// name, and recognised exactly, so that leftovers go and nothing else does.
#include "noms_caches.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
