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
#include "parallele.h"

namespace regression {

namespace {

// Work that can run beside the rest runs on a thread of its own; where no
// thread can be started (a tight address-space limit), it runs when its
// result is asked for.
constexpr auto kLancement = std::launch::async | std::launch::deferred;

// From this many points a generated cloud is gathered from its tenths: a
// cloud of 16 MiB or more leaves the cache that the tenths still fit in.
constexpr int kSeuilDixiemes = 1 << 20;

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
// default table, so its array is not zeroed first. A large generated cloud
// from a generator keeps each point's tenths in *dixiemes until the gather,
// which then reads a byte of them for each point rather than the point
// itself out of a cloud sixteen times their size; they are had only where
// memory is left for them once the cloud is.
std::unique_ptr<point_t[]> construire_nuage(
    bool nombre_donne, int nb_points, const source_tirages &source,
    std::atomic<std::size_t> *faits,
    std::unique_ptr<std::uint8_t[]> *dixiemes) {
  const auto total = static_cast<std::size_t>(nb_points);
  auto nuage_points = std::make_unique_for_overwrite<point_t[]>(total);
  if (nombre_donne && source.flux.divisible() && nb_points >= kSeuilDixiemes) {
    try {
      *dixiemes = std::make_unique_for_overwrite<std::uint8_t[]>(total);
    } catch (const std::bad_alloc &) {
    }
  }
  if (!nombre_donne) {
    std::copy(std::begin(nuage_defaut), std::end(nuage_defaut),
              nuage_points.get());
  } else {
    generate_points(nuage_points.get(), nb_points, source.flux, source.taches,
                    faits, dixiemes->get());
  }
  return nuage_points;
}

// The fit of groups a and b one after the other, as over the two joined:
// the sums, and then the squared error, run over group a and go on over
// group b, operation for operation as over a joined copy, which is never
// made. A single group, or the whole cloud, is the case of an empty b.
struct points_ajustes {
  const point_t *a;
  int na;
  const point_t *b;
  int nb;
};

// Fit f of the table, its key, name and count set, its sums not yet made.
ajustement_t ouvrir(std::size_t f, const points_ajustes &p) {
  ajustement_t fit{};
  fit.cle = kAjustements[f].cle;
  fit.nom = kAjustements[f].nom;
  fit.points = p.na + p.nb;
  return fit;
}

// Fit f of the table, its sums made over its points p.
ajustement_t sommer(std::size_t f, const points_ajustes &p) {
  ajustement_t fit = ouvrir(f, p);
  fit.sommes = cumuler_sommes(cumuler_sommes({0.0, 0.0, 0.0, 0.0}, p.a, p.na),
                              p.b, p.nb);
  return fit;
}

// The descent's outcome set into its fit; the line's error is made apart.
void poser(ajustement_t *fit, const resultat_descente &descente) {
  fit->droite = descente.droite;
  fit->passes = descente.passes;
  fit->arret = descente.arret;
  fit->taux = descente.taux;
  fit->inertie = descente.inertie;
}

void finir(ajustement_t *fit, const resultat_descente &descente,
           const points_ajustes &p) {
  poser(fit, descente);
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

// The whole cloud's fit: its sums, its descent and its line's error, each
// a reading of the cloud. The accurate descent waits for the exact sums
// (poser_droites_exactes), and the error with it.
ajustement_t ajuster_nuage(const reglages_descente &reglages,
                           const points_ajustes &p) {
  ajustement_t fit = sommer(kNuage, p);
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

// The fits made of groups read each group once for all their sums, and once
// for all their errors, rather than once for each fit: a fit's running sums
// (or error) over its first group, then on over its second, are the same
// operations whichever other fits ride along the same reading. A pair's
// sums over its first group are that group's own, so they start from
// them; its error, made with its own line, starts from nothing. The groups
// are read in order, and a pair's first group comes before its second, so
// that a pair's running figures are there when its second group is read.
static_assert(std::ranges::all_of(kAjustements, [](const auto &a) {
  return a.nuage_entier || a.groupes[1] < 0 || a.groupes[0] < a.groupes[1];
}));

// Whether fit f is made of groups and reads group g first, or second.
bool commence_par(std::size_t f, int g) {
  return !kAjustements[f].nuage_entier && kAjustements[f].groupes[0] == g;
}
bool continue_par(std::size_t f, int g) {
  return !kAjustements[f].nuage_entier && kAjustements[f].groupes[1] == g;
}

// On several threads the readings go in two waves, each over the groups
// side by side: first what starts on each group, then what goes on over
// it; on one, each group is read once for both. The figures are the same.
enum class vague { tout, debuts, suites };

template <typename F>
void par_vagues(int nb_groupes, int taches, const F &lire) {
  if (taches <= 1) {
    for (int g = 0; g < nb_groupes; g++) {
      lire(g, vague::tout);
    }
    return;
  }
  const int fils = std::min(taches, nb_groupes);
  for (const vague v : {vague::debuts, vague::suites}) {
    en_parallele(fils, [&](int p) {
      for (int g = p; g < nb_groupes; g += fils) {
        lire(g, v);
      }
    });
  }
}

// The sums of every fit made of groups, each group read once on one thread
// (twice on several, one wave each).
void sommer_groupes(experience_t *run, int taches) {
  const group_t &groups = run->groups;
  const int n = groups.n_points_in_group;
  std::vector<sommes_t> propres(static_cast<std::size_t>(groups.n_groups));
  std::array<sommes_t, kNombreAjustements> sommes{};
  par_vagues(groups.n_groups, taches, [&](int g, vague v) {
    // Slot 0 the group's own sums, then the pairs that go on over it.
    std::array<sommes_t, kNombreAjustements + 1> lues{};
    std::array<std::size_t, kNombreAjustements + 1> fits{};
    const std::size_t premier = v == vague::suites ? 1 : 0;
    std::size_t k = 1;
    if (v != vague::debuts) {
      for (std::size_t f = 0; f < kNombreAjustements; f++) {
        if (continue_par(f, g)) {
          lues[k] =
              propres[static_cast<std::size_t>(kAjustements[f].groupes[0])];
          fits[k++] = f;
        }
      }
    }
    const std::span<sommes_t> a_lire(lues.data() + premier, k - premier);
    cumuler_sommes(a_lire, groupe(groups, g), n);
    if (v != vague::suites) {
      propres[static_cast<std::size_t>(g)] = lues[0];
    }
    for (std::size_t i = 1; i < k; i++) {
      sommes[fits[i]] = lues[i];
    }
  });
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    if (kAjustements[f].nuage_entier) {
      continue;
    }
    ajustement_t &fit = run->ajustements[f];
    fit = ouvrir(f, points_de(*run, f));
    fit.sommes =
        kAjustements[f].groupes[1] < 0
            ? propres[static_cast<std::size_t>(kAjustements[f].groupes[0])]
            : sommes[f];
  }
}

// The squared error of every fit made of groups, from its line: each group
// read once on one thread (twice on several, one wave each).
void mesurer_groupes(experience_t *run, int taches) {
  const group_t &groups = run->groups;
  const int n = groups.n_points_in_group;
  std::array<double, kNombreAjustements> erreurs{};
  par_vagues(groups.n_groups, taches, [&](int g, vague v) {
    std::array<vector_t, kNombreAjustements> droites{};
    std::array<double, kNombreAjustements> lues{};
    std::array<std::size_t, kNombreAjustements> fits{};
    std::size_t k = 0;
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      if ((v != vague::suites && commence_par(f, g)) ||
          (v != vague::debuts && continue_par(f, g))) {
        droites[k] = run->ajustements[f].droite;
        lues[k] = commence_par(f, g) ? 0.0 : erreurs[f];
        fits[k++] = f;
      }
    }
    cumuler_erreurs(std::span<const vector_t>(droites.data(), k),
                    std::span<double>(lues.data(), k), groupe(groups, g), n);
    for (std::size_t i = 0; i < k; i++) {
      erreurs[fits[i]] = lues[i];
    }
  });
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    if (!kAjustements[f].nuage_entier) {
      run->ajustements[f].erreur = erreurs[f];
    }
  }
}

// The whole cloud's squared error, from its line.
void mesurer_nuage(experience_t *run) {
  ajustement_t &fit = run->ajustements[kNuage];
  fit.erreur = erreur_quadratique(fit.droite.x, fit.droite.y,
                                  run->nuage_points.get(), run->nb_points);
}

// The default descents of the fits made of groups, their sums made, side
// by side (see descentes_reglees); with reglages.releve, one at a time,
// each recording its curve, which makes the same passes.
void descendre_groupes(experience_t *run, const reglages_descente &reglages) {
  if (reglages.releve) {
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      if (kAjustements[f].nuage_entier) {
        continue;
      }
      ajustement_t &fit = run->ajustements[f];
      releve_descente releve;
      poser(&fit, descente_reglee(fit.sommes, fit.points, reglages, &releve));
      fit.courbe = courbe_de(releve.estimations());
    }
    return;
  }
  std::array<sommes_t, kNombreAjustements> sommes{};
  std::array<int, kNombreAjustements> comptes{};
  std::array<std::size_t, kNombreAjustements> fits{};
  std::size_t k = 0;
  for (std::size_t f = 0; f < kNombreAjustements; f++) {
    if (!kAjustements[f].nuage_entier) {
      sommes[k] = run->ajustements[f].sommes;
      comptes[k] = run->ajustements[f].points;
      fits[k++] = f;
    }
  }
  std::array<resultat_descente, kNombreAjustements> descentes{};
  descentes_reglees(std::span<const sommes_t>(sommes.data(), k), comptes,
                    reglages, descentes);
  for (std::size_t i = 0; i < k; i++) {
    poser(&run->ajustements[fits[i]], descentes[i]);
  }
}

