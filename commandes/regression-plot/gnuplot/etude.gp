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
#   $resumes  one line a panel, in the order of $etude's figures: how many
#           runs give a finite figure, their mean, 1 and their standard
#           deviation (0 0 below two runs), their least and their largest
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
# of squared errors, over the runs whose figure is finite. The three panels
# of a column share their axes: the abscissas span every value of the
# column and zero, the ordinates the tallest bin; and their bins, which
# split the range of the column's values in ceil(sqrt(count)) equal parts,
# count the panel's largest count of runs, 50 at most, each closed on the
# left and the last on the right too. A panel whose values are all equal
# (one run among them) draws them as one mark at their value, as tall as
# their count. Each panel marks zero, and the mean and the mean plus and
# minus one standard deviation.
array Q[6] = ["G2 against pair 0-1: slope", "G2 against pair 0-1: squared error", \
  "G1 against pair 0-2: slope", "G1 against pair 0-2: squared error", \
  "G0 against pair 1-2: slope", "G0 against pair 1-2: squared error"]
array N[6]
array MOY[6]
array AS[6]
array SD[6]
array MIN[6]
array MAX[6]
stats $resumes using (j = int($0) + 1, N[j] = int($1), MOY[j] = $2, \
  AS[j] = int($3), \
  SD[j] = $4, MIN[j] = $5, MAX[j] = $6, 0) nooutput

# Each column's range of values, its range drawn and its bins.
array BAS[2]
array HAUT[2]
array CLASSES[2]
array LARGEUR[2]
array VIDE[2]
do for [c = 1:2] {
  VIDE[c] = 1
  CLASSES[c] = 1
  do for [j = c:6:2] {
    if (N[j] > 0) {
      BAS[c] = VIDE[c] || MIN[j] < BAS[c] ? MIN[j] : BAS[c]
      HAUT[c] = VIDE[c] || MAX[j] > HAUT[c] ? MAX[j] : HAUT[c]
      VIDE[c] = 0
      k = int(ceil(sqrt(N[j])))
      CLASSES[c] = k > CLASSES[c] ? k : CLASSES[c]
    }
  }
  CLASSES[c] = CLASSES[c] > 50 ? 50 : CLASSES[c]
  if (!VIDE[c] && HAUT[c] > BAS[c]) {
    LARGEUR[c] = (HAUT[c] - BAS[c]) / CLASSES[c]
  } else {
    LARGEUR[c] = 0
  }
}
# The abscissas drawn: the values and zero, a twentieth wider each side;
# half their size about a value that is also zero's, and -1 to 1 about
# zero alone.
array X0[2]
array X1[2]
do for [c = 1:2] {
  bas = VIDE[c] || BAS[c] > 0 ? 0 : BAS[c]
  haut = VIDE[c] || HAUT[c] < 0 ? 0 : HAUT[c]
  if (haut > bas) {
    marge = (haut - bas) / 20
  } else {
    marge = bas == 0 ? 1 : abs(bas) / 2
  }
  X0[c] = bas - marge
  X1[c] = haut + marge
}

# The bins of every panel, and each column's tallest.
array H[6 * 50]
array PLUS_HAUT[2]
do for [c = 1:2] {
  PLUS_HAUT[c] = 1
}
do for [j = 1:6] {
  c = 2 - j % 2
  do for [i = 1:50] {
    H[50 * (j - 1) + i] = 0
  }
  if (N[j] > 0 && MAX[j] > MIN[j]) {
    colonne = 2 * j + 1
    stats $etude using (column(colonne) != 0 ? \
      (i = int(floor((column(colonne + 1) - BAS[c]) / LARGEUR[c])), \
       i = i >= CLASSES[c] ? CLASSES[c] - 1 : i, \
       H[50 * (j - 1) + i + 1] = H[50 * (j - 1) + i + 1] + 1) : 0, 0) \
      nooutput
    do for [i = 1:CLASSES[c]] {
      PLUS_HAUT[c] = H[50 * (j - 1) + i] > PLUS_HAUT[c] ? \
        H[50 * (j - 1) + i] : PLUS_HAUT[c]
    }
  }
  if (N[j] > 0 && MAX[j] == MIN[j]) {
    PLUS_HAUT[c] = N[j] > PLUS_HAUT[c] ? N[j] : PLUS_HAUT[c]
  }
}

set encoding utf8
set multiplot layout 3, 2 title titre
set style fill solid 0.6 border rgb '#000000'
set grid
do for [j = 1:6] {
  c = 2 - j % 2
  set title Q[j]
  set xlabel (c == 1 ? "group's slope - pair's" : "|group's squared error - pair's|")
  ecartes = runs - N[j]
  cle = sprintf("%d run%s", N[j], N[j] == 1 ? "" : "s") . \
    (ecartes > 0 ? sprintf(", %d not finite left out", ecartes) : "")
  if (N[j] > 0) {
    set key top right box
    set border
    set xtics
    set ytics
    set ylabel 'runs'
    set xrange [X0[c] : X1[c]]
    # Room above the tallest bin for the mean's mark and the key.
    set yrange [0 : PLUS_HAUT[c] * 1.45]
    haut_moyenne = PLUS_HAUT[c] * 1.15
    # A vertical line at zero.
    set arrow 1 from 0, graph 0 to 0, graph 1 nohead lc rgb '#000000' \
      lw 1.5 dt 2 front
    set print $moyenne
    print sprintf("%.17g %.17g %.17g", MOY[j], haut_moyenne, AS[j] ? SD[j] : 0)
    unset print
    titre_moyenne = AS[j] ? "mean ± sd" : "mean"
    if (MAX[j] > MIN[j]) {
      set boxwidth LARGEUR[c] absolute
      plot H using (BAS[c] + ($1 - 50 * (j - 1) - 0.5) * LARGEUR[c]): \
          ($1 > 50 * (j - 1) && $1 <= 50 * (j - 1) + CLASSES[c] ? $2 : NaN) \
          with boxes lc rgb '#0072b2' title cle, \
        $moyenne using 1:2:($1 - $3):($1 + $3) with xerrorbars \
          pointtype 7 pointsize 1.2 lc rgb '#d55e00' lw 2 title titre_moyenne
    } else {
      # Every value the same: one mark there, as tall as their count.
      set print $valeur
      print sprintf("%.17g %d", MIN[j], N[j])
      unset print
      plot $valeur using 1:2 with impulses lw 4 lc rgb '#0072b2' \
          title cle . sprintf(", all %.6g", MIN[j]), \
        $valeur using 1:2 with points pointtype 7 pointsize 1.5 \
          lc rgb '#0072b2' notitle, \
        $moyenne using 1:2:($1 - $3):($1 + $3) with xerrorbars \
          pointtype 7 pointsize 1.2 lc rgb '#d55e00' lw 2 title titre_moyenne
    }
    unset arrow 1
  } else {
    # Nothing to draw: the panel says so in words, without axes.
    unset border
    unset xtics
    unset ytics
    unset ylabel
    unset key
    set xlabel ''
    set xrange [0 : 1]
    set yrange [0 : 1]
    set label 1 sprintf("no finite value: the figure is null in %s", \
      runs == 1 ? "the one run" : sprintf("all %d runs", runs)) \
      at graph 0.5, 0.5 center
    plot NaN notitle
    unset label 1
  }
}
unset multiplot
