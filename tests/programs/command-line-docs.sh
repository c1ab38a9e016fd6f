#!/bin/bash
# The manual page and the bash completion of one program against its --help:
#   command-line-docs.sh PROGRAM MANPAGE COMPLETION [OPTION=VALUE]...
# Every option --help lists has an entry under the page's OPTIONS and is offered by the
# completion, the page has no entry --help does not list, and the page renders without a warning;
# after each OPTION the completion offers its VALUE (values it reads from the help lines).
# Each fault is named on a line of its own: which option, missing from which file.
set -u
program=$1 page=$2 completion=$3
shift 3
name=${program##*/}
faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }

help_options=$("$program" --help | sed -n 's/^  \(--[a-z0-9][a-z0-9-]*\).*/\1/p' | sort -u)
[ -n "$help_options" ] || fault "$name --help lists no option"

# The page's option entries: the first word of each line after a .TP in the OPTIONS section.
page_options=$(awk '
    /^\.SH/ { in_options = ($2 == "OPTIONS") }
    in_options && tagged { gsub(/\\-/, "-"); if ($2 ~ /^--/) print $2; tagged = 0; next }
    in_options && /^\.TP/ { tagged = 1 }' "$page" | sort -u)
for o in $(comm -23 <(echo "$help_options") <(echo "$page_options")); do
    fault "$page has no entry for $o, which $name --help lists"
done
for o in $(comm -13 <(echo "$help_options") <(echo "$page_options")); do
    fault "$page has an entry for $o, which $name --help does not list"
done

# groff's warnings, and man's own (as lintian runs it).
warnings=$(groff -ww -man -z -t "$page" 2>&1; LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fault "$page renders with warnings: $warnings"

# complete WORD...: what the completion offers for the last WORD of "NAME WORD...", run through
# bash-completion as a shell would.
complete_words() {
    PROGRAM=$program NAME=$name COMPLETION=$completion bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        source "$COMPLETION"
        compopt() { :; } # only valid inside a completion the shell itself started
        eval "$NAME() { \"\$PROGRAM\" \"\$@\"; }" # the program under test, whatever PATH holds
        COMP_WORDS=("$NAME" "$@"); COMP_CWORD=$#; COMP_LINE="$NAME $*"; COMP_POINT=${#COMP_LINE}
        _zarvio_complete "$NAME" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' complete "$@"
}
offered=$(complete_words -- | sed 's/=$//' | sort -u)
for o in $(comm -23 <(echo "$help_options") <(echo "$offered")); do
    fault "$completion does not offer $o to $name, which $name --help lists"
done
for o in $(comm -13 <(echo "$help_options") <(echo "$offered")); do
    fault "$completion offers $o to $name, which $name --help does not list"
done

for case in "$@"; do
    option=${case%%=*} value=${case#*=}
    complete_words "$option" "" | grep -qx -- "$value" ||
        fault "$completion does not offer $value after $name $option ($name --help: $("$program" --help | grep -- "^  $option "))"
done

[ "$faults" -eq 0 ] && echo "$name: $(echo "$help_options" | wc -l) options, in $page and $completion"
[ "$faults" -eq 0 ]
