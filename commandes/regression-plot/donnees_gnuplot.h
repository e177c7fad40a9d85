// What gnuplot reads: lines of numbers written here, then one of the fixed
// programs, which draws from them. The numbers are written as the shortest
// text that reads back to the same double, so that gnuplot draws exactly
// the doubles the files hold; nothing but numbers and the fixed names of
// the program's own variables is written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format_image.h"
#include "lecture_courbe.h"
#include "lecture_document.h"
#include "lecture_etude.h"
#include "lecture_jeu.h"

namespace regression {

// The picture's kind and size (0 by 0 for the program's default).
struct page {
  format_image format = format_image::png;
  unsigned largeur = 0, hauteur = 0;
};

// The program that draws the run `jeu` with its lines `lignes` (seven
// where `document` is true, four otherwise): its numbers, then `programme`
// (nuage.gp). With `exacte`, the whole cloud's exact line, each point is
// given as its distance from that line, y - (a x + b), for the residuals'
// picture.
std::string programme_du_run(const jeu_lu &jeu, const droites &lignes,
                             bool document, const page &p,
                             const std::optional<droite> &exacte,
                             const std::string &programme);

// The program that draws the study of `runs`: its numbers, then
// `programme` (etude.gp).
std::string programme_de_l_etude(const std::vector<run_d_etude> &runs,
                                 const page &p, const std::string &programme);

// The program that draws the curve of a run's descents: its numbers, then
// `programme` (courbe.gp). With `quadratique`, the whole cloud's, the
// contours of its squared error through the path's estimates at passes 0,
// 1, 2, 5, 10, 20, 50, ..., and its exact line.
std::string programme_de_la_courbe(
    const courbe_lue &courbe,
    const std::optional<quadratique_nuage> &quadratique, const page &p,
    const std::string &programme);

// The passes whose estimates the contours go through: 0, 1, 2, 5, 10, 20,
// 50, ... up to `derniere`.
std::vector<long long> passes_des_contours(long long derniere);

}  // namespace regression
