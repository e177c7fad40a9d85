#!/usr/bin/env bash
# regression-plot [-o FILE] [DIR]: draws the results of the last run, read
# from the ".vec" files in DIR (default: the current directory), to
# DIR/regression.png or FILE: the cloud as points, the whole-cloud line and
# the three pair lines, each labelled with its slope and intercept as the
# report prints them. A line whose coefficients are not finite is not drawn;
# its label stays in the key and says it diverged. A cloud of more than
# 100000 points is drawn from every k-th point in file order, k the smallest
# step that leaves at most 100000, and the title says so.
#
# Names are data. gnuplot runs a fixed program (at the end of this file) and
# is handed no name at all: it reads the ten files under their own names in
# DIR, its working directory, and writes the picture to its standard output,
# which is a temporary file. Only the words "png" or "svg", the point count
# and "little" or "big" reach it, as arguments it compares or converts to a
# number, never as text it parses. The picture is written beside its name and
# renamed over it once complete, so a failed plot never replaces an earlier
# picture.
set -euo pipefail

version=@PROJECT_VERSION@
files=(points_X.vec points_Y.vec
  droite_nuage_complet_A.vec droite_nuage_complet_B.vec
  droite_nuage_0_1_A.vec droite_nuage_0_1_B.vec
  droite_nuage_0_2_A.vec droite_nuage_0_2_B.vec
  droite_nuage_1_2_A.vec droite_nuage_1_2_B.vec)

# A word or a path as messages show it, so that a message stays one line and
# nothing in a name reaches the terminal raw: \n, \t, \r and \\ for those,
# \xHH for any other control character and for every byte that is not part
# of well-formed UTF-8 or that encodes a C1 control; the rest as it is. The
# same quoting as regression's own messages.
citer() {
  local LC_ALL=C # one byte at a time, whatever the user's locale
  local mot=$1 cite='' i=0 octet longueur code k suite
  if [[ $mot != *[!\ -~]* && $mot != *\\* ]]; then
    printf '%s' "$mot"
    return
  fi
  while ((i < ${#mot})); do
    printf -v octet %d "'${mot:i:1}"
    longueur=0 code=0
    if ((octet >= 0xc2 && octet <= 0xdf)); then
      longueur=2 code=$((octet & 0x1f))
    elif ((octet >= 0xe0 && octet <= 0xef)); then
      longueur=3 code=$((octet & 0x0f))
    elif ((octet >= 0xf0 && octet <= 0xf4)); then
      longueur=4 code=$((octet & 0x07))
    fi
    for ((k = 1; k < longueur; k++)); do
      suite=0
      ((i + k < ${#mot})) && printf -v suite %d "'${mot:i+k:1}"
      if (((suite & 0xc0) != 0x80)); then
        longueur=0
        break
      fi
      code=$(((code << 6) | (suite & 0x3f)))
    done
    # Overlong forms, surrogates, code points beyond U+10FFFF and the C1
    # controls, which some terminals obey, are bytes, not characters.
    if ((longueur == 2 && code <= 0x9f || longueur == 3 && code < 0x800 ||
      longueur == 4 && (code < 0x10000 || code > 0x10ffff) ||
      code >= 0xd800 && code <= 0xdfff)); then
      longueur=0
    fi
    if ((longueur > 0)); then
      cite+=${mot:i:longueur}
      i=$((i + longueur))
      continue
    fi
    case $octet in
      10) cite+='\n' ;;
      9) cite+='\t' ;;
      13) cite+='\r' ;;
      92) cite+="\\\\" ;;
      *)
        if ((octet >= 0x20 && octet < 0x7f)); then
          cite+=${mot:i:1}
        else
          printf -v code '\\x%02x' "$octet"
          cite+=$code
        fi
        ;;
    esac
    i=$((i + 1))
  done
  printf '%s' "$cite"
}

usage() {
  cat <<'EOF'
Usage: regression-plot [OPTION]... [DIR]
Draw the last run of regression from the ten .vec files in DIR (default: the
current directory): the cloud as grey points, the whole-cloud line in black
and the lines of pairs 0-1, 0-2 and 1-2 in red, blue and green, each labelled
with its slope and intercept. A diverged line keeps its label but is not drawn.
A cloud of more than 100000 points is drawn from every k-th point, k the
smallest step that leaves at most 100000; the title says which.

  -o, --output=FILE  write the picture to FILE instead of DIR/regression.png;
                       a name ending in .svg gives SVG, any other PNG
      --wait=SECONDS give up after SECONDS (a decimal number, 0 or more) when
                       a run holds DIR, instead of waiting as long as it takes
  -h, --help         display this help and exit
      --version      output version information and exit

Prints the picture's path. A failed plot leaves an earlier picture as it was.
Exit status: 0 if all is well, 1 if a file is missing or malformed, the
picture cannot be written, gnuplot fails or DIR stayed locked past --wait,
2 for a usage error. Needs gnuplot.
EOF
}

# Help and version go to standard output, which may be a full disk.
say() {
  if ! printf '%s\n' "$1" 2>/dev/null; then
    echo "regression-plot: cannot write to standard output" >&2
    exit 1
  fi
}

usage_error() {
  echo "regression-plot: $1" >&2
  echo "Try 'regression-plot --help' for more information." >&2
  exit 2
}

# One line on standard error, and the plot stops.
echouer() {
  echo "regression-plot: $1" >&2
  exit 1
}

# The reason that closes a tool's message ("...: No space left on device").
raison() {
  local message
  message=$(tail -n 1 -- "$1")
  citer "${message##*: }"
}

output=
output_given=
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) say "$(usage)"; exit 0 ;;
    --version) say "regression-plot $version"; exit 0 ;;
    -o | --output)
      [ $# -ge 2 ] || usage_error "option '$1' requires an argument"
      output=$2 output_given=1
      shift 2
      ;;
    --output=*) output=${1#--output=} output_given=1; shift ;;
    -o?*) output=${1#-o} output_given=1; shift ;;
    --wait=*) attente=${1#--wait=} attente_donnee=1; shift ;;
    --wait) [ $# -ge 2 ] || usage_error "option '$1' requires an argument"; attente=$2 attente_donnee=1; shift 2 ;;
    --) shift; break ;;
    -?*) usage_error "unrecognized option '$(citer "$1")'" ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || usage_error "one directory at most, not '$(citer "$2")' as well"
