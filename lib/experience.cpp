#include "experience.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "descente_precise.h"
#include "grandes_pages.h"
#include "parallele.h"

namespace regression {

namespace {

// Work that can run beside the rest runs on a thread of its own; where no
// thread can be started (a tight address-space limit), it runs when its
// result is asked for.
constexpr auto kLancement = std::launch::async | std::launch::deferred;

// std::async on a thread that starts with the signals blocked (see
// fils_sans_signaux).
template <typename... Arguments>
auto lancer(Arguments &&...arguments) {
  const fils_sans_signaux masque;
  return std::async(kLancement, std::forward<Arguments>(arguments)...);
}

// The default cloud: three points at each abscissa from 0 to 9, scattered
// about y = x + 0.5.
constexpr point_t nuage_defaut[] = {
    {0, 0.6}, {0, 1.0}, {0, 0.6}, {1, 1.2},  {1, 1.1}, {1, 1.4},
    {2, 2.0}, {2, 2.6}, {2, 2.3}, {3, 3.1},  {3, 3.8}, {3, 3.7},
    {4, 4.5}, {4, 4.3}, {4, 4.7}, {5, 5.4},  {5, 5.9}, {5, 6.0},
    {6, 6.2}, {6, 6.0}, {6, 7.0}, {7, 7.8},  {7, 7.5}, {7, 7.0},
    {8, 8.4}, {8, 8.6}, {8, 8.0}, {9, 10.0}, {9, 9.3}, {9, 10.0},
};

// The cloud. Every point is written once, by the generator or from the
// default table, so its array is not zeroed first.
tableau_grandes_pages<point_t> construire_nuage(
    bool nombre_donne, int nb_points, const source_tirages &source,
    std::atomic<std::size_t> *faits) {
  auto nuage_points =
      tableau_pour_ecraser<point_t>(static_cast<std::size_t>(nb_points));
  if (!nombre_donne) {
    std::copy(std::begin(nuage_defaut), std::end(nuage_defaut),
              nuage_points.get());
  } else {
    generate_points(nuage_points.get(), nb_points, source.flux, source.taches,
                    faits);
  }
  return nuage_points;
}

// The fit of groups a and b one after the other, as over the two joined:
// the sums, and then the squared error, run over group a and go on over
// group b, operation for operation as over a joined copy, which is never
// made. A single group, or the whole cloud, is the case of an empty b.
// sommer makes the sums, finir sets the descent's line and its error.
struct points_ajustes {
  const point_t *a;
  int na;
  const point_t *b;
  int nb;
};

// Fit f of the table, its sums made over its points p.
ajustement_t sommer(std::size_t f, const points_ajustes &p) {
  ajustement_t fit{};
  fit.cle = kAjustements[f].cle;
  fit.nom = kAjustements[f].nom;
  fit.points = p.na + p.nb;
  fit.sommes = cumuler_sommes(cumuler_sommes({0.0, 0.0, 0.0, 0.0}, p.a, p.na),
                              p.b, p.nb);
  return fit;
}

void finir(ajustement_t *fit, const resultat_descente &descente,
           const points_ajustes &p) {
  fit->droite = descente.droite;
  fit->passes = descente.passes;
  fit->arret = descente.arret;
  fit->taux = descente.taux;
  fit->inertie = descente.inertie;
  fit->erreur = cumuler_erreur(
      fit->droite.x, fit->droite.y, p.b, p.nb,
      erreur_quadratique(fit->droite.x, fit->droite.y, p.a, p.na));
}

// The default descent of a fit whose sums are made, and with
// reglages.releve its curve, whose figures wait for the exact sums.
void descendre(ajustement_t *fit, const reglages_descente &reglages,
               const points_ajustes &p) {
  if (!reglages.releve) {
    finir(fit, descente_reglee(fit->sommes, fit->points, reglages), p);
    return;
  }
  releve_descente releve;
  finir(fit, descente_reglee(fit->sommes, fit->points, reglages, &releve), p);
  fit->courbe = courbe_de(releve.estimations());
}

ajustement_t ajuster(std::size_t f, const reglages_descente &reglages,
                     const points_ajustes &p) {
  ajustement_t fit = sommer(f, p);
  // The accurate descent waits for the exact sums (poser_droites_exactes).
  if (!descente_precise_demandee(reglages)) {
    descendre(&fit, reglages, p);
  }
  return fit;
}

const point_t *groupe(const group_t &groups, int g) {
  return groups.points[static_cast<std::size_t>(g)].data();
}

// What each group gives towards the exact lines, each group read once.
std::vector<cumul_mc> cumuler_exactes(const group_t &groups, int taches) {
  std::vector<std::span<const point_t>> groupes;
  for (const auto &g : groups.points) {
    groupes.emplace_back(g.data(), g.size());
  }
  return cumuler_groupes(groupes, taches);
}

// The points of fit f of the run, as the table says.
points_ajustes points_de(const experience_t &run, std::size_t f) {
  const description_ajustement &d = kAjustements[f];
  if (d.nuage_entier) {
    return {run.nuage_points.get(), run.nb_points, nullptr, 0};
  }
  const int n = run.groups.n_points_in_group;
  return {groupe(run.groups, d.groupes[0]), n,
          d.groupes[1] < 0 ? nullptr : groupe(run.groups, d.groupes[1]),
          d.groupes[1] < 0 ? 0 : n};
}

// The exact least-squares line of every fit, and the gap of its descent's
// line from it; off the default arithmetic, the descent itself, from the
// same sums. Exact sums do not depend on the order of the points, so a
// pair, or the whole cloud, takes the sums of its groups.
void poser_droites_exactes(experience_t *run, const std::vector<cumul_mc> &c,
                           const reglages_descente &reglages, bool fils) {
  const bool precise = descente_precise_demandee(reglages);
  std::array<quadratique_t, kNombreAjustements> quadratiques{};
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    const description_ajustement &d = kAjustements[f];
    const cumul_mc cumul =
        d.nuage_entier     ? reunir(reunir(c[0], c[1]), c[2])
        : d.groupes[1] < 0 ? c[static_cast<std::size_t>(d.groupes[0])]
                           : reunir(c[static_cast<std::size_t>(d.groupes[0])],
                                    c[static_cast<std::size_t>(d.groupes[1])]);
    run->ajustements[f].exacte = resoudre(cumul);
    quadratiques[f] = quadratique(cumul);
  }
  if (precise) {
    // In a large run each descent on a thread of its own where one can be
    // had: a fit of some millions of points takes millions of passes.
    // With reglages.releve, each descent's curve beside its outcome.
    using descente_relevee =
        std::pair<resultat_descente, std::vector<point_courbe>>;
    std::array<std::future<descente_relevee>, kNombreAjustements> descentes;
    const auto descendre_exacte =
        [&reglages](const quadratique_t &q) -> descente_relevee {
      if (!reglages.releve) {
        return {descente_precise(q, reglages), {}};
      }
      releve_descente releve;
      const resultat_descente r = descente_precise(q, reglages, &releve);
      return {r, courbe_de(releve.estimations())};
    };
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      descentes[f] = fils ? lancer(descendre_exacte, std::cref(quadratiques[f]))
                          : std::async(std::launch::deferred, descendre_exacte,
                                       std::cref(quadratiques[f]));
    }
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      descente_relevee d = descentes[f].get();
      finir(&run->ajustements[f], d.first, points_de(*run, f));
      run->ajustements[f].courbe = std::move(d.second);
    }
  }
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    ajustement_t &fit = run->ajustements[f];
    fit.ecart = ecart(quadratiques[f], fit.droite);
    if (reglages.releve) {
      // A pair's curve is also measured on the group it leaves out.
      const auto g = groupe_laisse(f);
      figurer_courbe(fit.courbe, quadratiques[f],
                     g ? &quadratiques[*g] : nullptr);
    }
  }
}

