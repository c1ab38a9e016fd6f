#!/bin/bash
# The built package as a user meets it: what it holds (dpkg-deb -c) against debian/zarvio.install,
# lintian with no error and no warning, then installed with apt on this machine, tried, and
# purged again together with any package its installation brought in, leaving the package list
# and the files as they were. Needs root (or sudo). $1: the folder `make deb` built in.
set -euo pipefail
deb_build=${1:-build-deb}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

version=$(sed -n '1s/^zarvio (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
arch=$(dpkg --print-architecture)
deb=$(cd "$deb_build" && pwd)/zarvio_${version}_${arch}.deb
[ -f "$deb" ] || { echo "no $deb: run make deb"; exit 1; }
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

# ---- what it holds: the install list (manual pages compressed by dh_compress), the
# copyright, the changelog and the lintian overrides, and the folders above them
echo "== dpkg-deb -c $(basename "$deb")"
dpkg-deb -c "$deb"
held=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
expected=$( (grep -v '^#' "$source_dir/debian/zarvio.install" | sed '/^$/d; s|^\(usr/share/man/.*\)$|\1.gz|'
    echo usr/share/doc/zarvio/changelog.gz
    echo usr/share/doc/zarvio/copyright
    echo usr/share/lintian/overrides/zarvio) | sort)
for f in $(comm -23 <(echo "$expected") <(echo "$held")); do
    fault "the package lacks $f"
done
for f in $(comm -13 <(echo "$expected") <(echo "$held")); do
    fault "the package holds $f, which debian/zarvio.install does not list"
done

echo "== lintian"
lintian --fail-on error,warning --display-info "$deb" || fault "lintian reports errors or warnings"

# ---- installed, tried, removed
before=$(dpkg-query -W -f '${Package}:${Architecture} ${Status}\n' | grep ' installed$' | sort)
dpkg-query -W zarvio >/dev/null 2>&1 && { echo "zarvio is already installed here: not touching it"; exit 1; }
echo "== apt-get install $deb"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$deb"
after_install=$(dpkg-query -W -f '${Package}:${Architecture} ${Status}\n' | grep ' installed$' | sort)
brought=$(comm -13 <(echo "$before") <(echo "$after_install") | awk '$1 !~ /^zarvio:/ { print $1 }')
files=$(dpkg -L zarvio | while read -r f; do [ -d "$f" ] || echo "$f"; done)
# From here on a failed check is counted, not fatal, so that the purge below always runs.
set +e

scratch=$(mktemp -d /tmp/zarvio-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
run() { HOME=$scratch XDG_RUNTIME_DIR=$scratch/runtime "$@"; }
[ "$(run zarvio --version)" = "zarvio $version" ] || fault "zarvio --version: $(run zarvio --version)"
notes=$(run zarvio-analyze --mode guitar --notes /usr/share/zarvio/demo-guitar.wav |
    awk -F, 'NR > 1 { printf "%s ", $3 }')
[ "$notes" = "E2 A2 D3 G3 B3 E4 " ] || fault "zarvio-analyze on the installed demo recording: $notes"
# Into a file: a pipe that closed early would end the run with status 1.
run zarvio --headless --input /usr/share/zarvio/demo-guitar.wav --seconds 1 >"$scratch/readouts"
grep -q ' E2 ' "$scratch/readouts" || fault "zarvio --headless on the installed demo recording shows no E2"
[ "$(man -w zarvio)" = /usr/share/man/man1/zarvio.1.gz ] || fault "man -w zarvio: $(man -w zarvio)"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings zarvio-analyze 2>&1 >/dev/null)
[ -z "$warnings" ] || fault "man zarvio-analyze: $warnings"
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion
    COMP_WORDS=(zarvio-analyze --mo); COMP_CWORD=1; COMP_LINE="zarvio-analyze --mo"
    COMP_POINT=${#COMP_LINE}; __load_completion zarvio-analyze
    complete -p zarvio-analyze >/dev/null && echo loaded' 2>&1)
[ "$completion" = loaded ] || fault "bash-completion does not load the installed zarvio-analyze completion: $completion"

echo "== apt-get purge zarvio $brought"
# shellcheck disable=SC2086 # one word per package
DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y zarvio $brought
after=$(dpkg-query -W -f '${Package}:${Architecture} ${Status}\n' | grep ' installed$' | sort)
[ "$after" = "$before" ] || fault "the package list changed: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
for f in $files; do
    [ ! -e "$f" ] || fault "left behind: $f"
done

if [ "$faults" -ne 0 ]; then
    echo "package-test: $faults faults"
    exit 1
fi
echo "package-test: $(basename "$deb"): $(echo "$held" | wc -l) files, lintian clean, installed, tried and removed"