[ -z "$output_given" ] || [ -n "$output" ] ||
  usage_error "the picture's name is empty"
[ $# -eq 0 ] || [ -n "$1" ] || usage_error "the directory's name is empty"
[ -z "${attente_donnee-}" ] || [[ $attente =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] ||
  usage_error "invalid waiting time '$(citer "$attente")': expected a decimal number of seconds, 0 or more"
dir=${1:-.}

# vecdump is installed beside this script; a copy of the script elsewhere
# finds it on the PATH.
case ${BASH_SOURCE[0]} in
  */*) here=${BASH_SOURCE[0]%/*} ;;
  *) here=. ;;
esac
case $here in
  /*) ;;
  *) here=$PWD/$here ;;
esac
if [ -f "$here/vecdump" ] && [ -x "$here/vecdump" ]; then
  vecdump=$here/vecdump
elif ! vecdump=$(command -v vecdump); then
  echouer "vecdump not found beside regression-plot (in $(citer "$here")) nor on the PATH"
fi
if ! command -v gnuplot >/dev/null; then
  echouer "gnuplot is not installed (Debian: apt-get install gnuplot-nox)"
fi

# A picture named on the command line is named from where it was typed; the
# rest of the work happens in DIR.
case $output in
  "" | /*) ;;
  *) output=${PWD%/}/$output ;;
esac
# A directory named "-" or "-x" is a directory, never $OLDPWD or an option,
# and CDPATH has no say.
case $dir in
  -*) chemin=./$dir ;;
  *) chemin=$dir ;;
esac
if [ ! -e "$chemin" ]; then
  echouer "cannot read the run in $(citer "$dir"): No such file or directory"
elif [ ! -d "$chemin" ]; then
  echouer "cannot read the run in $(citer "$dir"): Not a directory"
elif ! CDPATH='' cd -- "$chemin" 2>/dev/null; then
  echouer "cannot read the run in $(citer "$dir"): Permission denied"
fi
[ -n "$output" ] || output=${PWD%/}/regression.png
case $output in
  *.svg) terminal=svg ;;
  *) terminal=png ;;
esac

# "held by process 1234", the process that took the lock on the working
# directory as /proc/locks lists it, where that process still runs; "held
# by another process" where the system does not say (a lock taken through
# flock(1), which has ended since, by a shell that holds it).
tenu_par() {
  local cle maj min ino type pid fichier pids=()
  if cle=$(stat -c '%Hd %Ld %i' . 2>/dev/null) && [ -r /proc/locks ]; then
    read -r maj min ino <<<"$cle"
    printf -v cle '%02x:%02x:%s' "$maj" "$min" "$ino"
    # A holder's line: "1: FLOCK  ADVISORY  READ 1234 fe:00:10953236 0 EOF".
    while read -r _ type _ _ pid fichier _; do
      [ "$type" = FLOCK ] && [ "$fichier" = "$cle" ] &&
        [[ $pid =~ ^[1-9][0-9]*$ && " ${pids[*]} " != *" $pid "* ]] &&
        [ -d "/proc/$pid" ] && pids+=("$pid")
    done </proc/locks
  fi
  case ${#pids[@]} in
    0) printf 'held by another process' ;;
    1) printf 'held by process %s' "${pids[0]}" ;;
    *)
      printf -v cle '%s, ' "${pids[@]}"
      printf 'held by processes %s' "${cle%, }"
      ;;
  esac
}

# A run that is writing its files holds a lock on their directory; reading
# under the same lock, shared, sees all ten from one run. A directory that
# can be searched but not read cannot be locked, and no run writes there.
# A wait of more than a second is said once, as regression says it; with
# --wait the plot gives up at the limit (flock's status 75), before it has
# made anything. A limit of ten digits of seconds or more is no limit.
if command -v flock >/dev/null && { exec 9<.; } 2>/dev/null; then
  premier=1 reste=
  if [ -n "${attente_donnee-}" ]; then
    entier=${attente%%.*} decimales=${attente#"${attente%%.*}"}
    while [[ $entier == 0?* ]]; do entier=${entier#0}; done
    entier=${entier:-0}
    if [ ${#entier} -ge 10 ]; then
      :
    elif [ "$entier" -ge 2 ] || { [ "$entier" -eq 1 ] && [[ $decimales == *[1-9]* ]]; }; then
      reste=$((entier - 1))$decimales
    else
      premier=$entier$decimales reste=0
    fi
  fi
  verrou=0
  flock -E 75 -s -w "$premier" 9 || verrou=$?
  if [ "$verrou" -eq 75 ] && [ "$reste" != 0 ]; then
    echo "regression-plot: waiting for the lock on $(citer "$dir"), $(tenu_par)" >&2
    verrou=0
    if [ -n "$reste" ]; then
      flock -E 75 -s -w "$reste" 9 || verrou=$?
    else
      flock -s 9 || verrou=$?
    fi
  fi
  [ "$verrou" -ne 75 ] ||
    echouer "gave up waiting for the lock on $(citer "$dir"), $(tenu_par)"
  [ "$verrou" -eq 0 ] || exit "$verrou"
fi

missing=()
for f in "${files[@]}"; do
  [ -e "$f" ] || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  more=
  [ ${#missing[@]} -eq 1 ] || more=" nor $((${#missing[@]} - 1)) more of the ten files"
  echouer "$(citer "$dir") holds no ${missing[0]}$more; regression writes them into the parent directory of its working directory, or into the directory given with --output-dir"
fi

# The common number of components of the files named, which vecdump checks
# are well formed. Its message on a malformed file names the file from DIR;
# it is said again naming it from where the plot was started.
compter() {
  local sortie statut=0
  sortie=$("$vecdump" --count "$@" 2>&1) || statut=$?
  if [ "$statut" -ne 0 ] || [[ ! $sortie =~ ^[0-9]+$ ]]; then
    sortie=${sortie%%$'\n'*}
    case $sortie in
      *vecdump:\ ?*) echouer "$(citer "$dir")/$(citer "${sortie#*vecdump: }")" ;;
      *) echouer "vecdump could not read $(citer "$dir")/$1 (status $statut)" ;;
    esac
  fi
  printf '%s' "$sortie"
}
count=$(compter points_X.vec points_Y.vec)
for f in "${files[@]:2}"; do
  # A slope or an intercept is one number; another count is another file.
  n=$(compter "$f")
  [ "$n" = 1 ] || echouer "$(citer "$dir")/$f: holds $n components, not 1"
done

# The byte order that each file's first byte records, for gnuplot.
ordres=()
for f in "${files[@]}"; do
  if [ "$(od -An -tu1 -N1 -- "$f" | tr -d ' ')" = 1 ]; then
    ordres+=(little)
  else
    ordres+=(big)
  fi
done

# Where the picture goes. A symbolic link is followed and kept. A name that
# holds something other than a regular file (a device such as /dev/full, a
# FIFO) is written to, not replaced; any other picture is written under a
# hidden name beside its own and renamed over it once complete.
cible=$output
if [ -L "$cible" ] && lien=$(readlink -f -- "$cible" && echo /); then
  cible=${lien%$'\n/'}
fi
if [ -d "$cible" ]; then
  echouer "cannot write $(citer "$output"): Is a directory"
fi
en_place=
[ ! -e "$cible" ] || [ -f "$cible" ] || en_place=1

# Whatever ends the plot, nothing of it is left behind: the hidden picture,
# the private directory, a gnuplot still at work.
travail=
provisoire=
gnuplot_pid=
nettoyer() {
  [ -z "$gnuplot_pid" ] || kill "$gnuplot_pid" 2>/dev/null || true
  [ -z "$provisoire" ] || rm -f -- "$provisoire"
  [ -z "$travail" ] || rm -rf -- "$travail"
}
# A signal that would have ended the plot cleans up, then ends it as the
# signal does; bash never dies of SIGQUIT, so that one ends with the status
# it would have given, 128 + its number.
interrompre() {
  nettoyer
  trap - "$1" EXIT
  kill -s "$1" $$
  exit $((128 + $(kill -l "$1")))
}
trap nettoyer EXIT
for signal in HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU XFSZ VTALRM PROF; do
  # shellcheck disable=SC2064 # the signal's name, now
  trap "interrompre $signal" "$signal"
done

travail=$(mktemp -d -- "${TMPDIR:-/tmp}/regression-plot.XXXXXX" 2>/dev/null) ||
  echouer "cannot create a temporary directory in $(citer "${TMPDIR:-/tmp}")"
if [ -n "$en_place" ]; then
  image=$travail/image
else
  dossier=${cible%/*}
  provisoire=$(mktemp -- "$dossier/.${cible##*/}.XXXXXX" 2>"$travail/erreur") ||
    echouer "cannot write $(citer "$output"): $(raison "$travail/erreur")"
  image=$provisoire
fi

gnuplot -c /dev/fd/3 "$terminal" "$count" "${ordres[*]}" \
  >"$image" 2>"$travail/gnuplot" 3<<'GNUPLOT' &
# ARGV[1]: png or svg. ARGV[2]: the number of points. ARGV[3]: ten words,
# little or big, the byte order of points_X.vec, points_Y.vec and of the
# slope and intercept files of the whole cloud and of pairs 0-1, 0-2, 1-2.
if (ARGV[1] eq "svg") {
  set terminal svg size 1000,700
} else {
  set terminal png size 1000,700
}
n = int(real(ARGV[2]))
# A larger cloud is drawn from every pas-th point in file order, pas the
# smallest step that leaves at most plafond of them. Each point drawn costs
# about 2 us in a PNG, 4 us and 104 bytes in an SVG, while a 3000000-point
# run drawn from 100000 of its points differs from its whole drawing in 2
# pixels (12 from 50000): the picture is full long before the cloud is.
plafond = 100000
pas = n > plafond ? (n + plafond - 1) / plafond : 1
dessines = (n + pas - 1) / pas
# How to read each file: the byte order is one of two fixed words, whatever
# the argument holds.
ordre(k) = "endian=" . (word(ARGV[3], k) eq "big" ? "big" : "little")
vec(k) = "binary skip=6 format='%float64' " . ordre(k)
# The sample is read as records of pas doubles, the first kept and the
# others skipped unparsed: five times faster than `every`, which still reads
# each point. The last record may be short and still gives its first point.
echantillon(k) = pas == 1 ? vec(k) : \
  sprintf("binary skip=6 format='%%float64%%*%dfloat64' ", pas - 1) . ordre(k)
e1 = vec(1)
e2 = vec(2)
e3 = vec(3)
e4 = vec(4)
e5 = vec(5)
e6 = vec(6)
e7 = vec(7)
e8 = vec(8)
e9 = vec(9)
e10 = vec(10)
s1 = echantillon(1)
s2 = echantillon(2)
o1 = ordre(1)

# The coefficients are read as the doubles the files hold, not as text.
array A[4]
array B[4]
stats 'droite_nuage_complet_A.vec' @e3 using (A[1] = $1, 0) nooutput
stats 'droite_nuage_complet_B.vec' @e4 using (B[1] = $1, 0) nooutput
stats 'droite_nuage_0_1_A.vec' @e5 using (A[2] = $1, 0) nooutput
stats 'droite_nuage_0_1_B.vec' @e6 using (B[2] = $1, 0) nooutput
stats 'droite_nuage_0_2_A.vec' @e7 using (A[3] = $1, 0) nooutput
stats 'droite_nuage_0_2_B.vec' @e8 using (B[3] = $1, 0) nooutput
stats 'droite_nuage_1_2_A.vec' @e9 using (A[4] = $1, 0) nooutput
stats 'droite_nuage_1_2_B.vec' @e10 using (B[4] = $1, 0) nooutput

array T[4] = ["whole cloud", "pair 0-1", "pair 0-2", "pair 1-2"]
array C[4] = ["#000000", "#d62728", "#1f77b4", "#2ca02c"]
# NaN fails every comparison, so only a finite value passes this one.
fini(v) = abs(v) <= 1.7976931348623157e308
diverge(k) = !(fini(A[k]) && fini(B[k]))
# A diverged line draws nothing, sample in the key included (linetype -2,
# nodraw); its label keeps the line's place and says why.
droite(k, x) = diverge(k) ? NaN : A[k] * x + B[k]
trait(k) = diverge(k) ? -2 : 1
legende(k) = diverge(k) ? T[k] . ": diverged" : \
  sprintf("%s: a = %f, b = %f", T[k], A[k], B[k])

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
if (n > 0) {
  # The sample's abscissas are held in an array so that each ordinate, read
  # in file order, finds its own; the same pass gives the sample's range.
  array X[dessines]
  stats 'points_X.vec' @s1 using (X[int($0) + 1] = $1) nooutput
  xmin = STATS_min
  xmax = STATS_max
  # A sample's range may fall short of the cloud's, whose extreme points
  # need not be among those drawn; the lines span the whole cloud. stats
  # keeps every value it reads, so the abscissas are read a million at a
  # time, each slice reached by a seek.
  tranche = 1000000
  do for [debut = 0 : (pas > 1 ? n - 1 : -1) : tranche] {
    stats 'points_X.vec' binary skip=(6 + 8 * debut) \
      record=(n - debut < tranche ? n - debut : tranche) \
      format='%float64' @o1 using 1 nooutput
    xmin = STATS_min < xmin ? STATS_min : xmin
    xmax = STATS_max > xmax ? STATS_max : xmax
  }
  set xrange [xmin - 0.5 : xmax + 0.5]
  plot 'points_Y.vec' @s2 using (X[int($0) + 1]):1 \
         with points pointtype 5 pointsize 0.8 lc rgb '#7f7f7f' title 'points', \
       for [k = 1:4] droite(k, x) with lines linewidth 2 lt trait(k) \
         lc rgb C[k] title legende(k)
} else {
  set xrange [-0.5 : 1.5]
  plot for [k = 1:4] droite(k, x) with lines linewidth 2 lt trait(k) \
         lc rgb C[k] title legende(k)
}
GNUPLOT
gnuplot_pid=$!
# A trapped signal ends the wait before its trap runs: while gnuplot still
# draws, the wait goes on until the trap ends the plot. (The wait also keeps
# to itself bash's notice of a gnuplot killed by a signal.)
statut=0
wait "$gnuplot_pid" 2>/dev/null || statut=$?
while [ "$statut" -gt 128 ] && kill -0 "$gnuplot_pid" 2>/dev/null; do
  statut=0
  wait "$gnuplot_pid" 2>/dev/null || statut=$?
done
gnuplot_pid=
if [ "$statut" -ne 0 ]; then
  # gnuplot's own error closes what it says, after the line it stopped at.
  detail=$(grep -v '^[[:space:]]*$' "$travail/gnuplot" | tail -n 1) || true
  echouer "gnuplot could not draw $(citer "$output"): $(citer "${detail:-exit status $statut}")"
elif [ ! -s "$image" ]; then
  echouer "gnuplot drew nothing for $(citer "$output")"
fi

if [ -n "$en_place" ]; then
  # The write's own failure (a full device) is the plot's.
  cat -- "$image" 2>"$travail/erreur" >"$cible" ||
    echouer "cannot write $(citer "$output"): $(raison "$travail/erreur")"
else
  # The picture gets the permission bits of the one it replaces, or those a
  # new file gets, not mktemp's private 0600.
  if [ -f "$cible" ]; then
    chmod --reference="$cible" -- "$provisoire" 2>/dev/null || true
  else
    chmod "$(printf %o $((0666 & ~$(umask))))" -- "$provisoire"
  fi
  mv -fT -- "$provisoire" "$cible" 2>"$travail/erreur" ||
    echouer "cannot write $(citer "$output"): $(raison "$travail/erreur")"
  provisoire=
fi
say "$(citer "$output")"
