# The picture of a run: its cloud and its fitted lines. regression-plot
# runs this program as it stands, after lines of its own that hold numbers
# only, never a name nor any text of a file it read:
#
#   format      0 for a PNG, 1 for a PDF, 2 for an SVG
#   largeur, hauteur  the picture's size: pixels for a PNG or an SVG,
#               points for a PDF
#   n           the cloud's number of points
#   pas         the step of the sample: every pas-th point is drawn, in file
#               order, dessines of them in all (pas is 1 up to 100000 points)
#   xmin, xmax  the smallest and largest abscissas of the whole cloud, which
#               the sample may leave out (where n > 0)
#   groupes     1 where the run wrote each point's group
#   hors        how many of the points drawn are in no group
#   document    1 where the run's document gave the groups' lines
#   residus     1 to draw each point's and each line's distance from the
#               whole cloud's exact line, ea x + eb, instead of the cloud;
#               the points' column y is then that distance already
#   ea, eb      the whole cloud's exact slope and intercept (with residus)
#   $droites    one line a fit, whole cloud, pairs 0-1, 0-2 and 1-2, groups
#               G0, G1 and G2: how it is drawn (0 the descent's line, 1 the
#               exact least-squares line of a descent that diverged, 2 that
#               of one stopped at its pass limit, 3 none, 4 none because its
#               points determine no line), its slope, its intercept
#   $nuage      the points drawn, one a line: x, y, and, with groupes, the
#               point's group, 0, 1 or 2, or -1 for none
# The cairo terminals draw anti-aliased, in true colour, with real dashes;
# a PDF's size is given in points (72 to the inch).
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

# The coefficients, as the doubles the files and the document hold.
array A[7]
array B[7]
array M[7]
stats $droites using (k = int($0) + 1, M[k] = $1, A[k] = $2, B[k] = $3, 0) \
  nooutput

# Each line, its colour, its mark and its label in the key, or its
# absence. The colours are Okabe and Ito's, which stay apart for the
# colour-blind; the whole cloud black, the pairs vermilion, blue and sky
# blue, the groups orange, bluish green and reddish purple. Where two of
# them come close in grey, their marks differ: every line carries its own
# mark along it and in the key, each group's that of its points.
array T[7] = ["whole cloud", "pair 0-1", "pair 0-2", "pair 1-2", \
  "group G0", "group G1", "group G2"]
array C[7] = ["#000000", "#d55e00", "#0072b2", "#56b4e9", \
  "#e69f00", "#009e73", "#cc79a7"]
# Filled diamond, filled inverted triangle, open pentagon, then the groups'
# square, circle and triangle, open; the whole cloud's line carries none
# (a dot, on the line).
array P[7] = [0, 13, 11, 14, 4, 6, 8]
# A line not drawn draws nothing, sample in the key included (linetype -2,
# nodraw, a dot for its mark, transparent); its label keeps the line's place
# and says why. An exact line
# standing for its descent is dashed, in the plot as in the key.
set samples 1201
absente(k) = M[k] == 3 || M[k] == 4
droite(k, x) = absente(k) ? NaN : \
  residus ? (A[k] - ea) * x + (B[k] - eb) : A[k] * x + B[k]
trait(k) = absente(k) ? -2 : 1
marque(k) = absente(k) ? 0 : P[k]
couleur(k) = absente(k) ? '#ffffffff' : C[k]
tirets(k) = M[k] == 1 || M[k] == 2 ? 2 : 1
raison(k) = M[k] == 2 ? "at the pass limit" : "diverged"
legende(k) = M[k] == 4 ? T[k] . ": not determined" : \
  M[k] == 3 ? T[k] . ": diverged" : M[k] == 0 ? \
  sprintf("%s: a = %f, b = %f", T[k], A[k], B[k]) : \
  sprintf("%s %s; exact least squares: a = %f, b = %f", T[k], raison(k), \
    A[k], B[k])
lignes = document ? 7 : 4
traits = "for [k = 1:lignes] droite(k, x) with linespoints " . \
  "pointinterval (70 + 13 * k) pointtype marque(k) pointsize 1.2 linewidth 2 " . \
  "lt trait(k) dashtype tirets(k) lc rgb couleur(k) title legende(k)"
