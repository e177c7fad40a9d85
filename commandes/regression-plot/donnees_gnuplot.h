// What gnuplot reads: lines of numbers written here, then one of the fixed
// programs, which draws from them. The numbers are written as the shortest
// text that reads back to the same double, so that gnuplot draws exactly
// the doubles the files hold; nothing but numbers and the fixed names of
// the program's own variables is written.
#pragma once

#include <string>
#include <vector>

#include "lecture_document.h"
#include "lecture_etude.h"
#include "lecture_jeu.h"

namespace regression {

// The program that draws the run `jeu` with its lines `lignes` (seven
// where `document` is true, four otherwise): its numbers, then `programme`
// (nuage.gp).
std::string programme_du_run(const jeu_lu &jeu, const droites &lignes,
                             bool document, bool svg,
                             const std::string &programme);

// The program that draws the study of `runs`: its numbers, then
// `programme` (etude.gp).
std::string programme_de_l_etude(const std::vector<run_d_etude> &runs, bool svg,
                                 const std::string &programme);

}  // namespace regression
