#include "moindres_carres.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "parallele.h"

namespace regression {

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// The points are read in blocks of this many; a block's integer sums fit
// in 128 bits but t^2's, which carries into one more word.
constexpr int kBloc = 4096;
// t = y - x is scaled by 2^kEchelle to an integer.
constexpr int kEchelle = 56;
constexpr double kFacteur = 0x1p56;  // 2^kEchelle, by which t scales exactly
constexpr double kLimiteX = 2147483648.0;  // 2^31
constexpr double kLimiteT = 64.0;
constexpr double kInfini = std::numeric_limits<double>::infinity();

entier_long en_entier(i128 v) {
  return entier_long::de_128(static_cast<std::uint64_t>(v),
                             static_cast<std::int64_t>(v >> 64));
}

// One block's exact sums, or false where a point is off the grid.
struct bloc_entier {
  std::int64_t sx = 0;
  i128 st = 0, sxx = 0, sxt = 0;
  u128 stt_bas = 0;
  std::uint64_t stt_haut = 0;
};

bool cumuler_bloc_entier(const point_t *points, int n, bloc_entier *b) {
  // The sums in locals, which stay in registers through the loop.
  bloc_entier s;
  for (int i = 0; i < n; i++) {
    const double x = points[i].x;
    const double y = points[i].y;
    // t = y - x, which must be exact: its rounding error is zero.
    const somme_exacte t = deux_sommes(y, -x);
    if (!(std::fabs(x) < kLimiteX) || !(std::fabs(t.s) < kLimiteT) ||
        t.e != 0.0) {
      return false;
    }
    const auto X = static_cast<std::int64_t>(x);
    const double t_echelle = t.s * kFacteur;
    const auto T = static_cast<std::int64_t>(t_echelle);
    if (static_cast<double>(X) != x || static_cast<double>(T) != t_echelle) {
      return false;
    }
    s.sx += X;
    s.st += T;
    s.sxx += static_cast<i128>(X * X);  // below 2^62
    s.sxt += i128{X} * T;
    const auto tt = static_cast<u128>(i128{T} * T);
    s.stt_bas += tt;
    s.stt_haut += s.stt_bas < tt ? 1 : 0;
  }
  *b = s;
  return true;
}

// One block's sums with compensation: each sum is a high part, updated
// error-free, and a low part gathering the errors and the products' low
// parts, which stay small beside it.
struct bloc_dd {
  somme_exacte sdx{}, sdy{}, sdxx{}, sdxy{}, sdyy{};
  double xmin = kInfini, xmax = -kInfini, ymin = kInfini, ymax = -kInfini;
};

void ajouter(somme_exacte *somme, somme_exacte terme) {
  const somme_exacte s = deux_sommes(somme->s, terme.s);
  somme->s = s.s;
  somme->e = (s.e + terme.e) + somme->e;
}

void cumuler_bloc_dd(const point_t *points, int n, point_t centre, bloc_dd *b) {
  for (int i = 0; i < n; i++) {
    const point_t p = points[i];
    // The offsets exactly, as two doubles each, then their products.
    const somme_exacte dx = deux_sommes(p.x, -centre.x);
    const somme_exacte dy = deux_sommes(p.y, -centre.y);
    somme_exacte xx = deux_produits(dx.s, dx.s);
    xx.e = (2.0 * (dx.s * dx.e)) + xx.e;
    somme_exacte xy = deux_produits(dx.s, dy.s);
    xy.e = ((dx.s * dy.e) + (dx.e * dy.s)) + xy.e;
    somme_exacte yy = deux_produits(dy.s, dy.s);
    yy.e = (2.0 * (dy.s * dy.e)) + yy.e;
    ajouter(&b->sdx, dx);
    ajouter(&b->sdy, dy);
    ajouter(&b->sdxx, xx);
    ajouter(&b->sdxy, xy);
    ajouter(&b->sdyy, yy);
    b->xmin = std::min(b->xmin, p.x);
    b->xmax = std::max(b->xmax, p.x);
    b->ymin = std::min(b->ymin, p.y);
    b->ymax = std::max(b->ymax, p.y);
  }
}

dd_t en_dd(somme_exacte s) { return dd_de(s.s) + dd_de(s.e); }

// A block of one group: where it starts and how many points it holds.
struct bloc_t {
  std::size_t groupe;
  const point_t *debut;
  int n;
};

std::vector<bloc_t> decouper(
    const std::vector<std::span<const point_t>> &groupes) {
  std::vector<bloc_t> blocs;
  for (std::size_t g = 0; g < groupes.size(); g++) {
    const auto taille = static_cast<std::ptrdiff_t>(groupes[g].size());
    for (std::ptrdiff_t i = 0; i < taille; i += kBloc) {
      blocs.push_back(
          {g, groupes[g].data() + i,
           static_cast<int>(std::min<std::ptrdiff_t>(kBloc, taille - i))});
    }
  }
  return blocs;
}

// Runs traiter(b) for every block b, the blocks shared out in contiguous
// runs over up to `taches` threads.
template <typename F>
void pour_chaque_bloc(std::size_t nb_blocs, int taches, const F &traiter) {
  const int utiles =
      static_cast<int>(std::clamp<std::size_t>(nb_blocs, 1, taches));
  en_parallele(utiles, [&](int p) {
    const std::size_t debut = nb_blocs * p / utiles;
    const std::size_t fin = nb_blocs * (p + 1) / utiles;
    for (std::size_t b = debut; b < fin; b++) {
      traiter(b);
    }
  });
}

// The integer method over every block, or nothing where a point is off its
// grid.
std::optional<std::vector<cumul_mc>> cumuler_entiers(
    const std::vector<bloc_t> &blocs, std::size_t nb_groupes, int taches) {
  std::vector<bloc_entier> sommes(blocs.size());
  std::vector<std::uint8_t> bons(blocs.size(), 0);
  pour_chaque_bloc(blocs.size(), taches, [&](std::size_t b) {
    bons[b] =
        cumuler_bloc_entier(blocs[b].debut, blocs[b].n, &sommes[b]) ? 1 : 0;
  });
  if (std::find(bons.begin(), bons.end(), 0) != bons.end()) {
    return std::nullopt;
  }
  std::vector<cumul_mc> cumuls(nb_groupes);
  for (std::size_t b = 0; b < blocs.size(); b++) {
    cumul_mc &c = cumuls[blocs[b].groupe];
    const bloc_entier &s = sommes[b];
    c.n += blocs[b].n;
    c.sx = c.sx + entier_long(s.sx);
    c.st = c.st + en_entier(s.st);
    c.sxx = c.sxx + en_entier(s.sxx);
    c.sxt = c.sxt + en_entier(s.sxt);
    c.stt = c.stt +
            entier_long::de_mots(static_cast<std::uint64_t>(s.stt_bas),
                                 static_cast<std::uint64_t>(s.stt_bas >> 64),
                                 s.stt_haut);
  }
  return cumuls;
}

std::vector<cumul_mc> cumuler_dd(
    const std::vector<std::span<const point_t>> &groupes,
    const std::vector<bloc_t> &blocs, int taches) {
  // The centre only has to lie near the points, so that the offsets are
  // small beside the coordinates: the plain mean will do.
  double sx = 0.0, sy = 0.0;
  std::size_t n = 0;
  for (const auto &groupe : groupes) {
    for (const point_t &p : groupe) {
      sx += p.x;
      sy += p.y;
    }
    n += groupe.size();
  }
  point_t centre{};
  if (n > 0 && std::isfinite(sx) && std::isfinite(sy)) {
    centre = {sx / static_cast<double>(n), sy / static_cast<double>(n)};
  }
  std::vector<bloc_dd> sommes(blocs.size());
  pour_chaque_bloc(blocs.size(), taches, [&](std::size_t b) {
    cumuler_bloc_dd(blocs[b].debut, blocs[b].n, centre, &sommes[b]);
  });
  std::vector<cumul_mc> cumuls(groupes.size());
  for (cumul_mc &c : cumuls) {
    c.entier = false;
    c.centre = centre;
    c.xmin = c.ymin = kInfini;
    c.xmax = c.ymax = -kInfini;
  }
  for (std::size_t b = 0; b < blocs.size(); b++) {
    cumul_mc &c = cumuls[blocs[b].groupe];
    const bloc_dd &s = sommes[b];
    c.n += blocs[b].n;
    c.sdx = c.sdx + en_dd(s.sdx);
    c.sdy = c.sdy + en_dd(s.sdy);
    c.sdxx = c.sdxx + en_dd(s.sdxx);
    c.sdxy = c.sdxy + en_dd(s.sdxy);
    c.sdyy = c.sdyy + en_dd(s.sdyy);
    c.xmin = std::min(c.xmin, s.xmin);
    c.xmax = std::max(c.xmax, s.xmax);
    c.ymin = std::min(c.ymin, s.ymin);
    c.ymax = std::max(c.ymax, s.ymax);
  }
  return cumuls;
}

// The standard errors, from figures already accurate: no step below
// cancels, so rounding each to double on the way costs a few ulps at most.
// somme_xx is the raw sum of x^2, and sxx the centred one.
moindres_carres_t finir(double n, dd_t pente, dd_t ordonnee, dd_t erreur,
                        dd_t sxx, dd_t somme_xx, std::optional<dd_t> r2) {
  moindres_carres_t mc{
      arrondi(pente), arrondi(ordonnee), std::max(0.0, arrondi(erreur)),
      std::nullopt,   std::nullopt,      std::nullopt};
  if (n >= 3.0) {
    const dd_t sigma2 = erreur / dd_de(n - 2.0);
    mc.ecart_pente = std::sqrt(std::max(0.0, arrondi(sigma2 / sxx)));
    mc.ecart_ordonnee = std::sqrt(
        std::max(0.0, arrondi(sigma2 * (somme_xx / (dd_de(n) * sxx)))));
  }
  if (r2) {
    mc.r2 = arrondi(*r2);
  }
  return mc;
}

// The integer method: with D = n Sxx - Sx^2, N = n Sxt - Sx St and
// E = n Stt - St^2, and t = (y - x) 2^-56 folded back in, every figure is
// a ratio of exact integers, each rounded to a double-double only once it
// is formed, so nothing cancels in floating point.
std::optional<moindres_carres_t> resoudre_entier(const cumul_mc &c) {
  const entier_long n(c.n);
  const entier_long D = (n * c.sxx) - (c.sx * c.sx);
  if (D.nul()) {
    return std::nullopt;
  }
  const entier_long N = (n * c.sxt) - (c.sx * c.st);
  const entier_long E = (n * c.stt) - (c.st * c.st);
  const dd_t d = D.en_dd();
  const dd_t nd = dd_de(static_cast<double>(c.n));
  // n Sum(x y) - Sum(x) Sum(y) and n Sum(y^2) - Sum(y)^2, times 2^56 and
  // 2^112, with y = x + t.
  const entier_long nxy = D.decale(kEchelle) + N;
  const entier_long nyy = D.decale(2 * kEchelle) + N.decale(kEchelle + 1) + E;
  const dd_t pente = nxy.en_dd() / D.decale(kEchelle).en_dd();
  const dd_t ordonnee = fois_puissance_de_deux(
      ((c.st * c.sxx) - (c.sx * c.sxt)).en_dd() / d, -kEchelle);
  const dd_t erreur = fois_puissance_de_deux(
      ((E * D) - (N * N)).en_dd() / (nd * d), -2 * kEchelle);
  std::optional<dd_t> r2;
  if (!nyy.nul()) {
    r2 = (nxy * nxy).en_dd() / (D * nyy).en_dd();
  }
  return finir(static_cast<double>(c.n), pente, ordonnee, erreur, d / nd,
               c.sxx.en_dd(), r2);
}

// The double-double method, from the centred sums Sxx, Sxy and Syy.
std::optional<moindres_carres_t> resoudre_dd(const cumul_mc &c) {
  if (c.n < 2 || !(c.xmin < c.xmax)) {
    return std::nullopt;
  }
  const double n = static_cast<double>(c.n);
  const dd_t nd = dd_de(n);
  const dd_t sxx = c.sdxx - ((c.sdx * c.sdx) / nd);
  const dd_t moyenne_x = dd_de(c.centre.x) + (c.sdx / nd);
  const dd_t somme_xx = sxx + (nd * moyenne_x * moyenne_x);
  if (c.ymin == c.ymax) {
    // Every y the same: the line is flat through them, and fits exactly.
    return finir(n, dd_de(0.0), dd_de(c.ymin), dd_de(0.0), sxx, somme_xx,
                 std::nullopt);
  }
  const dd_t sxy = c.sdxy - ((c.sdx * c.sdy) / nd);
  const dd_t syy = c.sdyy - ((c.sdy * c.sdy) / nd);
  const dd_t pente = sxy / sxx;
  const dd_t moyenne_y = dd_de(c.centre.y) + (c.sdy / nd);
  const dd_t ordonnee = moyenne_y - (pente * moyenne_x);
  const dd_t erreur = syy - (pente * sxy);
  const dd_t r2 = (sxy * sxy) / (sxx * syy);
  return finir(n, pente, ordonnee, erreur, sxx, somme_xx, r2);
}

}  // namespace

