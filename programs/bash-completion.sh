# Bash completion of zarvio and zarvio-analyze, installed under both names. The options and
# their values are read from the program's own --help each time, so the completion cannot fall
# behind the command line: an option line "  --name METAVAR  description" takes a value; a
# metavar naming a file (FILE, OUT, FILE.png) completes file names, its lower-case alternatives
# (DB|auto) complete as they stand, and so do the words of a description that is only a list of
# them ("csv (default) or text", "guitar, violin or cello", "the colours: light or dark").

# _zarvio_help_table PROGRAM: one line per option, "NAME METAVAR DESCRIPTION" (METAVAR "-" for
# an option that takes no value, the description joined from its continuation lines), from
# PROGRAM --help.
_zarvio_help_table()
{
    "$1" --help 2>/dev/null | awk '
        function flush() { if (name != "") print name, meta, text; name = "" }
        /^  --[a-z0-9][a-z0-9-]*/ {
            flush()
            name = $1; meta = "-"; text = $0
            sub(/^  --[a-z0-9-]+/, "", text)
            if (match(text, /^ [A-Z][A-Za-z0-9._|]*/)) {
                meta = substr(text, 2, RLENGTH - 1); text = substr(text, RLENGTH + 1)
            }
            sub(/^ +/, "", text)
            next
        }
        name != "" && /^   +[^ ]/ { line = $0; sub(/^ +/, "", line); text = text " " line; next }
        { flush() }
        END { flush() }'
}

# _zarvio_value_words METAVAR DESCRIPTION: the values an option's help line names: the
# lower-case alternatives of its metavar, and the words of a description that lists only them.
_zarvio_value_words()
{
    local word text
    for word in ${1//|/ }; do
        [[ $word == *[A-Z]* ]] || echo "$word"
    done
    # Without the asides in brackets and what follows a semicolon; the whole description or what
    # follows its last colon ("the colours: light or dark").
    text=$(sed -e 's/ *([^)]*)//g; s/;.*//' <<<"$2")
    for text in "$text" "${text##*: }"; do
        if [[ $text =~ ^[a-z0-9][a-z0-9-]*((,\ |\ or\ )[a-z0-9][a-z0-9-]*)+$ ]]; then
            sed -e 's/,\| or / /g' <<<"$text"
            return
        fi
    done
}

_zarvio_complete()
{
    local cur prev words cword split
    _init_completion -s || return

    local program=${words[0]} table
    table=$(_zarvio_help_table "$program")
    [[ -n $table ]] || return

    if [[ $prev == --* ]]; then
        local line meta
        line=$(awk -v o="$prev" '$1 == o' <<<"$table")
        meta=$(awk '{ print $2 }' <<<"$line")
        if [[ -n $meta && $meta != - ]]; then
            case $meta in
            FILE* | OUT*)
                _filedir
                ;;
            *)
                local choices
                choices=$(_zarvio_value_words "$meta" "$(cut -d' ' -f3- <<<"$line")")
                [[ -n $choices ]] && COMPREPLY=($(compgen -W "$choices" -- "$cur"))
                ;;
            esac
            return
        fi
    fi
    $split && return

    if [[ $cur == -* ]]; then
        local options
        options=$(awk '{ print $1 }' <<<"$table")
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        # An option that takes a value may be followed by "=".
        local i
        for i in "${!COMPREPLY[@]}"; do
            if awk -v o="${COMPREPLY[i]}" '$1 == o && $2 != "-" { found = 1 } END { exit !found }' \
                <<<"$table"; then
                [[ ${#COMPREPLY[@]} -eq 1 ]] && COMPREPLY[i]+="=" && compopt -o nospace
            fi
        done
        return
    fi
    # The analyzer's FILE arguments, and nothing for the tuner, which takes none.
    [[ ${program##*/} == zarvio-analyze ]] && _filedir
}

complete -F _zarvio_complete zarvio zarvio-analyze