// The cloud shuffled into kNombreGroupes groups. A generator's flux is a
// copy, so where memory runs out (the writing of the coordinates beside the
// shuffle holds blocks) the shuffle starts once more from the same draws
// when the cloud's taker has given its memory back: the groups are the
// same, only later. rand() itself cannot give its values twice, and no
// coordinates are written beside it.
void melanger_nuage(experience_t *run, const flux_tirages &flux, int taches,
                    std::atomic<std::size_t> *avancement,
                    preneur_nuage *preneur) {
  const auto melanger = [&] {
    create_group_random(
        &run->groups, run->nuage_points.get(), run->nb_points, kNombreGroupes,
        flux, taches, avancement, 0,
        run->groupe_des_points ? run->groupe_des_points->data() : nullptr);
  };
  try {
    melanger();
  } catch (const std::bad_alloc &) {
    if (!flux.divisible() || preneur == nullptr || !preneur->rendre_memoire()) {
      throw;
    }
    melanger();
  }
}

// Each group against the pair fitted without it.
std::array<comparaison_t, kNombreComparaisons> comparer(
    const experience_t &run) {
  // The group errors are held as floats, and subtracted and made absolute
  // in single precision.
  std::array<comparaison_t, kNombreComparaisons> comparaisons{};
  for (std::size_t c = 0; c < kNombreComparaisons; c++) {
    const ajustement_t &g = run.ajustements[kComparaisons[c].groupe];
    const ajustement_t &p = run.ajustements[kComparaisons[c].paire];
    comparaisons[c] = comparaison_t{
        g.cle, p.cle, soustraction_vecteur(g.droite, p.droite),
        std::fabs(static_cast<float>(g.erreur) - static_cast<float>(p.erreur))};
  }
  return comparaisons;
}