std::vector<cumul_mc> cumuler_groupes(
    const std::vector<std::span<const point_t>> &groupes, int taches) {
  const std::vector<bloc_t> blocs = decouper(groupes);
  if (auto cumuls = cumuler_entiers(blocs, groupes.size(), taches)) {
    return std::move(*cumuls);
  }
  return cumuler_dd(groupes, blocs, taches);
}

cumul_mc reunir(const cumul_mc &a, const cumul_mc &b) {
  cumul_mc c = a;
  c.n = a.n + b.n;
  if (a.entier) {
    c.sx = a.sx + b.sx;
    c.st = a.st + b.st;
    c.sxx = a.sxx + b.sxx;
    c.sxt = a.sxt + b.sxt;
    c.stt = a.stt + b.stt;
  } else {
    c.sdx = a.sdx + b.sdx;
    c.sdy = a.sdy + b.sdy;
    c.sdxx = a.sdxx + b.sdxx;
    c.sdxy = a.sdxy + b.sdxy;
    c.sdyy = a.sdyy + b.sdyy;
    c.xmin = std::min(a.xmin, b.xmin);
    c.xmax = std::max(a.xmax, b.xmax);
    c.ymin = std::min(a.ymin, b.ymin);
    c.ymax = std::max(a.ymax, b.ymax);
  }
  return c;
}

