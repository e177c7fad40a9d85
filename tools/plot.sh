#!/usr/bin/env bash
# regression-plot [OPTION]... [DIR]: draws the results of the last run, read
# from the ".vec" files in DIR (default: the current directory), to
# DIR/regression.png or FILE: the cloud as points, the whole-cloud line and
# the three pair lines, each labelled with its slope and intercept as the
# report prints them. A line whose coefficients are not finite is not drawn;
# its label stays in the key and says it diverged. Where the run wrote
# groupes.vec, each point is drawn in its group's colour. Given the run's
# JSON document (--document), the plot also draws each group's line, and,
# for a descent that diverged or stopped at its pass limit, the exact
# least-squares line that the document gives, dashed: the plot fits nothing
# itself. With --study it draws instead the histograms of a study's
# differences, read from its JSON Lines. A cloud of more than
# 100000 points is drawn from every k-th point in file order, k the smallest
# step that leaves at most 100000, and the title says so.
#
# Names are data. gnuplot runs a fixed program (written below, in pieces) and
# is handed no name at all: it reads the ten files under their own names in
# DIR, its working directory, what jq keeps of a document (numbers only) on
# its descriptor 4, and writes the picture to its standard output,
# which is a temporary file. Only the words "png" or "svg", the point count
# and "little" or "big" reach it, as arguments it compares or converts to a
# number, never as text it parses. No shell reads a name either: the command
# line is read back from getopt's answer, not evaluated. The picture is
# written beside its name and renamed over it once complete, so a failed plot
# never replaces an earlier picture.
#
# Every failure is one line, whatever the limits the plot runs under: it
# counts its file descriptors and its memory before it needs them, runs no
# tool whose failure it does not say, and a picture cut short by the
# file-size limit is a failure, not a picture.
#
# The plot itself runs no command substitution, $(...): bash parses one anew
# each time it expands it, and a trap that runs during that parse fails to
# parse in turn, which would lose a signal or end the plot with a syntax
# error. What a tool prints is read from a file or a pipe instead, and
# functions hand back what they find in variables.

# bash ignores SIGQUIT until a trap says otherwise; from here on it ends the
# plot as the other signals that end a program do, with nothing yet to clean
# up. The traps that clean up take over below, before the plot makes
# anything.
trap 'exit 131' QUIT
set -euo pipefail
# The last command of a pipeline runs in the plot itself, so that it can
# read a tool's answer into a variable.
shopt -s lastpipe

version=@PROJECT_VERSION@
# The set, in the order regression writes it: the cloud's coordinates, then
# the slope and intercept of the whole cloud and of each pair. The tests hold
# this list, and the names the gnuplot program below reads, to the program's
# own table of the files.
files=(points_X.vec points_Y.vec
  droite_nuage_complet_A.vec droite_nuage_complet_B.vec
  droite_nuage_0_1_A.vec droite_nuage_0_1_B.vec
  droite_nuage_0_2_A.vec droite_nuage_0_2_B.vec
  droite_nuage_1_2_A.vec droite_nuage_1_2_B.vec)

# Whatever ends the plot, nothing of it is left behind: the hidden picture,
# the private directory, a command still at work in the background (gnuplot,
# flock, vecdump).
travail=
provisoire=
ecriture=
nettoyer() {
  local enfant
  # Only the plot itself cleans up, not a command it has just started in the
  # background, which is bash, with the plot's traps, until it becomes the
  # command. Nothing is made, nor started in the background, before the
  # private directory, where the commands still at work are listed.
  [ "$BASHPID" = $$ ] && [ -n "$travail" ] || return 0
  # SIGKILL, which no trap takes: a command not yet itself is still bash.
  # The wait keeps to itself bash's notice of the command it killed.
  if jobs -p >"$travail/enfants" 2>/dev/null; then
    while read -r enfant; do
      kill -s KILL "$enfant" 2>/dev/null || true
      wait "$enfant" 2>/dev/null || true
    done <"$travail/enfants"
  fi
  [ -z "$provisoire" ] || rm -f -- "$provisoire"
  [ -z "$travail" ] || rm -rf -- "$travail"
}
# A signal that would have ended the plot cleans up, then ends it as the
# signal does; bash never dies of SIGQUIT, so that one ends with the status
# it would have given, 128 + its number. A command that the plot starts in
# the background is bash until it becomes the command, and bash hands it the
# traps that the plot had yet to run: there ($BASHPID is not $$), they are
# the plot's to run, not its own.
interrompre() {
  [ "$BASHPID" = $$ ] || return 0
  nettoyer
  trap - "$1" EXIT
  kill -s "$1" $$
  # Only SIGQUIT comes back here; POSIX numbers it 3.
  exit 131
}
# A write of the plot's own past the file-size limit (a message, the path it
# prints, to a file that has reached it) raises SIGXFSZ in the plot itself:
# the write then fails, and that failure is said as any other. Sent from
# elsewhere, the signal ends the plot as the others do.
depasser() {
  [ -n "$ecriture" ] || interrompre XFSZ
}
trap nettoyer EXIT
for signal in HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU VTALRM PROF; do
  # shellcheck disable=SC2064 # the signal's name, now
  trap "interrompre $signal" "$signal"
done
trap depasser XFSZ

# Waits for the command just started in the background, its status in
# $statut. A trapped signal ends a wait at once, where bash runs a trap only
# once a command in the foreground has ended: each command that can take
# long (flock, vecdump on a large cloud, gnuplot, a FIFO that waits for its
# reader) runs this way, so that a signal ends the plot when it comes. While
# the command still runs, the wait goes on until the trap ends the plot.
# (The wait also keeps to itself bash's notice of a command killed by a
# signal.)
attendre() {
  statut=0
  wait "$1" 2>/dev/null || statut=$?
  while [ "$statut" -gt 128 ] && kill -0 "$1" 2>/dev/null; do
    statut=0
    wait "$1" 2>/dev/null || statut=$?
  done
}

# The length of the character that starts at byte $2 of $1, whose value is
# $3, in $longueur (bytes, as the C locale counts them): 2 to 4 for well-formed UTF-8 that encodes neither a C1
# control nor a surrogate, 0 for a byte that is not part of one.
longueur_utf8() {
  local mot=$1 i=$2 octet=$3 code=0 k suite
  longueur=0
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
      return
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
}

