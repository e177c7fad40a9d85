#include "experience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "progression.h"

using namespace regression;

namespace {

// While set, no block of 1 MiB or more is to be had from operator new, as
// when the writing of the coordinates beside the shuffle holds what a tight
// address-space limit leaves.
std::atomic<bool> famine{false};

}  // namespace

// The program's allocations of this test binary, through malloc, failing
// large ones while famine is set; sized and unsized deletes to match.
void *operator new(std::size_t taille) {
  if (famine && taille >= (std::size_t{1} << 20)) throw std::bad_alloc();
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  if (void *bloc = std::malloc(taille > 0 ? taille : 1)) return bloc;
  throw std::bad_alloc();
}
// The compiler takes free() inside a delete for a mismatch; here it is the
// match of the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
void operator delete(void *bloc) noexcept { std::free(bloc); }
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
void operator delete(void *bloc, std::size_t /*taille*/) noexcept {
  std::free(bloc);
}
#pragma GCC diagnostic pop

namespace {

bool memes_groupes(const group_t &a, const group_t &b) {
  if (a.points.size() != b.points.size()) return false;
  for (std::size_t g = 0; g < a.points.size(); g++) {
    const auto &p = a.points[g], &q = b.points[g];
    if (p.size() != q.size() ||
        std::memcmp(p.data(), q.data(), p.size() * sizeof(point_t)) != 0) {
      return false;
    }
  }
  return true;
}

// Takes the cloud and, while it holds it, leaves the run no large block;
// gives the memory back when asked, where `rend` says so.
class preneur_gourmand final : public preneur_nuage {
 public:
  explicit preneur_gourmand(bool rend) : rend_(rend) {}
  preneur_gourmand(const preneur_gourmand &) = delete;
  preneur_gourmand &operator=(const preneur_gourmand &) = delete;
  ~preneur_gourmand() { famine = false; }

  void nuage_pret(std::shared_ptr<const point_t[]> points, int /*N*/) override {
    points_ = std::move(points);
    famine = true;
  }
  bool rendre_memoire() override {
    demandes++;
    if (rend_) famine = false;
    return rend_;
  }

  int demandes = 0;

 private:
  bool rend_;
  std::shared_ptr<const point_t[]> points_;
};

bool memes_bits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

// The points of fit f of a run, joined in the order it reads them.
std::vector<point_t> points_du_fit(const experience_t &run, std::size_t f) {
  const description_ajustement &d = kAjustements[f];
  if (d.nuage_entier) {
    return {run.nuage_points.get(), run.nuage_points.get() + run.nb_points};
  }
  return d.groupes[1] < 0 ? peek_group(&run.groups, d.groupes[0])
                          : regroup(&run.groups, d.groupes[0], d.groupes[1]);
}

TEST(experience, each_fit_s_sums_and_error_are_those_of_its_points_joined) {
  // The fits share their readings of the groups: each must still give the
  // figures of one reading of its own points, on one thread and on
  // several, below the count from which the fits run on threads and above
  // it, under the default descent, a rate that converges, and the
  // accurate descent, which sets the lines apart from the sums.
  reglages_descente auto_taux;
  auto_taux.automatique = true;
  reglages_descente nesterov;
  nesterov.methode = methode_descente::nesterov;
  for (const int n : {30, 300, kSeuilAjustements + 1}) {
    for (const int taches : {1, 4}) {
      for (const reglages_descente &reglages :
           {reglages_descente{}, auto_taux, nesterov}) {
        source_tirages source;
        source.flux = generateur_rand(11);
        source.taches = taches;
        progression suivi(false);
        const experience_t run =
            calculer_experience(true, n, source, reglages, suivi);
        for (std::size_t f = 0; f < kNombreAjustements; f++) {
          const auto points = points_du_fit(run, f);
          const int m = static_cast<int>(points.size());
          const ajustement_t &fit = run.ajustements[f];
          const sommes_t s = cumuler_sommes({0, 0, 0, 0}, points.data(), m);
          EXPECT_EQ(m, fit.points);
          EXPECT_TRUE(
              memes_bits(s.A, fit.sommes.A) && memes_bits(s.B, fit.sommes.B) &&
              memes_bits(s.C, fit.sommes.C) && memes_bits(s.D, fit.sommes.D))
              << n << " points, " << taches << " tasks, " << fit.cle;
          EXPECT_TRUE(memes_bits(
              erreur_quadratique(fit.droite.x, fit.droite.y, points.data(), m),
              fit.erreur))
              << n << " points, " << taches << " tasks, " << fit.cle << ": "
              << fit.erreur;
        }
      }
    }
  }
}

TEST(experience,
     the_shuffle_starts_again_once_the_cloud_s_taker_gives_memory_back) {
  // From 2^20 generated points the gather reads each point's tenths: a
  // shuffle short of memory drops them first, then asks the cloud's taker.
  // Either way its groups are those of a run with memory to spare.
  for (const int points : {300000, 3 << 19}) {
    source_tirages source;
    source.flux = generateur_rand(7);
    source.taches = 2;
    progression suivi(false);
    const experience_t attendu =
        calculer_experience(true, points, source, {}, suivi);

    preneur_gourmand rend(true);
    const experience_t run =
        calculer_experience(true, points, source, {}, suivi, &rend);
    EXPECT_EQ(1, rend.demandes) << points;
    EXPECT_TRUE(memes_groupes(attendu.groups, run.groups)) << points;

    // Where nothing is given back, the run fails as it would have.
    preneur_gourmand garde(false);
    EXPECT_THROW(calculer_experience(true, points, source, {}, suivi, &garde),
                 std::bad_alloc)
        << points;
    EXPECT_EQ(1, garde.demandes) << points;
  }
}

}  // namespace