traits_seuls = "for [k = 1:lignes] droite(k, x) with linespoints " . \
  "pointinterval (70 + 13 * k) pointtype marque(k) pointsize 1.2 linewidth 2 " . \
  "lt trait(k) dashtype tirets(k) lc rgb couleur(k) notitle"

# The title, the axes, the key and the abscissas' range.
# English ordinals: 2nd, 3rd, 11th, 21st, 112th.
ordinal(k) = sprintf("%d%s", k, k % 100 >= 11 && k % 100 <= 13 ? "th" : \
  k % 10 == 1 ? "st" : k % 10 == 2 ? "nd" : k % 10 == 3 ? "rd" : "th")
nuage = pas == 1 ? sprintf('Cloud of %d points', n) : \
  sprintf('Cloud of %d points (every %s drawn, %d in all)', n, ordinal(pas), \
    dessines)
set xlabel 'x'
set grid
# The frame drawn first, apart from every plot.
set border back
# The key stands below the plot, where it covers nothing, five rows a
# column.
set key outside below left Left reverse maxrows 5 samplen 4 spacing 1.1 \
  width 2
# The lines span the whole cloud, half a unit beyond its extreme points.
if (n > 0) {
  set xrange [xmin - 0.5 : xmax + 0.5]
} else {
  # No point, and no line is determined: axes about nothing, which gnuplot
  # would not scale itself.
  set xrange [-0.5 : 1.5]
  set yrange [-1 : 1]
}

# The cloud, grey or in its groups: the points' own plots, then the lines
# (@traits, or, over the points' distances, none: the lines follow alone).
# The groups' points: filled squares, circles and triangles.
array Q[3] = [5, 7, 9]
points = (groupes ? "for [g = 0:2] $nuage using 1:($3 == g ? $2 : NaN) " . \
  "with points pointtype Q[g + 1] pointsize 1 lc rgb C[5 + g] " . \
  "title (etiquetes ? sprintf('points of group G%d', g) : ''), " . \
  "$nuage using 1:(hors > 0 && $3 < 0 ? $2 : NaN) " . \
  "with points pointtype 5 pointsize 1 lc rgb '#7f7f7f' " . \
  "title (etiquetes && hors > 0 ? 'points of no group' : '')" : \
  "$nuage using 1:2 with points pointtype 5 pointsize 1 " . \
  "lc rgb '#7f7f7f' title (etiquetes ? 'points' : '')")
# Whether the points have their labels: not in a panel without a key.
etiquetes = 1

# The points' entries of the key alone, for a panel that draws no point.
cles = (groupes ? "for [g = 0:2] NaN with points pointtype Q[g + 1] " . \
  "pointsize 1 lc rgb C[5 + g] title sprintf('points of group G%d', g), " . \
  "NaN with points pointtype 5 pointsize 1 lc rgb '#7f7f7f' " . \
  "title (hors > 0 ? 'points of no group' : '')" : \
  "NaN with points pointtype 5 pointsize 1 lc rgb '#7f7f7f' title 'points'")

if (!residus) {
  set title nuage . ' and the lines fitted by gradient descent'
  set ylabel 'y'
  if (n > 0) {
    plot @points, @traits
  } else {
    plot @traits
  }
} else {
  # Two panels over the same abscissas: the points' distances from the
  # whole cloud's exact line, with the lines' over them; then the lines'
  # alone, on a scale of their own, where they part however close they
  # lie to the exact line.
  # (No apostrophe within the quotes of a block: the macros after it
  # would not be expanded.)
  set multiplot title sprintf("%s: distances from the exact " . \
    "least-squares line of the whole cloud, y = %.6f x + %.6f", nuage, ea, eb)
  set lmargin 12
  set rmargin 4
  set size 1, 0.42
  set origin 0, 0.53
  set ylabel "y - exact line"
  set xlabel ''
  unset key
  etiquetes = 0
  if (n > 0) {
    plot @points, @traits_seuls
  } else {
    plot @traits_seuls
  }
  set size 1, 0.53
  set origin 0, 0
  set ylabel "line - exact line"
  set xlabel 'x'
  set key
  if (n > 0) {
    plot @cles, @traits
  } else {
    plot @traits
  }
  unset multiplot
}