# A word or a path as messages show it, so that a message stays one line and
# nothing in a name reaches the terminal raw: \n, \t, \r and \\ for those,
# \xHH for any other control character and for every byte that is not part
# of well-formed UTF-8 or that encodes a C1 control; the rest as it is. The
# same quoting as regression's own messages. The quoted word is left in
# $cite.
citer() {
  local LC_ALL=C # one byte at a time, whatever the user's locale
  local mot=$1 texte='' i=0 octet longueur code
  if [[ $mot != *[!\ -~]* && $mot != *\\* ]]; then
    cite=$mot
    return
  fi
  while ((i < ${#mot})); do
    printf -v octet %d "'${mot:i:1}"
    longueur_utf8 "$mot" "$i" "$octet"
    if ((longueur > 0)); then
      texte+=${mot:i:longueur}
      i=$((i + longueur))
      continue
    fi
    case $octet in
      10) texte+='\n' ;;
      9) texte+='\t' ;;
      13) texte+='\r' ;;
      92) texte+="\\\\" ;;
      *)
        if ((octet >= 0x20 && octet < 0x7f)); then
          texte+=${mot:i:1}
        else
          printf -v code '\\x%02x' "$octet"
          texte+=$code
        fi
        ;;
    esac
    i=$((i + 1))
  done
  cite=$texte
}

usage() {
  IFS= read -r -d '' aide <<'EOF' || true
Usage: regression-plot [OPTION]... [DIR]
  or:  regression-plot [OPTION]... --study=FILE
Draw the last run of regression from the ten .vec files in DIR (default: the
current directory): the cloud as grey points, the whole-cloud line in black
and the lines of pairs 0-1, 0-2 and 1-2 in red, blue and green, each labelled
with its slope and intercept. A diverged line keeps its label but is not drawn.
Where the run wrote groupes.vec, each point is drawn in its group's colour.
A cloud of more than 100000 points is drawn from every k-th point, k the
smallest step that leaves at most 100000; the title says which.

  -d, --document=FILE  also draw the groups' lines from FILE, the run's
                         output of regression --json, and, for a descent
                         that diverged or stopped at its pass limit, the
                         exact least-squares line instead, dashed
  -o, --output=FILE  write the picture to FILE instead of DIR/regression.png
                       (study.png for a study); a name ending in .svg, in
                       any case, gives SVG, any other PNG
      --study=FILE   draw the histograms of a study (the JSON Lines of
                       regression --runs): each comparison's slope and
                       squared-error differences over the runs
      --wait=SECONDS give up after SECONDS (a decimal number, 0 or more) when
                       a run holds DIR, instead of waiting as long as it takes
  -h, --help         display this help and exit
      --version      output version information and exit

Options may come before or after DIR, and a long option may be shortened to
any prefix of it; '--' ends the options. Prints the picture's path. A failed
plot leaves an earlier picture as it was.
Exit status: 0 if all is well, 1 if a file is missing or malformed, the
document is not the run's, the picture cannot be written, gnuplot fails or
DIR stayed locked past --wait, 2 for a usage error. Needs gnuplot, and jq
for --document and --study.
EOF
  say "${aide%$'\n'}"
}

# A message in printf's words: FORMAT, which only the plot writes, then the
# words it names, each quoted as names are (a number or a fixed word is
# left as it is). The line is in $message.
former() {
  local format=$1 mot cites=()
  shift
  for mot in "$@"; do
    citer "$mot"
    cites+=("$cite")
  done
  # shellcheck disable=SC2059 # the format is the plot's own
  printf -v message "regression-plot: $format" "${cites[@]}"
}

# One line on standard error, and the plot stops.
echouer() {
  former "$@"
  ecriture=1
  printf '%s\n' "$message" >&2
  exit 1
}

usage_error() {
  former "$@"
  ecriture=1
  printf '%s\n' "$message" \
    "Try 'regression-plot --help' for more information." >&2
  exit 2
}

# Help, version and the picture's path go to standard output, which may be a
# full disk.
say() {
  ecriture=1
  printf '%s\n' "$1" 2>/dev/null || echouer "cannot write to standard output"
  ecriture=
}

# The last line of a file that is not blank, in $derniere.
derniere_ligne() {
  local ligne
  derniere=
  while IFS= read -r ligne || [ -n "$ligne" ]; do
    if [[ $ligne == *[![:space:]]* ]]; then
      derniere=$ligne
    fi
  done <"$1"
}

# Why a command failed, in $raison: the reason that closes its last message
# in the file $2 ("...: No space left on device"), or, where it said
# nothing, its status $1.
expliquer() {
  derniere_ligne "$2"
  if [ -n "$derniere" ]; then
    raison=${derniere##*: }
  else
    raison="exit status $1"
  fi
}

# What a file holds, in $contenu, less one newline at its end.
lire() {
  contenu=
  IFS= read -r -d '' contenu <"$1" || true
  contenu=${contenu%$'\n'}
}

# How many descriptors the plot may still open, up to $1, in $libres: a
# subshell opens them one after the other, each the lowest free in the plot
# ($$) as in the subshell (which lets go of bash's own on this script), and
# says by its status, 100 and how many it could; they close with it. It
# takes none of the plot's own: its error output, closed, cannot show bash's
# complaint at the one that fails. Where descriptors run out part way, bash
# fails in its own words, and even a message needs one: each redirection of
# a builtin takes one or two. A status out of that range (the subshell was
# stopped by a signal meant for the plot) says nothing, and refuses nothing.
compter_les_descripteurs() {
  local statut=0
  (
    n=3 k=0
    while [ "$k" -lt "$1" ]; do
      while [ -L "/proc/$BASHPID/fd/$n" ] || [ -L "/proc/$$/fd/$n" ]; do
        n=$((n + 1))
      done
      ouvrir_en "$n" /dev/null || exit $((100 + k))
      k=$((k + 1))
    done
    exit $((100 + k))
  ) 2>&- || statut=$?
  libres=$1
  if [ "$statut" -ge 100 ] && [ "$statut" -le $((100 + $1)) ]; then
    libres=$((statut - 100))
  fi
}

# Opens a file for reading on descriptor $1: bash takes a descriptor's
# number only as it is written, or chooses one of 10 or more itself, which
# is then the lowest free when $1 is.
# shellcheck disable=SC2034 # $choisi is $1; the descriptor is what counts
ouvrir_en() {
  local choisi
  case $1 in
    3) exec 3<"$2" ;;
    4) exec 4<"$2" ;;
    5) exec 5<"$2" ;;
    6) exec 6<"$2" ;;
    7) exec 7<"$2" ;;
    8) exec 8<"$2" ;;
    9) exec 9<"$2" ;;
    *) exec {choisi}<"$2" ;;
  esac
}

# What the other limits leave the plot, from /proc (empty where it says
# nothing): the address space it may still map, in $memoire_libre (kB),
# under the limit $limite_memoire ("ulimit -v", kB), and the file-size limit
# in bytes, in $limite_taille ("unlimited" where there is none).
lire_les_limites() {
  local champs occupee=''
  memoire_libre='' limite_memoire=unlimited limite_taille=unlimited
  [ -r "/proc/$$/limits" ] || return 0
  while read -r -a champs; do
    case ${champs[*]:0:3} in
      "Max file size") limite_taille=${champs[3]} ;;
      "Max address space") limite_memoire=${champs[3]} ;;
    esac
  done <"/proc/$$/limits"
  [[ $limite_memoire =~ ^[0-9]+$ ]] || return 0
  limite_memoire=$((limite_memoire / 1024))
  while read -r -a champs; do
    if [ "${champs[0]-}" = VmSize: ]; then occupee=${champs[1]-}; fi
  done <"/proc/$$/status"
  if [[ $occupee =~ ^[0-9]+$ ]]; then
    memoire_libre=$((limite_memoire - occupee))
  fi
}