// The fits of the pairs and of the single groups, and the exact lines of
// all seven, each on its own thread where one can be had, set into the run
// beside the whole cloud's fit: every fit and error is a pure function of
// its points, so the figures do not depend on which finishes first.
void ajuster_groupes(experience_t *run, std::future<ajustement_t> nuage,
                     const reglages_descente &reglages, int taches) {
  std::array<std::future<ajustement_t>, kNombreAjustements> fits;
  fits[kNuage] = std::move(nuage);
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    if (f != kNuage) {
      fits[f] = lancer(ajuster, f, std::cref(reglages), points_de(*run, f));
    }
  }
  // The exact lines read the groups beside the descents.
  auto cumuls = lancer(cumuler_exactes, std::cref(run->groups), taches);
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    run->ajustements[f] = fits[f].get();
  }
  poser_droites_exactes(run, cumuls.get(), reglages, true);
}

// The seven fits of a small run and their exact lines, on the calling
// thread: the sums of all seven, then their descents side by side (see
// descentes_reglees), then each line's error. The same figures as one fit
// after another.
void ajuster_tout(experience_t *run, const reglages_descente &reglages) {
  std::array<points_ajustes, kNombreAjustements> points{};
  std::array<sommes_t, kNombreAjustements> sommes{};
  std::array<int, kNombreAjustements> comptes{};
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    points[f] = points_de(*run, f);
    ajustement_t &fit = run->ajustements[f];
    fit = sommer(f, points[f]);
    sommes[f] = fit.sommes;
    comptes[f] = fit.points;
  }
  if (!descente_precise_demandee(reglages) && reglages.releve) {
    // A curve is recorded by the descent of one fit at a time, which makes
    // the same passes as the lanes below.
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      descendre(&run->ajustements[f], reglages, points[f]);
    }
  } else if (!descente_precise_demandee(reglages)) {
    std::array<resultat_descente, kNombreAjustements> descentes{};
    descentes_reglees(sommes, comptes, reglages, descentes);
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      finir(&run->ajustements[f], descentes[f], points[f]);
    }
  }
  poser_droites_exactes(run, cumuler_exactes(run->groups, 1), reglages, false);
}

}  // namespace

experience_t calculer_experience(bool nombre_donne, int nb_points,
                                 const source_tirages &source,
                                 const reglages_descente &reglages,
                                 suivi_t &suivi, preneur_nuage *preneur,
                                 bool noter_groupes) {
  experience_t run{};
  run.nb_points = nb_points;
  if (noter_groupes) {
    run.groupe_des_points.emplace(static_cast<std::size_t>(nb_points));
  }
  std::atomic<std::size_t> points_tires{0};
  std::atomic<std::size_t> avancement{0};
  const arret_sur_exception garde(suivi);
  const auto total = static_cast<std::size_t>(nb_points);
  // The fits run on threads of their own, the whole cloud's beside the
  // shuffle, from kSeuilAjustements points on; below, on the calling thread.
  const bool en_parallele = nb_points >= kSeuilAjustements;

  // Cloud.
  suivi.suivre("drawing the cloud", &points_tires, total);
  run.nuage_points =
      construire_nuage(nombre_donne, nb_points, source, &points_tires);
  if (preneur != nullptr) {
    preneur->nuage_pret(run.nuage_points, nb_points);
  }

  // The whole-cloud fit needs nothing of the shuffle, so in a large run it
  // runs beside it.
  std::future<ajustement_t> nuage;
  if (en_parallele) {
    nuage =
        lancer(ajuster, kNuage, std::cref(reglages), points_de(run, kNuage));
  }

  // Groups: the shuffle draws after the cloud's draws, one a point.
  suivi.suivre("shuffling the cloud into three groups", &avancement,
               kAvancementComplet);
  melanger_nuage(&run, source.flux.suite(nombre_donne ? total : 0),
                 source.taches, &avancement, preneur);
  suivi.suivre("fitting the lines");
  if (en_parallele) {
    ajuster_groupes(&run, std::move(nuage), reglages, source.taches);
  } else {
    ajuster_tout(&run, reglages);
  }
  run.comparaisons = comparer(run);
  return run;
}

bool a_diverge(const ajustement_t &fit) {
  return !std::isfinite(fit.droite.x) || !std::isfinite(fit.droite.y);
}

bool a_converge(const ajustement_t &fit) {
  return (fit.arret == arret_descente::pas ||
          fit.arret == arret_descente::gradient) &&
         !a_diverge(fit);
}

bool arrete_loin(const ajustement_t &fit) {
  return !a_diverge(fit) && fit.ecart && fit.ecart->exces_relatif &&
         *fit.ecart->exces_relatif > kExcesRelatifSignale;
}

bool reglages_changes(const reglages_descente &r) {
  const reglages_descente d{};
  return r.taux != d.taux || r.automatique != d.automatique ||
         r.tolerance != d.tolerance ||
         r.max_passes.value_or(kPassesPlafond) != kPassesPlafond ||
         descente_precise_demandee(r);
}

bool a_diverge(const experience_t &run) {
  return std::ranges::any_of(
      run.ajustements, [](const ajustement_t &fit) { return a_diverge(fit); });
}

}  // namespace regression
