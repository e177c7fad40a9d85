#!/usr/bin/env bash
# regression-plot [-o FILE] [DIR]: draws the results of the last run, read
# from the ".vec" files in DIR (default: the current directory), to
# DIR/regression.png or FILE: the cloud as points, the whole-cloud line and
# the three pair lines, each labelled with its slope and intercept as the
# report prints them. A line whose coefficients are not finite is not drawn;
# its label stays in the key and says it diverged.
set -euo pipefail

version=@PROJECT_VERSION@
files=(points_X.vec points_Y.vec
  droite_nuage_complet_A.vec droite_nuage_complet_B.vec
  droite_nuage_0_1_A.vec droite_nuage_0_1_B.vec
  droite_nuage_0_2_A.vec droite_nuage_0_2_B.vec
  droite_nuage_1_2_A.vec droite_nuage_1_2_B.vec)

usage() {
  cat <<'EOF'
Usage: regression-plot [OPTION]... [DIR]
Draw the last run of regression from the ten .vec files in DIR (default: the
current directory): the cloud as grey points, the whole-cloud line in black
and the lines of pairs 0-1, 0-2 and 1-2 in red, blue and green, each labelled
with its slope and intercept. A diverged line keeps its label but is not drawn.

  -o, --output=FILE  write the picture to FILE instead of DIR/regression.png;
                       a name ending in .svg gives SVG, any other PNG
  -h, --help         display this help and exit
      --version      output version information and exit

Prints the picture's path. Exit status: 0 if all is well, 1 if a file is
missing or malformed or gnuplot fails, 2 for a usage error. Needs gnuplot.
EOF
}

usage_error() {
  echo "regression-plot: $1" >&2
  echo "Try 'regression-plot --help' for more information." >&2
  exit 2
}

output=
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --version) echo "regression-plot $version"; exit 0 ;;
    -o | --output)
      [ $# -ge 2 ] || usage_error "option '$1' requires an argument"
      output=$2
      shift 2
      ;;
    --output=*) output=${1#--output=}; shift ;;
    -o?*) output=${1#-o}; shift ;;
    --) shift; break ;;
    -?*) usage_error "unrecognized option '$1'" ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || usage_error "one directory at most, not '$2' as well"
dir=${1:-.}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
vecdump=$here/vecdump
[ -x "$vecdump" ] || vecdump=vecdump
if ! command -v gnuplot >/dev/null; then
  echo "regression-plot: gnuplot is not installed (Debian: apt-get install gnuplot-nox)" >&2
  exit 1
fi

# A run that is writing its files holds a lock on their directory; reading
# under the same lock, shared, sees all ten from one run.
if [ -d "$dir" ] && command -v flock >/dev/null; then
  exec 9<"$dir"
  flock -s 9
fi

missing=()
for f in "${files[@]}"; do
  [ -e "$dir/$f" ] || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  more=
  [ ${#missing[@]} -eq 1 ] || more=" nor $((${#missing[@]} - 1)) more of the ten files"
  echo "regression-plot: $dir holds no ${missing[0]}$more; regression writes them into the parent directory of its working directory, or into the directory given with --output-dir" >&2
  exit 1
fi

# A picture named on the command line is named from where it was typed; the
# rest of the work happens in DIR, which keeps its name out of the script.
case $output in
  "" | /*) ;;
  *) output=$PWD/$output ;;
esac
cd "$dir"
[ -n "$output" ] || output=$PWD/regression.png
case $output in
  *.svg) terminal="svg size 1000,700" ;;
  *) terminal="png size 1000,700" ;;
esac

# The coordinates go to gnuplot straight from the files, as raw doubles in
# the byte order that each file's first byte records. vecdump checks them
# first and gives their common length.
count=$("$vecdump" --count points_X.vec points_Y.vec)
byte_order() {
  if [ "$(od -An -tu1 -N1 "$1" | tr -d ' ')" = 1 ]; then
    echo little
  else
    echo big
  fi
}
binary_x="binary skip=6 format='%float64' endian=$(byte_order points_X.vec)"
binary_y="binary skip=6 format='%float64' endian=$(byte_order points_Y.vec)"

names=(complet 0_1 0_2 1_2)
titles=("whole cloud" "pair 0-1" "pair 0-2" "pair 1-2")
colours=("#000000" "#d62728" "#1f77b4" "#2ca02c")

# gnuplot is given the output's name as a string of its own, quoted for it.
quoted_output=${output//\\/\\\\}
quoted_output=${quoted_output//\"/\\\"}
script="set terminal $terminal
set output \"$quoted_output\"
set title 'Cloud of $count points and the lines fitted by gradient descent'
set xlabel 'x'
set ylabel 'y'
set key top left box opaque
set grid
"
plots=()
if [ "$count" -gt 0 ]; then
  # The abscissas are held in an array so that each ordinate, read in file
  # order, finds its own; the same pass gives their range.
  script+="array X[$count]
stats 'points_X.vec' $binary_x using (X[int(\$0) + 1] = \$1) nooutput
set xrange [STATS_min - 0.5 : STATS_max + 0.5]
"
  plots+=("'points_Y.vec' $binary_y using (X[int(\$0) + 1]):1 with points pointtype 5 pointsize 0.8 lc rgb '#7f7f7f' title 'points'")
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
      # Nothing to draw: the key keeps the line's place, without a sample.
      plots+=("keyentry with lines lt nodraw title '${titles[i]}: diverged'")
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
echo "$output"
