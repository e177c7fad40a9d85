# The pictures of a run's descents, from its curve (regression --curve):
# three panels. regression-plot runs this program as it stands, after lines
# of its own that hold numbers only, never a name nor any text of a file it
# read:
#
#   format      0 for a PNG, 1 for a PDF, 2 for an SVG
#   largeur, hauteur  the picture's size: pixels for a PNG or an SVG,
#               points for a PDF
#   exacte      1 where the whole cloud's exact line is known, ea x + eb
#   $exces      one line a row of the curve from pass 1 whose excess is
#               above 0 and at most 1e300: the fit (1 whole cloud, 2 to 4 pairs
#               0-1, 0-2, 1-2, 5 to 7 groups G0, G1, G2), the pass, the
#               excess E(v) - E(v*)
#   $ecartes    one line a fit: the fit, how many of its rows from pass 1
#               have an excess of 0 and how many one past 1e300 or not
#               finite, none of
#               them drawn, and the first pass of excess 0 (-1 for none)
#   $tenues     one line a row of a pair from pass 1 with a held-out error
#               above 0 and at most 1e300: the fit, the pass, E_g(v) on the group left out
#   $references one line a pair: the fit, the group's own least squared
#               error E_g(v*_g), the held-out error at the pair's last pass
#               (NaN where none), and that pass
#   $chemin     the whole cloud's finite estimates: slope, intercept, pass
#   diverge     1 where the whole cloud's descent diverged: the window then
#               holds the estimates no costlier than the start, and sortie
#               is the first pass past them (-1 for none)
#   amin, amax, bmin, bmax  the window of the plane about the path
#   $niveaux    the estimates the contours go through: pass, slope,
#               intercept, excess
#   $contours   the contours' points, slope and intercept, each branch of
#               a contour ended by a blank line
if (format == 2) {
  set terminal svg size largeur, hauteur font 'Sans,12'
} else {
  if (format == 1) {
    set terminal pdfcairo size (largeur / 72.0)in, (hauteur / 72.0)in \
      font 'Sans,10' fontscale 1 linewidth 1 pointscale 0.8
  } else {
    set terminal pngcairo size largeur, hauteur font 'Sans,10'
  }
}
set encoding utf8

# The fits' names, colours and marks, as the run's picture gives them
# (Okabe and Ito's colours; the whole cloud black, without a mark).
array T[7] = ["whole cloud", "pair 0-1", "pair 0-2", "pair 1-2", \
  "group G0", "group G1", "group G2"]
array C[7] = ["#000000", "#d55e00", "#0072b2", "#56b4e9", \
  "#e69f00", "#009e73", "#cc79a7"]
array P[7] = [0, 13, 11, 14, 4, 6, 8]
array NULS[7]
array INFINIS[7]
array PREMIER[7]
stats $ecartes using (k = int($1), NULS[k] = int($2), INFINIS[k] = int($3), \
  PREMIER[k] = $4, 0) nooutput
array REF[7]
array FIN[7]
array DERNIERE[7]
stats $references using (k = int($1), REF[k] = $2, FIN[k] = $3, \
  DERNIERE[k] = $4, 0) nooutput

# What a fit's entry of the key says of the rows it does not draw.
ecarte(k) = (NULS[k] > 0 ? sprintf(", %d pass%s at excess 0 from pass %d not drawn", \
  NULS[k], NULS[k] == 1 ? "" : "es", PREMIER[k]) : "") . \
  (INFINIS[k] > 0 ? sprintf(", %d pass%s past 1e300 or not finite (diverged)", INFINIS[k], \
  INFINIS[k] == 1 ? "" : "es") : "")

set multiplot title "The descents of the run: excess squared error, " . \
  "held-out squared error, and the whole cloud's path"
set grid
set border back
set key outside below left Left reverse samplen 3 spacing 1.1 maxrows 7
set logscale xy
set format y '%.0e'
set xlabel 'pass (from pass 1: pass 0 has no place on a logarithmic axis)'

# (a) The excess of each fit over its own least-squares line.
set size 0.5, 0.52
set origin 0, 0.45
set title 'E(v) - E(v*), each fit over its own least-squares line'
set ylabel 'excess squared error'
plot for [k = 1:7] $exces using 2:($1 == k ? $3 : NaN) with linespoints \
  pointinterval 40 pointtype P[k] pointsize 1 linewidth 1.5 lc rgb C[k] \
  title T[k] . ecarte(k)

# (b) Each pair's error on the group it leaves out, the group's own least
# squared error (dashed) and the error where the pair's descent ended
# (dotted): where the curve dips below its end, stopping there would have
# fitted the group left out better; it never goes below the dashed floor.
set origin 0.5, 0.45
set title 'E_g(v): each pair on the group it leaves out'
set ylabel 'held-out squared error'
array G[4] = ["", "G2", "G1", "G0"]
plot for [k = 2:4] $tenues using 2:($1 == k ? $3 : NaN) with linespoints \
    pointinterval 40 pointtype P[k] pointsize 1 linewidth 1.5 lc rgb C[k] \
    title sprintf("%s on %s", T[k], G[k]), \
  for [k = 2:4] REF[k] with lines dashtype 2 linewidth 1.5 lc rgb C[k] \
    title sprintf("%s's own least squares, %.6g", G[k], REF[k]), \
  for [k = 2:4] FIN[k] with lines dashtype 3 linewidth 1 lc rgb C[k] \
    title (FIN[k] == FIN[k] ? \
      sprintf("%s at its last pass %d, %.6g", T[k], DERNIERE[k], FIN[k]) : \
      sprintf("%s diverged: no held-out error at its end", T[k]))

# (c) The whole cloud's path in the plane of the line's coefficients, over
# the contours of its squared error that go through the path at passes 0,
# 1, 2, 5, 10, 20, 50, ..., and its exact line.
unset logscale
set format y '%g'
set size 1, 0.45
set origin 0, 0
set clip two
set xrange [amin : amax]
set yrange [bmin : bmax]
set xlabel 'slope a'
set ylabel 'intercept b'
set key maxrows 2
if (exacte) {
  set title "The whole cloud's path over the contours of its squared error E(a, b)" . \
    (diverge ? sprintf(": it diverged, and leaves the picture at pass %d", \
      sortie) : "")
  plot $contours using 1:2 with lines linewidth 1 lc rgb '#a0a0a0' \
      title 'contours of E through the path at passes 0, 1, 2, 5, 10, 20, 50, ...', \
    $chemin using 1:2 with lines linewidth 1 lc rgb C[1] \
      title 'whole cloud: (a, b) pass by pass from (2, 2)', \
    $niveaux using 2:3 with points pointtype 6 pointsize 1.2 lc rgb C[1] \
      title 'its estimates at those passes', \
    '+' using (ea):(eb) every ::0::0 with points pointtype 3 pointsize 3 \
      linewidth 2 lc rgb C[2] \
      title sprintf('exact least-squares line: a = %f, b = %f', ea, eb)
} else {
  set title "The whole cloud's path: its points determine no line, " . \
    "so no contour" . (diverge ? sprintf("; it diverged, and leaves the " . \
    "picture at pass %d", sortie) : "")
  plot $chemin using 1:2 with lines linewidth 1.5 lc rgb C[1] \
      title 'whole cloud: (a, b) pass by pass from (2, 2)'
}
unset multiplot
