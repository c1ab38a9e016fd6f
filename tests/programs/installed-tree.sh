#!/bin/bash
# The programs as a user gets them: installed into a fresh DESTDIR under /usr and run from there
# with the source and build folders out of reach.
#   installed-tree.sh SOURCE_DIR BUILD_DIR VERSION
# The install must hold exactly the files debian/zarvio.install lists, all under the prefix;
# from it the tuner plays its demo recording headless and finds its manual, the analyzer reads
# the recording's notes, both print VERSION, the desktop entry and the AppStream file validate
# and agree, and debian/changelog and the AppStream releases name VERSION as the newest.
set -u
source_dir=$1 build_dir=$2 version=$3
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

scratch=$(mktemp -d /tmp/zarvio-installed.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
DESTDIR=$root cmake --install "$build_dir" --prefix /usr >"$scratch/install.log" ||
    { cat "$scratch/install.log"; echo "FAULT: cmake --install failed"; exit 1; }

# ---- the files: those the package lists, nothing else, nothing outside /usr
listed=$(grep -v '^#' "$source_dir/debian/zarvio.install" | sed 's/ .*//; /^$/d' | sort)
installed=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
for f in $(comm -23 <(echo "$listed") <(echo "$installed")); do
    fault "debian/zarvio.install lists $f, which the install does not make"
done
for f in $(comm -13 <(echo "$listed") <(echo "$installed")); do
    fault "the install makes $f, which debian/zarvio.install does not list"
done
outside=$(echo "$installed" | grep -v '^usr/')
[ -z "$outside" ] && [ "$(ls -A "$root")" = usr ] || fault "installed outside /usr: $outside"

# ---- the desktop entry, the AppStream file and the icons agree
metainfo=$(echo "$root"/usr/share/metainfo/*.metainfo.xml)
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
[ "$metainfo" = "$root/usr/share/metainfo/$id.metainfo.xml" ] || fault "$metainfo is not named after its id $id"
desktop=$root/usr/share/applications/$id.desktop
[ -f "$desktop" ] || fault "no desktop entry named after the id: $desktop"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fault "the AppStream file does not launch $id.desktop"
icon=$(sed -n 's/^Icon=//p' "$desktop")
grep -q "<icon type=\"stock\">$icon</icon>" "$metainfo" || fault "the AppStream file's icon is not the desktop entry's $icon"
for size in 16x16 32x32 256x256; do
    [ -f "$root/usr/share/icons/hicolor/$size/apps/$icon.png" ] || fault "no $size icon $icon.png"
done
# The whole tree, so that the launchable entry and the icon are looked for where they lie.
validation=$(appstreamcli validate-tree --pedantic --no-net "$root" 2>&1)
[ "$validation" = "✔ Validation was successful." ] || fault "appstreamcli validate-tree --pedantic: $validation"
validation=$(desktop-file-validate "$desktop" 2>&1)
[ -z "$validation" ] || fault "desktop-file-validate: $validation"

# ---- one version: the project's, the package's newest entry, the newest AppStream release
changelog_version=$(sed -n '1s/^zarvio (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ "$changelog_version" = "$version" ] ||
    fault "debian/changelog's newest entry is '$changelog_version', the project's version $version"
release=$(grep -m1 '<release ' "$metainfo")
[[ $release == *"version=\"$version\""* ]] ||
    fault "the newest AppStream release is not $version: $release"
changelog_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$source_dir/debian/changelog" | head -1)" +%F)
[[ $release == *"date=\"$changelog_date\""* ]] ||
    fault "the newest AppStream release is not dated $changelog_date as debian/changelog's: $release"

# ---- run from the install, with the source and build folders hidden under empty tmpfs mounts
cp "$source_dir/tests/programs/zarvio/lsan.supp" "$scratch/lsan.supp"
mkdir -m 700 "$scratch/runtime" && mkdir "$scratch/home"
printf 'command %s\n' "$(sed -n 's/.*kCmdManual = \([0-9]*\);.*/\1/p' "$source_dir/services/CommandIds.h")" \
    >"$scratch/manual-command"
cat >"$scratch/run.sh" <<'RUN'
# The build folder first: it may lie inside the source folder.
for folder in "$HIDE_BUILD" "$HIDE_SOURCE"; do
    mount -t tmpfs none "$folder" || exit 99
done
[ -z "$(ls -A "$HIDE_SOURCE")" ] || exit 99
usr=$ROOT/usr
"$usr/bin/zarvio" --version >version.out 2>&1
"$usr/bin/zarvio-analyze" --version >>version.out 2>&1
"$usr/bin/zarvio" --headless --input "$usr/share/zarvio/demo-guitar.wav" --seconds 2 \
    --control manual-command >tuner.out 2>&1
echo "status $?" >>tuner.out
"$usr/bin/zarvio-analyze" --mode guitar --notes "$usr/share/zarvio/demo-guitar.wav" >analyzer.out 2>&1
echo "status $?" >>analyzer.out
MANPATH=$usr/share/man man -w zarvio zarvio-analyze >man.out 2>&1
RUN
(cd "$scratch" && HIDE_SOURCE=$source_dir HIDE_BUILD=$build_dir ROOT=$root HOME=$scratch/home \
    XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/home/.config \
    LSAN_OPTIONS=suppressions=$scratch/lsan.supp \
    unshare --map-root-user --mount /bin/bash "$scratch/run.sh")
case $? in
0) ;;
99) echo "FAULT: cannot hide the source and build folders (unshare --map-root-user --mount)"; exit 1 ;;
*) fault "the run from the install failed" ;;
esac

expected_versions=$(printf 'zarvio %s\nzarvio-analyze %s' "$version" "$version")
[ "$(cat "$scratch/version.out")" = "$expected_versions" ] ||
    fault "--version from the install: $(cat "$scratch/version.out")"
grep -qx "Manual: file://$root/usr/share/zarvio/manual.html#Main_Contents" "$scratch/tuner.out" ||
    fault "the installed tuner does not find its installed manual: $(grep Manual "$scratch/tuner.out")"
grep -q '^0\.[0-9]* s  E2 ' "$scratch/tuner.out" && grep -qx 'status 0' "$scratch/tuner.out" ||
    fault "the installed tuner on its demo recording: $(tail -3 "$scratch/tuner.out")"
notes=$(awk -F, 'NR > 1 && NF > 3 { printf "%s ", $3 }' "$scratch/analyzer.out")
[ "$notes" = "E2 A2 D3 G3 B3 E4 " ] && grep -qx 'status 0' "$scratch/analyzer.out" ||
    fault "the installed analyzer on the demo recording found '$notes': $(tail -2 "$scratch/analyzer.out")"
[ "$(cat "$scratch/man.out")" = "$(printf '%s\n%s' "$root/usr/share/man/man1/zarvio.1" \
    "$root/usr/share/man/man1/zarvio-analyze.1")" ] || fault "man -w from the install: $(cat "$scratch/man.out")"

[ "$faults" -eq 0 ] && echo "installed: $(echo "$installed" | wc -l) files, version $version, all found"
[ "$faults" -eq 0 ]
