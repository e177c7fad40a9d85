#include "grandes_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace regression;

namespace {

constexpr std::size_t kP = kGrandePage;

TEST(pages_entieres, is_the_part_of_a_block_that_whole_huge_pages_cover) {
  const struct {
    std::uintptr_t debut;
    std::size_t octets;
    std::size_t decalage, couvert;
  } cases[] = {
      {0, 0, 0, 0},                              // nothing
      {kP, kP - 1, 0, 0},                        // short of one page
      {kP, kP, 0, kP},                           // exactly one
      {kP + 16, kP, 0, 0},                       // one page's size, astride
      {kP + 16, 2 * kP, kP - 16, kP},            // the middle page of three
      {kP - 4096, 3 * kP + 4096, 4096, 3 * kP},  // a tail beyond the last
      {3 * kP + 1, 10 * kP, kP - 1, 9 * kP},     // both ends cut
      {UINTPTR_MAX - kP, kP, 0, 0},              // up against the top
  };
  for (const auto &c : cases) {
    const etendue_t e = pages_entieres(c.debut, c.octets);
    EXPECT_EQ(c.couvert, e.octets) << c.debut << " + " << c.octets;
    if (c.couvert > 0) {
      EXPECT_EQ(c.decalage, e.decalage) << c.debut << " + " << c.octets;
    }
  }
}

// The flags that /proc/self/smaps gives the mapping holding `adresse`.
std::string drapeaux(const void *adresse) {
  std::ifstream smaps("/proc/self/smaps");
  const auto a = reinterpret_cast<std::uintptr_t>(adresse);
  std::string ligne;
  bool dedans = false;
  while (std::getline(smaps, ligne)) {
    unsigned long debut = 0, fin = 0;
    char tiret = 0;
    std::istringstream entete(ligne);
    if (entete >> std::hex >> debut >> tiret >> fin && tiret == '-') {
      dedans = debut <= a && a < fin;
    } else if (dedans && ligne.rfind("VmFlags:", 0) == 0) {
      return ligne;
    }
  }
  return {};
}

bool grandes_pages_connues() {
  std::ifstream reglage("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode;
  return std::getline(reglage, mode) && !mode.empty();
}

TEST(prendre_grandes_pages, advises_the_whole_huge_pages_of_a_large_block) {
  if (!grandes_pages_connues()) {
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  }
  // "hg" is the mark of a mapping advised MADV_HUGEPAGE, whatever the
  // kernel then makes of the advice.
  const tableau_grandes_pages<char> grand = tableau_pour_ecraser<char>(8 * kP);
  const etendue_t e =
      pages_entieres(reinterpret_cast<std::uintptr_t>(grand.get()), 8 * kP);
  ASSERT_GE(e.octets, 7 * kP);
  const std::string interieur = drapeaux(grand.get() + e.decalage);
  ASSERT_FALSE(interieur.empty());
  EXPECT_NE(std::string::npos, interieur.find(" hg")) << interieur;
  // That a block short of a whole huge page is not advised is
  // pages_entieres's table: its mapping may be the heap, which an earlier
  // block may have left advised.
}

TEST(vecteur_grand, holds_what_is_written_as_a_vector_does) {
  // Across the size where blocks start to be advised, and back.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000},
                              kP / sizeof(double) * 3 + 5}) {
    vecteur_grand<double> v;
    v.resize(n);
    for (std::size_t i = 0; i < n; i++) v[i] = static_cast<double>(i) * 0.5;
    vecteur_grand<double> copie = v;
    copie.push_back(-1.0);
    ASSERT_EQ(n + 1, copie.size());
    for (std::size_t i = 0; i < n; i++) {
      ASSERT_EQ(static_cast<double>(i) * 0.5, copie[i]) << n << ", " << i;
    }
    EXPECT_EQ(-1.0, copie.back());
    copie.resize(1);
    EXPECT_EQ(n == 0 ? -1.0 : 0.0, copie[0]);
  }
}

}  // namespace
