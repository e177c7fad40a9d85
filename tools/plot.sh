#!/usr/bin/env bash
# plot.sh [DIR]: draws the results of the last run, read from the ".vec" files
# in DIR (default: the current directory), to DIR/regression.png: the cloud
# as points, the whole-cloud line and the three pair lines, each labelled
# with its slope and intercept as the report prints them. A line whose
# coefficients are not finite is left out, and its label says it diverged.
set -euo pipefail

dir=${1:-.}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
vecdump=$here/vecdump
[ -x "$vecdump" ] || vecdump=vecdump
if ! command -v gnuplot >/dev/null; then
  echo "plot.sh: gnuplot is not installed (Debian: apt-get install gnuplot-nox)" >&2
  exit 1
fi

# Working in DIR keeps its name out of the gnuplot script.
cd "$dir"
cloud=$("$vecdump" points_X.vec points_Y.vec)
count=$(printf '%s' "$cloud" | grep -c . || true)

names=(complet 0_1 0_2 1_2)
titles=("whole cloud" "pair 0-1" "pair 0-2" "pair 1-2")
colours=("#000000" "#d62728" "#1f77b4" "#2ca02c")

script="set terminal png size 1000,700
set output 'regression.png'
set title 'Cloud of $count points and the lines fitted by gradient descent'
set xlabel 'x'
set ylabel 'y'
set key top left box opaque
set grid
"
plots=()
if [ "$count" -gt 0 ]; then
  plots+=("\$cloud using 1:2 with points pointtype 7 pointsize 1.2 lc rgb '#7f7f7f' title 'points'")
  script+="\$cloud << EOD
$cloud
EOD
stats \$cloud using 1 nooutput
set xrange [STATS_min - 0.5 : STATS_max + 0.5]
"
else
  script+="set xrange [-0.5 : 1.5]
"
fi

for i in "${!names[@]}"; do
  # Slope and intercept side by side; a malformed file stops the script here.
  line=$("$vecdump" "droite_nuage_${names[i]}_A.vec" "droite_nuage_${names[i]}_B.vec")
  read -r a b <<<"$line"
  case "$a$b" in
    *inf* | *nan*)
      # Nothing to draw: an empty entry keeps the line's place in the key.
      plots+=("NaN with lines lc rgb '${colours[i]}' title '${titles[i]}: diverged'")
      ;;
    *)
      script+="a$i = $a
b$i = $b
"
      plots+=("a$i * x + b$i with lines linewidth 2 lc rgb '${colours[i]}' title sprintf('${titles[i]}: a = %f, b = %f', a$i, b$i)")
      ;;
  esac
done

separator="plot "
for p in "${plots[@]}"; do
  script+="$separator$p"
  separator=", \\
     "
done
script+="
"
printf '%s' "$script" | gnuplot
echo "$(pwd)/regression.png"
