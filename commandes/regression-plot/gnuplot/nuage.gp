# The picture of a run: its cloud and its fitted lines. regression-plot
# runs this program as it stands, after lines of its own that hold numbers
# only, never a name nor any text of a file it read:
#
#   svg         1 for an SVG, 0 for a PNG
#   n           the cloud's number of points
#   pas         the step of the sample: every pas-th point is drawn, in file
#               order, dessines of them in all (pas is 1 up to 100000 points)
#   xmin, xmax  the smallest and largest abscissas of the whole cloud, which
#               the sample may leave out (where n > 0)
#   groupes     1 where the run wrote each point's group
#   hors        how many of the points drawn are in no group
#   document    1 where the run's document gave the groups' lines
#   $droites    one line a fit, whole cloud, pairs 0-1, 0-2 and 1-2, groups
#               G0, G1 and G2: how it is drawn (0 the descent's line, 1 the
#               exact least-squares line of a descent that diverged, 2 that
#               of one stopped at its pass limit, 3 none), its slope, its
#               intercept
#   $nuage      the points drawn, one a line: x, y, and, with groupes, the
#               point's group, 0, 1 or 2, or -1 for none
if (svg) {
  set terminal svg size 1000,700
} else {
  set terminal png size 1000,700
}

# The coefficients, as the doubles the files and the document hold.
array A[7]
array B[7]
array M[7]
stats $droites using (k = int($0) + 1, M[k] = $1, A[k] = $2, B[k] = $3, 0) \
  nooutput

# Each line, its colour and its label in the key, or its absence. The
# groups' colours differ in lightness as in hue, so that they stay apart in
# grey and for the colour-blind, and none is a pair's.
array T[7] = ["whole cloud", "pair 0-1", "pair 0-2", "pair 1-2", \
  "group G0", "group G1", "group G2"]
array C[7] = ["#000000", "#d62728", "#1f77b4", "#2ca02c", \
  "#ddaa33", "#009988", "#aa3377"]
# A line not drawn draws nothing, sample in the key included (linetype -2,
# nodraw); its label keeps the line's place and says why. An exact line
# stands for its descent dashed: the abscissas' range (from x0, of width
# largeur, set with the range) cut in 29, and the line undefined over every
# other piece, so that it is dashed in a PNG, whose terminal draws no dash
# type, as in an SVG: 15 dashes, one at each end.
set samples 1201
tiret(k, x) = M[k] != 0 && x < x0 + largeur && \
  int(floor(29 * (x - x0) / largeur)) % 2 == 1
droite(k, x) = M[k] == 3 || tiret(k, x) ? NaN : A[k] * x + B[k]
trait(k) = M[k] == 3 ? -2 : 1
raison(k) = M[k] == 2 ? "at the pass limit" : "diverged"
legende(k) = M[k] == 3 ? T[k] . ": diverged" : M[k] == 0 ? \
  sprintf("%s: a = %f, b = %f", T[k], A[k], B[k]) : \
  sprintf("%s %s; exact least squares: a = %f, b = %f", T[k], raison(k), \
    A[k], B[k])
lignes = document ? 7 : 4
traits = "for [k = 1:lignes] droite(k, x) with lines linewidth 2 " . \
  "lt trait(k) lc rgb C[k] title legende(k)"

# The title, the axes, the key and the abscissas' range.
# English ordinals: 2nd, 3rd, 11th, 21st, 112th.
ordinal(k) = sprintf("%d%s", k, k % 100 >= 11 && k % 100 <= 13 ? "th" : \
  k % 10 == 1 ? "st" : k % 10 == 2 ? "nd" : k % 10 == 3 ? "rd" : "th")
if (pas == 1) {
  set title sprintf('Cloud of %d points and the lines fitted by gradient descent', n)
} else {
  set title sprintf('Cloud of %d points (every %s drawn, %d in all) and the lines fitted by gradient descent', \
    n, ordinal(pas), dessines)
}
set xlabel 'x'
set ylabel 'y'
set key top left box opaque
set grid
# The lines span the whole cloud, half a unit beyond its extreme points.
if (n > 0) {
  set xrange [xmin - 0.5 : xmax + 0.5]
  x0 = xmin - 0.5
  largeur = xmax - xmin + 1
} else {
  set xrange [-0.5 : 1.5]
  x0 = -0.5
  largeur = 2
}

# The cloud, grey or in its groups, and the lines.
if (n > 0) {
  if (groupes) {
    # Each point in its group's colour and mark; a point whose group is
    # not 0, 1 or 2 stays grey, and says so in the key where there is one.
    array P[3] = [5, 7, 9]
    plot for [g = 0:2] $nuage using 1:($3 == g ? $2 : NaN) \
           with points pointtype P[g + 1] pointsize 0.8 lc rgb C[5 + g] \
           title sprintf('points of group G%d', g), \
         $nuage using 1:(hors > 0 && $3 < 0 ? $2 : NaN) \
           with points pointtype 5 pointsize 0.8 lc rgb '#7f7f7f' \
           title (hors > 0 ? 'points of no group' : ''), \
         @traits
  } else {
    plot $nuage using 1:2 \
           with points pointtype 5 pointsize 0.8 lc rgb '#7f7f7f' \
           title 'points', \
         @traits
  }
} else {
  plot @traits
}