std::optional<moindres_carres_t> resoudre(const cumul_mc &cumul) {
  return cumul.entier ? resoudre_entier(cumul) : resoudre_dd(cumul);
}

namespace {

quadratique_t quadratique_entier(const cumul_mc &c) {
  quadratique_t q{};
  const entier_long n(c.n);
  q.n = dd_de(static_cast<double>(c.n));
  q.A = c.sxx.en_dd();
  q.B = c.sx.en_dd();
  // y = x + t 2^-56: the sums of x y and y, formed exactly, rounded once.
  q.C = fois_puissance_de_deux((c.sxx.decale(kEchelle) + c.sxt).en_dd(),
                               -kEchelle);
  q.D =
      fois_puissance_de_deux((c.sx.decale(kEchelle) + c.st).en_dd(), -kEchelle);
  const entier_long D = (n * c.sxx) - (c.sx * c.sx);
  q.determinant = D.en_dd();
  q.moyenne_x = c.n > 0 ? q.B / q.n : dd_de(0.0);
  if (D.nul()) {
    return q;
  }
  const entier_long N = (n * c.sxt) - (c.sx * c.st);
  const entier_long E = (n * c.stt) - (c.st * c.st);
  const entier_long nxy = D.decale(kEchelle) + N;
  q.ligne = std::array<dd_t, 2>{
      nxy.en_dd() / D.decale(kEchelle).en_dd(),
      fois_puissance_de_deux(
          ((c.st * c.sxx) - (c.sx * c.sxt)).en_dd() / q.determinant,
          -kEchelle)};
  q.erreur_minimale = fois_puissance_de_deux(
      ((E * D) - (N * N)).en_dd() / (q.n * q.determinant), -2 * kEchelle);
  return q;
}

quadratique_t quadratique_dd(const cumul_mc &c) {
  quadratique_t q{};
  const double n = static_cast<double>(c.n);
  q.n = dd_de(n);
  if (c.n == 0) {
    return q;
  }
  const dd_t sxx = c.sdxx - ((c.sdx * c.sdx) / q.n);
  const dd_t sxy = c.sdxy - ((c.sdx * c.sdy) / q.n);
  const dd_t syy = c.sdyy - ((c.sdy * c.sdy) / q.n);
  const dd_t mx = dd_de(c.centre.x) + (c.sdx / q.n);
  const dd_t my = dd_de(c.centre.y) + (c.sdy / q.n);
  q.moyenne_x = mx;
  q.A = sxx + (q.n * mx * mx);
  q.B = q.n * mx;
  q.C = sxy + (q.n * mx * my);
  q.D = q.n * my;
  q.determinant = q.n * sxx;
  if (c.n < 2 || !(c.xmin < c.xmax)) {
    q.determinant = dd_de(0.0);
    return q;
  }
  const dd_t pente = sxy / sxx;
  q.ligne = std::array<dd_t, 2>{pente, my - (pente * mx)};
  q.erreur_minimale = syy - (pente * sxy);
  return q;
}

}  // namespace