// The exact least-squares line of every fit, and the gap of its descent's
// line from it; off the default arithmetic, the descent itself, from the
// same sums, and then the lines' errors. Exact sums do not depend on the
// order of the points, so a pair, or the whole cloud, takes the sums of
// its groups.
void poser_droites_exactes(experience_t *run, const std::vector<cumul_mc> &c,
                           const reglages_descente &reglages, bool fils,
                           int taches) {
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
      poser(&run->ajustements[f], d.first);
      run->ajustements[f].courbe = std::move(d.second);
    }
    mesurer_nuage(run);
    mesurer_groupes(run, taches);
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

// The cloud shuffled into kNombreGroupes groups, gathered from the tenths
// where there are some; they go once the groups are made. A generator's
// flux is a copy, so where memory runs out the shuffle starts once more
// from the same draws: first without the tenths, then when the cloud's
// taker (the writing of the coordinates beside the shuffle holds blocks)
// has given its memory back. The groups are the same, only later. rand()
// itself cannot give its values twice, and no coordinates are written
// beside it.
void melanger_nuage(experience_t *run, const flux_tirages &flux, int taches,
                    std::atomic<std::size_t> *avancement,
                    preneur_nuage *preneur,
                    std::unique_ptr<std::uint8_t[]> *dixiemes) {
  const auto melanger = [&] {
    create_group_random(
        &run->groups, run->nuage_points.get(), run->nb_points, kNombreGroupes,
        flux, taches, avancement, 0,
        run->groupe_des_points ? run->groupe_des_points->data() : nullptr,
        nullptr, dixiemes->get());
  };
  bool memoire_rendue = false;
  for (;;) {
    try {
      melanger();
      break;
    } catch (const std::bad_alloc &) {
      if (!flux.divisible()) {
        throw;
      }
      if (*dixiemes != nullptr) {
        dixiemes->reset();
      } else if (memoire_rendue || preneur == nullptr ||
                 !preneur->rendre_memoire()) {
        throw;
      } else {
        memoire_rendue = true;
      }
    }
  }
  dixiemes->reset();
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

// The fits of the pairs and of the single groups, with the exact lines of
// all seven read beside them on threads of their own where they can be had,
// set into the run beside the whole cloud's fit: every fit and error is a
// pure function of its points, so the figures do not depend on which
// finishes first.
void ajuster_groupes(experience_t *run, std::future<ajustement_t> nuage,
                     const reglages_descente &reglages, int taches) {
  auto cumuls = lancer(cumuler_exactes, std::cref(run->groups), taches);
  sommer_groupes(run, taches);
  if (!descente_precise_demandee(reglages)) {
    descendre_groupes(run, reglages);
    mesurer_groupes(run, taches);
  }
  run->ajustements[kNuage] = nuage.get();
  poser_droites_exactes(run, cumuls.get(), reglages, true, taches);
}

// The seven fits of a small run and their exact lines, on the calling
// thread: the sums of all seven, then their descents side by side (see
// descentes_reglees), then each line's error. The same figures as one fit
// after another.
void ajuster_tout(experience_t *run, const reglages_descente &reglages) {
  run->ajustements[kNuage] = sommer(kNuage, points_de(*run, kNuage));
  sommer_groupes(run, 1);
  if (!descente_precise_demandee(reglages) && reglages.releve) {
    // A curve is recorded by the descent of one fit at a time, which makes
    // the same passes as the lanes below.
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      ajustement_t &fit = run->ajustements[f];
      releve_descente releve;
      poser(&fit, descente_reglee(fit.sommes, fit.points, reglages, &releve));
      fit.courbe = courbe_de(releve.estimations());
    }
  } else if (!descente_precise_demandee(reglages)) {
    std::array<sommes_t, kNombreAjustements> sommes{};
    std::array<int, kNombreAjustements> comptes{};
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      sommes[f] = run->ajustements[f].sommes;
      comptes[f] = run->ajustements[f].points;
    }
    std::array<resultat_descente, kNombreAjustements> descentes{};
    descentes_reglees(sommes, comptes, reglages, descentes);
    for (std::size_t f = 0; f < kNombreAjustements; f++) {
      poser(&run->ajustements[f], descentes[f]);
    }
  }
  if (!descente_precise_demandee(reglages)) {
    mesurer_nuage(run);
    mesurer_groupes(run, 1);
  }
  poser_droites_exactes(run, cumuler_exactes(run->groups, 1), reglages, false,
                        1);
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
  std::unique_ptr<std::uint8_t[]> dixiemes;
  suivi.suivre("drawing the cloud", &points_tires, total);
  run.nuage_points = construire_nuage(nombre_donne, nb_points, source,
                                      &points_tires, &dixiemes);
  if (preneur != nullptr) {
    preneur->nuage_pret(run.nuage_points, nb_points);
  }

  // The whole-cloud fit needs nothing of the shuffle, so in a large run it
  // runs beside it.
  std::future<ajustement_t> nuage;
  if (en_parallele) {
    nuage = lancer(ajuster_nuage, std::cref(reglages), points_de(run, kNuage));
  }

  // Groups: the shuffle draws after the cloud's draws, one a point.
  suivi.suivre("shuffling the cloud into three groups", &avancement,
               kAvancementComplet);
  melanger_nuage(&run, source.flux.suite(nombre_donne ? total : 0),
                 source.taches, &avancement, preneur, &dixiemes);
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
