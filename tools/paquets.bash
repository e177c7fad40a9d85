# Sourced by tools/build-and-run and tools/build-and-test: installs what a
# command needs from Debian's packages where some of it is missing, which
# takes root and the package registry; as another user it says what is
# missing, with the line that installs it, and stops with status 1. With
# everything in place it does nothing, as any user.
#
#   installer_ce_qui_manque COMMAND WHAT PACKAGE...
#
# COMMAND names the script in its messages, WHAT says who needs the
# packages ("the programs", "the tests"). A word "command:NAME=PACKAGE"
# stands for any package that gives the command NAME, and installs PACKAGE
# where none does.
installer_ce_qui_manque() {
  local command=$1 what=$2
  shift 2
  local missing=() package
  for package in "$@"; do
    case $package in
      command:*)
        local word=${package#command:}
        command -v "${word%%=*}" >/dev/null || missing+=("${word#*=}")
        ;;
      *) dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package") ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$command: $what need ${missing[*]}; install them" \
      "as root (apt-get install ${missing[*]}), or run this as root to have" \
      "them installed" >&2
    exit 1
  fi
  echo "$command: installing ${missing[*]}" >&2
  apt-get update
  apt-get install -y "${missing[@]}"
}

# The packages that installer_ce_qui_manque would install where all were
# missing, one a line.
nommer_les_paquets() {
  local package
  for package in "$@"; do
    case $package in
      command:*) echo "${package#*=}" ;;
      *) echo "$package" ;;
    esac
  done
}