quadratique_t quadratique(const cumul_mc &cumul) {
  return cumul.entier ? quadratique_entier(cumul) : quadratique_dd(cumul);
}

dd_t exces_quadratique(const quadratique_t &q, vector_t v) {
  const dd_t da = dd_de(v.x) - (*q.ligne)[0];
  const dd_t db = dd_de(v.y) - (*q.ligne)[1];
  const dd_t centre = db + (q.moyenne_x * da);
  return (q.n * centre * centre) + ((q.determinant / q.n) * da * da);
}

std::optional<ecart_t> ecart(const quadratique_t &q, vector_t v) {
  if (!q.ligne) {
    return std::nullopt;
  }
  const dd_t da = dd_de(v.x) - (*q.ligne)[0];
  const dd_t db = dd_de(v.y) - (*q.ligne)[1];
  const dd_t exces = exces_quadratique(q, v);
  ecart_t e{arrondi(exces), std::nullopt, arrondi(da), arrondi(db)};
  if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    e = {nan, std::nullopt, nan, nan};
  }
  if (q.erreur_minimale.hi > 0.0) {
    e.exces_relatif = arrondi(exces / q.erreur_minimale);
  }
  return e;
}

std::optional<moindres_carres_t> moindres_carres_exacts(const point_t *points,
                                                        int n) {
  const std::vector<std::span<const point_t>> groupe = {
      {points, static_cast<std::size_t>(std::max(0, n))}};
  return resoudre(cumuler_groupes(groupe, 1).front());
}

}  // namespace regression