# Measured, with room to spare: beside the standard three and bash's own on
# this script, the plot holds three descriptors at once at most (the lock, a
# pipe, a builtin's saved descriptor or the file it writes to; gnuplot, at
# its busiest, no more), and bash grows by 650 kB from here to the end,
# where bash's own allocations would fail part way.
besoin_descripteurs=5
besoin_memoire=1536
# Too few descriptors, too small a file-size limit or too little memory
# fails here, in one line, before the plot needs them.
verifier_les_limites() {
  if [ -d "/proc/$$/fd" ]; then
    compter_les_descripteurs "$besoin_descripteurs"
    if [ "$libres" -eq 0 ]; then
      # Not even one: bash cannot redirect its own output, which a command it
      # starts can.
      env printf '%s\n' "regression-plot: too few file descriptors: none free, the plot needs $besoin_descripteurs (ulimit -n)" >&2 || true
      exit 1
    elif [ "$libres" -lt "$besoin_descripteurs" ]; then
      echouer "too few file descriptors: %s free, the plot needs %s (ulimit -n)" \
        "$libres" "$besoin_descripteurs"
    fi
  fi
  lire_les_limites
  # The picture passes through a regular file, whatever its name holds, and
  # so do the answers of the tools the plot runs.
  if [ "$limite_taille" != unlimited ] && [ "$limite_taille" -lt 4096 ]; then
    echouer "too small a file-size limit: %s bytes, where the picture alone takes several thousand (ulimit -f)" \
      "$limite_taille"
  fi
  if [ -n "$memoire_libre" ] && [ "$memoire_libre" -lt "$besoin_memoire" ]; then
    echouer "too little memory: %s kB of address space free under 'ulimit -v %s', the plot needs %s kB" \
      "$memoire_libre" "$limite_memoire" "$besoin_memoire"
  fi
}
# At once, before bash reads the rest of this file, whose functions take
# memory of their own.
verifier_les_limites

# The command line as GNU tools read theirs, through util-linux's getopt(1):
# options anywhere among the words until "--", a long option shortened to any
# prefix of it (--out=FILE, --outp FILE), -oFILE. getopt's answer is words
# for a shell, which decoder() reads back instead. GETOPT_COMPATIBLE would
# make getopt answer unquoted, words that hold a space cut in two.
unset GETOPT_COMPATIBLE
options_courtes=ho:d:
options_longues=help,version,output:,wait:,document:,study:
lire_getopt() {
  LC_ALL=C getopt -n regression-plot -s bash -o "$options_courtes" \
    -l "$options_longues" -- "$@"
}

# getopt's answer to the words, in $reponse, its status in $statut; its
# complaints, with "--erreurs" first, instead of its answer.
demander() {
  local erreurs=
  reponse=
  if [ "$1" = --erreurs ]; then
    shift
    erreurs=1
  fi
  # pipefail: the pipeline's status is getopt's.
  statut=0
  if [ -n "$erreurs" ]; then
    lire_getopt "$@" 2>&1 >/dev/null |
      { IFS= read -r -d '' reponse || true; } || statut=$?
  else
    lire_getopt "$@" 2>/dev/null |
      { IFS= read -r -d '' reponse || true; } || statut=$?
  fi
}

