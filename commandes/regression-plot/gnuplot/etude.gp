# The picture of a study: the histograms of its differences over its runs.
# regression-plot runs this program as it stands, after lines of its own
# that hold numbers only, never a name nor any text of the study:
#
#   format  0 for a PNG, 1 for a PDF, 2 for an SVG
#   largeur, hauteur  the picture's size: pixels for a PNG or an SVG,
#           points for a PDF
#   $etude  one line a run, in the study's order: its seed, its number of
#           points, then, for G2 against pair 0-1, G1 against 0-2 and G0
#           against 1-2 in turn, the difference of slopes and that of
#           squared errors, each as 1 and the figure, or 0 0 where the run
#           gives none (not finite)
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
# How many runs, the first and the last seed in the study's order (seeds
# wrap past 4294967295), and their number of points, or -1 where they
# differ.
runs = 0
premiere = 0
derniere = 0
points = 0
stats $etude using (runs = runs + 1, \
  premiere = runs == 1 ? $1 : premiere, derniere = $1, \
  points = runs == 1 ? $2 : (points == $2 ? points : -1), 0) nooutput
titre = sprintf("Study of %d run%s%s, seeds %.0f to %.0f", runs, \
  runs == 1 ? "" : "s", points >= 0 ? sprintf(" of %d points", points) : "", \
  premiere, derniere)

# Six histograms, a comparison a row: the difference of slopes, then that
# of squared errors, over the runs whose figure is finite. The bins split
# the range of the values in ceil(sqrt(count)) equal parts, 50 at most,
# each closed on the left and the last on the right too; all values equal
# make one bin (of width 1, centred on them).
array Q[6] = ["G2 against pair 0-1: slope", "G2 against pair 0-1: squared error", \
  "G1 against pair 0-2: slope", "G1 against pair 0-2: squared error", \
  "G0 against pair 1-2: slope", "G0 against pair 1-2: squared error"]
set multiplot layout 3, 2 title titre
set style fill solid 0.6 border rgb '#000000'
set ylabel 'runs'
set grid
do for [j = 1:6] {
  colonne = 2 * j + 1
  finis = 0
  bas = 0
  haut = 0
  stats $etude using (column(colonne) != 0 ? (finis = finis + 1, \
    v = column(colonne + 1), bas = finis == 1 || v < bas ? v : bas, \
    haut = finis == 1 || v > haut ? v : haut) : 0, 0) nooutput
  set title Q[j]
  set xlabel (j % 2 == 1 ? "group's slope - pair's" : "|group's squared error - pair's|")
  ecartes = runs - finis
  cle = sprintf("%d run%s", finis, finis == 1 ? "" : "s") . \
    (ecartes > 0 ? sprintf(", %d not finite left out", ecartes) : "")
  if (finis > 0) {
    classes = int(ceil(sqrt(finis)))
    classes = classes > 50 ? 50 : classes
    if (haut > bas) {
      largeur = (haut - bas) / classes
    } else {
      classes = 1
      largeur = 1
      bas = bas - 0.5
    }
    array H[classes]
    do for [i = 1:classes] {
      H[i] = 0
    }
    stats $etude using (column(colonne) != 0 ? \
      (c = int(floor((column(colonne + 1) - bas) / largeur)), \
       c = c >= classes ? classes - 1 : c, H[c + 1] = H[c + 1] + 1) : 0, 0) \
      nooutput
    set boxwidth largeur absolute
    set xrange [bas - largeur / 2 : bas + (classes + 0.5) * largeur]
    set yrange [0 : *]
    set offsets 0, 0, graph 0.2, 0
    plot H using (bas + ($1 - 0.5) * largeur):2 with boxes \
      lc rgb '#1f77b4' title cle
  } else {
    set xrange [-1 : 1]
    set yrange [0 : 1]
    set offsets 0, 0, 0, 0
    set label 1 'no finite value' at graph 0.5, 0.5 center
    plot -1 lt -2 title cle
    unset label 1
  }
}
unset multiplot