# getopt's answer, in $mots: each option bare, each value and each word after
# "--" between single quotes, a quote inside as '\'', all separated by a
# space.
decoder() {
  local reste=${1%$'\n'} mot
  mots=()
  while [ -n "$reste" ]; do
    reste=${reste# }
    if [[ $reste == "'"* ]]; then
      mot=
      while :; do
        reste=${reste#\'}
        mot+=${reste%%\'*}
        reste=${reste#*\'}
        [[ $reste == "\\'"* ]] || break
        mot+="'"
        reste=${reste#\\\'}
      done
    else
      mot=${reste%% *}
      reste=${reste#"$mot"}
    fi
    mots+=("$mot")
  done
}

# The options in $mots, in order: --help and --version answer at once, as
# GNU tools do when they come to them; the words after "--" are the
# directories named, in $noms.
appliquer() {
  local i=0
  noms=()
  while [ "$i" -lt ${#mots[@]} ]; do
    case ${mots[i]} in
      -h | --help)
        usage
        exit 0
        ;;
      --version)
        say "regression-plot $version"
        exit 0
        ;;
      -o | --output)
        sortie=${mots[i + 1]} sortie_donnee=1
        i=$((i + 1))
        ;;
      --wait)
        attente=${mots[i + 1]} attente_donnee=1
        i=$((i + 1))
        ;;
      -d | --document)
        document=${mots[i + 1]} document_donne=1
        i=$((i + 1))
        ;;
      --study)
        etude=${mots[i + 1]} etude_donnee=1
        i=$((i + 1))
        ;;
      --)
        noms=("${mots[@]:i+1}")
        return
        ;;
    esac
    i=$((i + 1))
  done
}

# getopt's first complaint about the words, as a usage error: in its own
# words, but with the word it names quoted as names are, which it prints
# raw.
refuser_comme_getopt() {
  local LC_ALL=C erreurs reste tete mot suite
  demander --erreurs "$@"
  erreurs=${reponse#regression-plot: }
  case $erreurs in
    "invalid option -- '"*)
      reste=${erreurs#"invalid option -- '"}
      usage_error "invalid option -- '%s'" "${reste:0:1}"
      ;;
  esac
  for tete in "unrecognized option '" "option '"; do
    [[ $erreurs == "$tete"* ]] || continue
    reste=${erreurs#"$tete"}
    for mot in "$@"; do
      suite=${reste#"$mot'"}
      if [ "$suite" != "$reste" ] &&
        [[ -z $suite || $suite == $'\n'* || $suite == " is ambiguous"* ]]; then
        usage_error "${tete//%/%%}%s'%s" "$mot" "${suite%%$'\n'*}"
      fi
    done
  done
  usage_error "%s" "${erreurs%%$'\n'*}"
}

# A usage error, unless --help or --version comes before it: the words are
# read again, one more each time, until they hold the error, and a word of
# short options (-hx) one letter more each time. A word after them stands
# for the rest of the line, so that an option whose value is the next word
# is not taken for one without.
refuser() {
  local k j mot avant
  for ((k = 1; k <= $#; k++)); do
    demander "${@:1:k}" x
    [ "$statut" -eq 0 ] || break
  done
  avant=("${@:1:k-1}")
  mot=${!k-}
  if [[ $mot == -[!-]?* ]]; then
    for ((j = 2; j < ${#mot}; j++)); do
      demander "${@:1:k-1}" "${mot:0:j}" x
      [ "$statut" -eq 0 ] || break
      avant=("${@:1:k-1}" "${mot:0:j}")
    done
  fi
  demander "${avant[@]}" x
  if [ "$statut" -eq 0 ]; then
    decoder "$reponse"
    appliquer
  fi
  refuser_comme_getopt "$@"
}

# The command line read: the picture's name in $sortie ($sortie_donnee set
# where -o gave one), the directory's in $dir, the wait in $attente. A usage
# error or a getopt that cannot run ends the plot here.
lire_la_ligne_de_commande() {
  sortie=
  sortie_donnee=
  attente=
  attente_donnee=
  document=
  document_donne=
  etude=
  etude_donnee=
  demander "$@"
  case $statut in
    0) ;;
    1) refuser "$@" ;;
    *)
      hash getopt 2>/dev/null ||
        echouer "getopt is not installed (Debian: apt-get install util-linux)"
      demander --erreurs "$@"
      derniere=${reponse%%$'\n'*}
      echouer "getopt could not read the command line: %s" "${derniere##*: }"
      ;;
  esac
  decoder "$reponse"
  appliquer
  verifier_les_noms
}

# What getopt lets through and the plot refuses: a second directory, an
# empty name, a waiting time that is not a decimal number of seconds.
verifier_les_noms() {
  [ ${#noms[@]} -le 1 ] ||
    usage_error "one directory at most, not '%s' as well" "${noms[1]}"
  [ -z "$sortie_donnee" ] || [ -n "$sortie" ] ||
    usage_error "the picture's name is empty"
  [ ${#noms[@]} -eq 0 ] || [ -n "${noms[0]}" ] ||
    usage_error "the directory's name is empty"
  [ -z "$attente_donnee" ] || [[ $attente =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] ||
    usage_error "invalid waiting time '%s': expected a decimal number of seconds, 0 or more" "$attente"
  [ -z "$document_donne" ] || [ -n "$document" ] ||
    usage_error "the document's name is empty"
  if [ -n "$etude_donnee" ]; then
    [ -n "$etude" ] || usage_error "the study's name is empty"
    [ -z "$document_donne" ] ||
      usage_error "--study draws a study, not a run: no --document"
    [ ${#noms[@]} -eq 0 ] ||
      usage_error "--study reads no directory, not '%s'" "${noms[0]}"
  fi
  dir=${noms[0]:-.}
}

# vecdump, in $vecdump, is installed beside this script; a copy of the
# script elsewhere finds it on the PATH (hash looks it up there without
# printing it). gnuplot is only looked for.
trouver_les_outils() {
  local ici
  case ${BASH_SOURCE[0]} in
    */*) ici=${BASH_SOURCE[0]%/*} ;;
    *) ici=. ;;
  esac
  case $ici in
    /*) ;;
    *) ici=$PWD/$ici ;;
  esac
  if [ -f "$ici/vecdump" ] && [ -x "$ici/vecdump" ]; then
    vecdump=$ici/vecdump
  elif hash vecdump 2>/dev/null; then
    vecdump=${BASH_CMDS[vecdump]}
  else
    echouer "vecdump not found beside regression-plot (in %s) nor on the PATH" \
      "$ici"
  fi
  if [ -n "$document$etude" ] && ! hash jq 2>/dev/null; then
    echouer "jq is not installed (Debian: apt-get install jq)"
  fi
  if ! hash gnuplot 2>/dev/null; then
    echouer "gnuplot is not installed (Debian: apt-get install gnuplot-nox)"
  fi
}

# DIR becomes the working directory, where the rest of the work happens; a
# picture named on the command line is named from where it was typed, and
# its name says its format, in $terminal.
entrer_dans_le_repertoire() {
  local chemin
  case $sortie in
    "" | /*) ;;
    *) sortie=${PWD%/}/$sortie ;;
  esac
  case $document in
    "" | /*) ;;
    *) document=${PWD%/}/$document ;;
  esac
  # A directory named "-" or "-x" is a directory, never $OLDPWD or an
  # option, and CDPATH has no say.
  case $dir in
    -*) chemin=./$dir ;;
    *) chemin=$dir ;;
  esac
  if [ ! -e "$chemin" ]; then
    echouer "cannot read the run in %s: No such file or directory" "$dir"
  elif [ ! -d "$chemin" ]; then
    echouer "cannot read the run in %s: Not a directory" "$dir"
  elif ! CDPATH='' cd -- "$chemin" 2>/dev/null; then
    echouer "cannot read the run in %s: Permission denied" "$dir"
  fi
  if [ -n "$etude_donnee" ]; then
    [ -n "$sortie" ] || sortie=${PWD%/}/study.png
  fi
  [ -n "$sortie" ] || sortie=${PWD%/}/regression.png
  # The suffix in any case: x.SVG is as much an SVG as x.svg.
  case $sortie in
    *.[sS][vV][gG]) terminal=svg ;;
    *) terminal=png ;;
  esac
}

# Six letters or digits drawn at random, in $hasard, for the name of a
# private file that no one else can have taken.
tirer() {
  local lettres=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789
  local k
  hasard=
  for ((k = 0; k < 6; k++)); do
    hasard+=${lettres:RANDOM % 62:1}
  done
}

# The private directory, in $travail, made under a name that no one else
# has, with nothing else able to enter it. The name is the plot's before
# mkdir runs: a signal that comes while it does is trapped once it has,
# which may be before the plot knows whether it did.
creer_le_dossier_prive() {
  local base=${TMPDIR:-/tmp}
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    tirer
    travail=$base/regression-plot.$hasard
    if LC_ALL=C mkdir -m 700 -- "$travail" 2>/dev/null; then
      break
    fi
    travail=
  done
  [ -n "$travail" ] ||
    echouer "cannot create a temporary directory in %s" "$base"
}

# A run that is writing its files holds a lock on their directory; reading
# under the same lock, shared, sees all ten from one run. A directory that
# can be searched but not read cannot be locked, and no run writes there.
# The lock's descriptor is the lowest one free: bash's own on this script
# sits just below the limit on descriptors, wherever that is, and a fixed
# number may be it.
ouvrir_le_repertoire() {
  verrou=3
  while [ -L "/proc/$$/fd/$verrou" ]; do verrou=$((verrou + 1)); done
  ouvrir_en "$verrou" . 2>/dev/null
}
# "held by process 1234", the process that took the lock on the working
# directory as /proc/locks lists it, where that process still runs; "held
# by another process" where the system does not say (a lock taken through
# flock(1), which has ended since, by a shell that holds it). In $tenu.
tenu_par() {
  local cle maj min ino type pid fichier liste pids=()
  if LC_ALL=C stat -c '%Hd %Ld %i' . >"$travail/cle" 2>/dev/null &&
    [ -r /proc/locks ]; then
    read -r maj min ino <"$travail/cle"
    printf -v cle '%02x:%02x:%s' "$maj" "$min" "$ino"
    # A holder's line: "1: FLOCK  ADVISORY  READ 1234 fe:00:10953236 0 EOF".
    while read -r _ type _ _ pid fichier _; do
      [ "$type" = FLOCK ] && [ "$fichier" = "$cle" ] &&
        [[ $pid =~ ^[1-9][0-9]*$ && " ${pids[*]} " != *" $pid "* ]] &&
        [ -d "/proc/$pid" ] && pids+=("$pid")
    done </proc/locks
  fi
  case ${#pids[@]} in
    0) tenu='held by another process' ;;
    1) tenu="held by process ${pids[0]}" ;;
    *)
      printf -v liste '%s, ' "${pids[@]}"
      tenu="held by processes ${liste%, }"
      ;;
  esac
}

# The lock, shared, waiting $1 seconds at most (no limit where $1 is
# empty): flock's status in $statut, 75 where it gave up.
verrouiller() {
  if [ -n "$1" ]; then
    LC_ALL=C flock -E 75 -s -w "$1" "$verrou" 2>"$travail/erreur" &
  else
    LC_ALL=C flock -s "$verrou" 2>"$travail/erreur" &
  fi
  attendre $!
}

# The wait before a held lock is said, in $premier (seconds), and the wait
# after it, in $reste: a second, then no limit, where --wait gives none; as
# much as --wait gives and none after, where that is a second or less. A
# limit of ten digits of seconds or more is no limit.
partager_l_attente() {
  local entier decimales
  premier=1 reste=
  [ -n "$attente_donnee" ] || return 0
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
}

# The lock taken. A wait of more than a second is said once, as regression
# says it; with --wait the plot gives up at the limit (flock's status 75),
# before it has made anything.
attendre_le_verrou() {
  local premier reste
  if hash flock 2>/dev/null && ouvrir_le_repertoire; then
    partager_l_attente
    verrouiller "$premier"
    if [ "$statut" -eq 75 ] && [ "$reste" != 0 ]; then
      tenu_par
      former "waiting for the lock on %s, %s" "$dir" "$tenu"
      printf '%s\n' "$message" >&2
      verrouiller "$reste"
    fi
    if [ "$statut" -eq 75 ]; then
      tenu_par
      echouer "gave up waiting for the lock on %s, %s" "$dir" "$tenu"
    fi
    if [ "$statut" -ne 0 ]; then
      expliquer "$statut" "$travail/erreur"
      echouer "cannot lock %s: %s" "$dir" "$raison"
    fi
  fi
}

# All ten files are there, or the plot says which is not and where
# regression writes them.
verifier_le_jeu() {
  local f absents=() autres=
  for f in "${files[@]}"; do
    [ -e "$f" ] || absents+=("$f")
  done
  if [ ${#absents[@]} -gt 0 ]; then
    [ ${#absents[@]} -eq 1 ] || autres=" nor $((${#absents[@]} - 1)) more of the ten files"
    echouer "%s holds no %s%s; regression writes them into the parent directory of its working directory, or into the directory given with --output-dir" \
      "$dir" "${absents[0]}" "$autres"
  fi
}

# The common number of components of the files named, in $compte, which
# vecdump checks are well formed. Its message on a malformed file names the
# file from DIR; it is said again naming it from where the plot was started.
# Any other failure of vecdump (it could not start, or ran out of memory)
# names the file too.
compter() {
  local dit f
  "$vecdump" --count "$@" >"$travail/compte" 2>&1 &
  attendre $!
  lire "$travail/compte"
  dit=$contenu
  compte=$dit
  if [ "$statut" -eq 0 ] && [[ $dit =~ ^[0-9]+$ ]]; then
    return
  fi
  dit=${dit%%$'\n'*}
  for f in "$@"; do
    if [[ $dit == "vecdump: $f: "* ]]; then
      echouer "%s/%s" "$dir" "${dit#vecdump: }"
    fi
  done
  dit=${dit#"$vecdump: "}
  dit=${dit#vecdump: }
  echouer "vecdump could not read %s/%s: %s" "$dir" "$1" \
    "${dit:-exit status $statut}"
}

# The number of points, in $nombre_de_points, that both coordinates hold;
# a slope or an intercept is one number, and another count is another file.
compter_les_points() {
  local f
  compter "${files[@]:0:2}"
  nombre_de_points=$compte
  for f in "${files[@]:2}"; do
    compter "$f"
    [ "$compte" = 1 ] ||
      echouer "%s/%s: holds %s components, not 1" "$dir" "$f" "$compte"
  done
}

# Where the run wrote which group each point is in (groupes.vec, one
# component a point, in the cloud's order), $groupes is "groups"; a file
# that does not hold one a point is refused. No file, no groups.
lire_les_groupes() {
  groupes=
  [ -e groupes.vec ] || [ -L groupes.vec ] || return 0
  compter groupes.vec
  [ "$compte" = "$nombre_de_points" ] ||
    echouer "%s/groupes.vec: holds %s components, where the cloud has %s points" \
      "$dir" "$compte" "$nombre_de_points"
  groupes=groups
}

# The byte order that each file's first byte records, for gnuplot, in
# $ordres: 1 for little-endian (a zero byte reads as nothing).
lire_les_ordres() {
  local f octet
  ordres=()
  for f in "${files[@]}" ${groupes:+groupes.vec}; do
    octet=
    LC_ALL=C IFS= read -r -N 1 octet <"$f" || true
    if [ "$octet" = $'\001' ]; then
      ordres+=(little)
    else
      ordres+=(big)
    fi
  done
}

# What jq keeps of a run's JSON document (regression --json) for gnuplot:
# one line a fit, whole cloud, pairs 0-1, 0-2 and 1-2, groups G0, G1 and G2,
# each of numbers only: 1 where the descent converged, why it stopped (0 a
# short step, 1 diverged, 2 the pass limit), its slope and intercept (0 where
# it did not converge), then 1 and the exact least-squares slope and
# intercept where the document gives both, 0 0 0 otherwise. No string of the
# document is ever printed. A document that does not have this shape, or
# that describes another run than the files (the number of points, the
# slope and intercept of the whole cloud and of the pairs, null standing for
# what is not finite), is refused ("autre: " and what differs); $n and
# $fichiers hold the files'.
filtre_du_document() {
  IFS= read -r -d '' filtre_document <<'JQ' || true
def exiger(test; quoi): if test then . else error(quoi) end;
def chiffre(quoi):
  exiger(. == null or type == "number"; quoi + " is neither a number nor null");
def ligne($d; $cle):
  $d.fits[$cle]
  | exiger(type == "object"; "no fit " + $cle)
  | (.converged | exiger(type == "boolean";
      $cle + "'s converged is not a boolean")) as $c
  | ({"step": 0, "not_finite": 1, "max_passes": 2}[.stop | tostring]
      | exiger(. != null;
          $cle + "'s stop is none of step, not_finite, max_passes"))
      as $arret
  | (.slope | chiffre($cle + "'s slope")) as $a
  | (.intercept | chiffre($cle + "'s intercept")) as $b
  | exiger($c == false or ($a != null and $b != null);
      $cle + " converged to null")
  | (.least_squares | exiger(type == "object";
      $cle + " has no least_squares")) as $e
  | ($e.slope | chiffre($cle + "'s exact slope")) as $ea
  | ($e.intercept | chiffre($cle + "'s exact intercept")) as $eb
  | [(if $c then 1 else 0 end), $arret, (if $c then $a, $b else 0, 0 end),
     (if $ea != null and $eb != null then 1, $ea, $eb else 0, 0, 0 end)]
  | map(tostring) | join(" ");
def meme($d; $cle; $k):
  exiger($d.fits[$cle].slope == $fichiers[2 * $k] and
    $d.fits[$cle].intercept == $fichiers[2 * $k + 1];
    "autre: " + (if $k == 0 then "whole-cloud" else "pair " + $cle end)
      + " line");
[limit(1; inputs)]
| exiger(length == 1; "it is empty")
| .[0] as $d
| ([inputs] | exiger(length == 0; "it holds more than one JSON value"))
| $d
| exiger(type == "object" and (.fits | type) == "object"; "it has no fits")
| [ligne($d; "whole", "0-1", "0-2", "1-2", "G0", "G1", "G2")] as $lignes
| exiger(($d.count | if type == "object" then .used else null end) == $n;
    "autre: number of points")
| meme($d; "whole"; 0) | meme($d; "0-1"; 1) | meme($d; "0-2"; 2)
| meme($d; "1-2"; 3)
| $lignes[]
JQ
}

# The slopes and intercepts of the files, as JSON, in $valeurs: vecdump's
# shortest forms, which read back to the same doubles, and null for what is
# not finite, as the document writes it.
lire_les_valeurs_des_fichiers() {
  local champs v
  "$vecdump" --csv "${files[@]:2}" >"$travail/valeurs" 2>"$travail/erreur" &
  attendre $!
  if [ "$statut" -ne 0 ]; then
    expliquer "$statut" "$travail/erreur"
    echouer "vecdump could not read the lines in %s: %s" "$dir" "$raison"
  fi
  { read -r _ && IFS=, read -r -a champs; } <"$travail/valeurs" || true
  valeurs=
  for v in "${champs[@]}"; do
    v=${v%$'\r'}
    [[ $v =~ ^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$ ]] || v=null
    valeurs+=${valeurs:+,}$v
  done
  valeurs="[$valeurs]"
}

# The run's document, given with --document, read by jq into numbers for
# gnuplot, in $donnees; /dev/null without one.
lire_le_document() {
  local dit
  donnees=/dev/null
  [ -n "$document" ] || return 0
  [ ! -d "$document" ] || echouer "cannot read %s: Is a directory" "$document"
  if ! { : <"$document"; } 2>"$travail/erreur"; then
    expliquer 1 "$travail/erreur"
    echouer "cannot read %s: %s" "$document" "$raison"
  fi
  lire_les_valeurs_des_fichiers
  filtre_du_document
  LC_ALL=C jq -r -n --argjson n "$nombre_de_points" --argjson fichiers \
    "$valeurs" "$filtre_document" <"$document" >"$travail/document" \
    2>"$travail/erreur" &
  attendre $!
  if [ "$statut" -ne 0 ]; then
    derniere_ligne "$travail/erreur"
    dit=${derniere#jq: error (at *): }
    if [[ $dit == "autre: "* ]]; then
      echouer "%s is not the document of the run in %s: its %s differs from the files'" \
        "$document" "$dir" "${dit#autre: }"
    fi
    echouer "%s: not a run's JSON document: %s" "$document" \
      "${dit:-jq: exit status $statut}"
  fi
  donnees=$travail/document
}

# What jq keeps of a study (regression --runs: one run's JSON document a
# line), for gnuplot: one line a run, of numbers only: its seed, its number
# of points, then, for G2 against pair 0-1, G1 against 0-2 and G0 against
# 1-2 in turn, the difference of slopes and that of squared errors, each
# as 1 and the figure, or 0 0 where the run gives null (not finite). A run
# that does not have this shape is refused, by its number.
filtre_de_l_etude() {
  IFS= read -r -d '' filtre_etude <<'JQ' || true
def exiger(test; quoi): if test then . else error(quoi) end;
def figure($run; quoi):
  if . == null then "0 0"
  elif type == "number" then "1 \(.)"
  else error("run \($run): " + quoi + " is neither a number nor null") end;
def ecarts($run; $d; $g; $p):
  [$d.comparisons[]? | select(type == "object" and .group == $g
     and .pair == $p)]
  | exiger(length == 1; "run \($run) has no comparison of " + $g
      + " against pair " + $p)
  | .[0]
  | (.slope | figure($run; $g + "'s slope difference")),
    (.squared_error | figure($run; $g + "'s squared-error difference"));
foreach inputs as $d (0; . + 1;
  . as $run
  | $d
  | exiger(type == "object"; "run \($run) is not a run's JSON document")
  | exiger((.seed | type) == "number" and .seed >= 0 and .seed == (.seed | floor);
      "run \($run) has no seed")
  | exiger((.count | if type == "object" then .used else null end | type)
      == "number"; "run \($run) has no count")
  | [(.seed | tostring), (.count.used | tostring),
     ecarts($run; $d; "G2"; "0-1"), ecarts($run; $d; "G1"; "0-2"),
     ecarts($run; $d; "G0"; "1-2")]
  | join(" "))
JQ
}

# The study given with --study, read by jq into numbers for gnuplot, in
# $donnees; a study of no run is refused.
lire_l_etude() {
  local dit
  [ ! -d "$etude" ] || echouer "cannot read %s: Is a directory" "$etude"
  if ! { : <"$etude"; } 2>"$travail/erreur"; then
    expliquer 1 "$travail/erreur"
    echouer "cannot read %s: %s" "$etude" "$raison"
  fi
  filtre_de_l_etude
  LC_ALL=C jq -r -n "$filtre_etude" <"$etude" >"$travail/etude" \
    2>"$travail/erreur" &
  attendre $!
  if [ "$statut" -ne 0 ]; then
    derniere_ligne "$travail/erreur"
    dit=${derniere#jq: error (at *): }
    echouer "%s: not a study's JSON Lines: %s" "$etude" \
      "${dit:-jq: exit status $statut}"
  fi
  [ -s "$travail/etude" ] || echouer "%s holds no run" "$etude"
  donnees=$travail/etude
}

# The run in DIR, under its lock: the set, the groups, the document.
lire_le_jeu() {
  attendre_le_verrou
  verifier_le_jeu
  compter_les_points
  lire_les_groupes
  lire_les_ordres
  lire_le_document
}

# Where the picture goes, in $cible. A symbolic link is followed, through
# every link it leads to, and kept; a link that leads nowhere is followed
# where the directory it leads into exists, and refused otherwise, as an
# open of it would be. A name that holds something other than a regular
# file (a device such as /dev/full, a FIFO) is written to, not replaced
# ($en_place set); any other picture is written under a hidden name beside
# its own and renamed over it once complete.
trouver_la_cible() {
  cible=$sortie
  if [ -L "$cible" ]; then
    if ! LC_ALL=C realpath -- "$cible" >"$travail/lien" 2>"$travail/erreur"; then
      expliquer 1 "$travail/erreur"
      echouer "cannot write %s: %s" "$sortie" "$raison"
    fi
    lire "$travail/lien"
    cible=$contenu
  fi
  if [ -d "$cible" ]; then
    echouer "cannot write %s: Is a directory" "$sortie"
  fi
  en_place=
  [ ! -e "$cible" ] || [ -f "$cible" ] || en_place=1
}

# The hidden picture, in $provisoire: .NAME.XXXXXX beside NAME, or, where
# that is longer than the system lets a name be, as long as NAME itself
# (NAME less its last 8 bytes): any name the picture can have, the hidden
# one can have. bash creates it as any new file, 0666 less the umask, and
# only if no file has that name (noclobber); the name is the plot's before
# the file exists, so that a signal meanwhile removes nothing but it.
cacher() {
  local LC_ALL=C dossier=${cible%/*} nom=${cible##*/} court=
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    tirer
    provisoire=$dossier/.$nom.$hasard
    set -C
    if { : >"$provisoire"; } 2>|"$travail/erreur"; then
      set +C
      return
    fi
    set +C
    provisoire=
    derniere_ligne "$travail/erreur"
    if [[ $derniere == *": File name too long" ]] && [ -z "$court" ] &&
      [ ${#nom} -gt 8 ]; then
      nom=${nom:0:${#nom}-8} court=1
    elif [[ $derniere != *": cannot overwrite existing file" ]]; then
      break
    fi
  done
  expliquer 1 "$travail/erreur"
  echouer "cannot write %s: %s" "$sortie" "$raison"
}

# The file gnuplot draws into, in $image: the hidden picture, or, for a name
# written in place, one in the private directory.
choisir_l_image() {
  if [ -n "$en_place" ]; then
    image=$travail/image
  else
    cacher
    image=$provisoire
  fi
}

# The program gnuplot runs, fixed, in $programme: the pieces below, in
# order, a blank line between two. ajouter appends the piece on its
# standard input.
ajouter() {
  local morceau
  IFS= read -r -d '' morceau || true
  programme+=${programme:+$'\n'}$morceau
}

# The terminal, the sample of a large cloud, and how each file is read.
programme_reglages() {
  ajouter <<'GNUPLOT'
# ARGV[1]: png or svg. ARGV[2]: the number of points. ARGV[3]: ten words,
# little or big, the byte order of points_X.vec, points_Y.vec and of the
# slope and intercept files of the whole cloud and of pairs 0-1, 0-2, 1-2,
# then that of groupes.vec where ARGV[4] is "groups". ARGV[5] is "document"
# where the run's document, reduced to numbers, is on descriptor 4.
groupes = ARGV[4] eq "groups"
document = ARGV[5] eq "document"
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
# groupes.vec, beside the set, is read as the cloud is, with its own order.
sg = echantillon(11)
o1 = ordre(1)
GNUPLOT
}

# The coefficients of the four lines, from their files, and, with the run's
# document, those of the groups' lines and the exact lines that stand for
# the descents that did not converge.
programme_coefficients() {
  ajouter <<'GNUPLOT'
# The coefficients are read as the doubles the files hold, not as text.
array A[7]
array B[7]
stats 'droite_nuage_complet_A.vec' @e3 using (A[1] = $1, 0) nooutput
stats 'droite_nuage_complet_B.vec' @e4 using (B[1] = $1, 0) nooutput
stats 'droite_nuage_0_1_A.vec' @e5 using (A[2] = $1, 0) nooutput
stats 'droite_nuage_0_1_B.vec' @e6 using (B[2] = $1, 0) nooutput
stats 'droite_nuage_0_2_A.vec' @e7 using (A[3] = $1, 0) nooutput
stats 'droite_nuage_0_2_B.vec' @e8 using (B[3] = $1, 0) nooutput
stats 'droite_nuage_1_2_A.vec' @e9 using (A[4] = $1, 0) nooutput
stats 'droite_nuage_1_2_B.vec' @e10 using (B[4] = $1, 0) nooutput
# How each line is drawn: 0 the descent's line, 1 the exact least-squares
# line of a descent that diverged, 2 that of one stopped at its pass limit,
# 3 none (it diverged and no exact line stands for it).
array M[7] = [0, 0, 0, 0, 3, 3, 3]
# NaN fails every comparison, so only a finite value passes this one.
fini(v) = abs(v) <= 1.7976931348623157e308
do for [k = 1:4] {
  M[k] = fini(A[k]) && fini(B[k]) ? 0 : 3
}
if (document) {
  # One line a fit, in the order of T below: whether the descent converged,
  # why it stopped (1 diverged, 2 the pass limit), its slope and intercept,
  # then whether the exact line is known, and its slope and intercept.
  stats '/dev/fd/4' using (k = int($0) + 1, \
    M[k] = $1 != 0 ? 0 : ($5 != 0 ? ($2 == 2 ? 2 : 1) : 3), \
    A[k] = M[k] == 0 ? (k > 4 ? $3 : A[k]) : (M[k] < 3 ? $6 : NaN), \
    B[k] = M[k] == 0 ? (k > 4 ? $4 : B[k]) : (M[k] < 3 ? $7 : NaN), 0) \
    nooutput
}
GNUPLOT
}

# Each line, its colour and its label in the key, or its absence. The
# groups' colours differ in lightness as in hue, so that they stay apart in
# grey and for the colour-blind, and none is a pair's.
programme_droites() {
  ajouter <<'GNUPLOT'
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
GNUPLOT
}

# The title, the axes, the key and the abscissas' range.
programme_trace() {
  ajouter <<'GNUPLOT'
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
  x0 = xmin - 0.5
  largeur = xmax - xmin + 1
} else {
  set xrange [-0.5 : 1.5]
  x0 = -0.5
  largeur = 2
}
GNUPLOT
}

# The plot of the cloud, grey or in its groups, and of the lines.
programme_nuage() {
  ajouter <<'GNUPLOT'
if (n > 0) {
  if (groupes) {
    # Each point in its group's colour and mark; a point whose group is
    # not 0, 1 or 2 stays grey, and says so in the key where there is one.
    array G[dessines]
    stats 'groupes.vec' @sg using (G[int($0) + 1] = $1) nooutput
    hors = 0
    do for [i = 1:dessines] {
      hors = hors + (G[i] == 0 || G[i] == 1 || G[i] == 2 ? 0 : 1)
    }
    array P[3] = [5, 7, 9]
    plot for [g = 0:2] 'points_Y.vec' @s2 \
           using (X[int($0) + 1]):(G[int($0) + 1] == g ? $1 : NaN) \
           with points pointtype P[g + 1] pointsize 0.8 lc rgb C[5 + g] \
           title sprintf('points of group G%d', g), \
         'points_Y.vec' @s2 using (X[int($0) + 1]):(hors > 0 && \
           !(G[int($0) + 1] == 0 || G[int($0) + 1] == 1 || \
             G[int($0) + 1] == 2) ? $1 : NaN) \
           with points pointtype 5 pointsize 0.8 lc rgb '#7f7f7f' \
           title (hors > 0 ? 'points of no group' : ''), \
         @traits
  } else {
    plot 'points_Y.vec' @s2 using (X[int($0) + 1]):1 \
           with points pointtype 5 pointsize 0.8 lc rgb '#7f7f7f' \
           title 'points', \
         @traits
  }
} else {
  plot @traits
}
GNUPLOT
}

# A study's picture: its runs, from descriptor 4, told in the title.
programme_etude() {
  ajouter <<'GNUPLOT'
# ARGV[1]: png or svg. Descriptor 4: one line a run, as jq keeps it.
if (ARGV[1] eq "svg") {
  set terminal svg size 1000,1000
} else {
  set terminal png size 1000,1000
}
# How many runs, the first and the last seed in the study's order (seeds
# wrap past 4294967295), and their number of points, or -1 where they
# differ.
runs = 0
premiere = 0
derniere = 0
points = 0
stats '/dev/fd/4' using (runs = runs + 1, \
  premiere = runs == 1 ? $1 : premiere, derniere = $1, \
  points = runs == 1 ? $2 : (points == $2 ? points : -1), 0) nooutput
titre = sprintf("Study of %d run%s%s, seeds %.0f to %.0f", runs, \
  runs == 1 ? "" : "s", points >= 0 ? sprintf(" of %d points", points) : "", \
  premiere, derniere)
GNUPLOT
}

# Six histograms, a comparison a row: the difference of slopes, then that
# of squared errors, over the runs whose figure is finite. The bins split
# the range of the values in ceil(sqrt(count)) equal parts, 50 at most,
# each closed on the left and the last on the right too; all values equal
# make one bin (of width 1, centred on them).
programme_histogrammes() {
  ajouter <<'GNUPLOT'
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
  stats '/dev/fd/4' using (column(colonne) != 0 ? (finis = finis + 1, \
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
    stats '/dev/fd/4' using (column(colonne) != 0 ? \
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
GNUPLOT
}

# The whole program, from its pieces.
ecrire_le_programme() {
  programme=
  if [ -n "$etude_donnee" ]; then
    programme_etude
    programme_histogrammes
    return
  fi
  programme_reglages
  programme_coefficients
  programme_droites
  programme_trace
  programme_nuage
}

# gnuplot draws the picture into $image, its status in $statut and its
# messages in the private directory.
dessiner() {
  local mots=("$terminal")
  ecrire_le_programme
  [ -n "$etude_donnee" ] || mots+=("$nombre_de_points" "${ordres[*]}" \
    "${groupes:-none}" "${document:+document}")
  gnuplot -c /dev/fd/3 "${mots[@]}" >"$image" 2>"$travail/gnuplot" \
    3<<<"${programme%$'\n'}" 4<"$donnees" &
  attendre $!
}

# The picture's size, in $taille, where the file-size limit may have cut it.
mesurer() {
  if ! LC_ALL=C wc -c <"$image" >"$travail/taille" 2>"$travail/erreur"; then
    expliquer 1 "$travail/erreur"
    echouer "cannot write %s: %s" "$sortie" "$raison"
  fi
  lire "$travail/taille"
  taille=$contenu
}

# gnuplot drew a whole picture, or the plot says why not. A picture that
# has reached the file-size limit was cut there: gnuplot dies of SIGXFSZ,
# or, where the signal was ignored before the plot started (bash could not
# trap it, and gnuplot inherits it ignored), its writes fail unseen and it
# ends well.
verifier_l_image() {
  if [ "$limite_taille" != unlimited ]; then
    mesurer
    if [ "$taille" -ge "$limite_taille" ]; then
      echouer "cannot write %s: File too large" "$sortie"
    fi
  fi
  if [ "$statut" -ne 0 ]; then
    # gnuplot's own error closes what it says, after the line it stopped at.
    derniere_ligne "$travail/gnuplot"
    echouer "gnuplot could not draw %s: %s" "$sortie" \
      "${derniere:-exit status $statut}"
  elif [ ! -s "$image" ]; then
    echouer "gnuplot drew nothing for %s" "$sortie"
  fi
}

# The picture at its name. One written in place is copied there: the
# write's own failure (a full device) is the plot's; a FIFO waits for its
# reader.
installer() {
  if [ -n "$en_place" ]; then
    LC_ALL=C cat -- "$image" 2>"$travail/erreur" >"$cible" &
    attendre $!
    if [ "$statut" -ne 0 ]; then
      expliquer "$statut" "$travail/erreur"
      echouer "cannot write %s: %s" "$sortie" "$raison"
    fi
  else
    remplacer
  fi
}

# The hidden picture renamed over its name. A replaced picture keeps the
# permission bits it had; a new one has those bash gave the hidden file. A
# picture that cannot have them does not take the name.
remplacer() {
  if [ -f "$cible" ] &&
    ! LC_ALL=C chmod --reference="$cible" -- "$provisoire" 2>"$travail/erreur"; then
    expliquer 1 "$travail/erreur"
    echouer "cannot write %s: %s" "$sortie" "$raison"
  fi
  if ! LC_ALL=C mv -fT -- "$provisoire" "$cible" 2>"$travail/erreur"; then
    expliquer 1 "$travail/erreur"
    echouer "cannot write %s: %s" "$sortie" "$raison"
  fi
  provisoire=
}

# The plot, step by step.
lire_la_ligne_de_commande "$@"
trouver_les_outils
entrer_dans_le_repertoire
creer_le_dossier_prive
if [ -n "$etude_donnee" ]; then
  lire_l_etude
else
  lire_le_jeu
fi
trouver_la_cible
choisir_l_image
dessiner
verifier_l_image
installer
citer "$sortie"
say "$cite"
