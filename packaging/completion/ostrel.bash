# bash completion for ostrel. Everything it offers comes from the tool's own help at completion
# time, so new commands complete without a change here: commands and subcommands, options, and
# each positional's choices ("PORT TEXT:A|B|C", or a description listing "x, y or z"). --link
# completes link schemes and the bricks named in ~/.config/ostrel/bricks.conf ("[name]" lines).

# The lines of one section ("Subcommands:", "Positionals:", ...) of a help text.
_ostrel_section() {
    awk -v heading="$1" 'tolower($0) ~ heading ":$" { on = 1; next } /^$/ { on = 0 } on' <<<"$2"
}

_ostrel_bricks() {
    local conf="${XDG_CONFIG_HOME:-$HOME/.config}/ostrel/bricks.conf"
    [[ -r $conf ]] && sed -n 's/^[[:space:]]*\[\([^]]*\)\][[:space:]]*$/\1/p' "$conf"
}

# The choices of the n-th (0-based) positional in a help text.
_ostrel_positional_choices() {
    local line
    line=$(_ostrel_section positionals "$2" | grep -E '^  [A-Z]' | sed -n "$(($1 + 1))p")
    [[ -z $line ]] && return 1
    if [[ $line =~ ^\ \ [A-Z_]+\ [A-Z]+:([^ ]*\|[^ ]*) ]]; then
        tr '|' '\n' <<<"${BASH_REMATCH[1]}"
    elif [[ $line =~ \ {2,}([a-z0-9-]+(,\ [a-z0-9-]+)+,?\ or\ [a-z0-9-]+)$ ]]; then
        sed 's/,\? or /, /; s/, /\n/g' <<<"${BASH_REMATCH[1]}"
    fi
    return 0
}

_ostrel() {
    local cur prev words cword
    _init_completion || return
    local tool=${words[0]}

    if [[ $prev == --link ]]; then
        compopt -o nospace
        mapfile -t COMPREPLY < <(compgen -W "usb:// bt:// tcp:// serial:// sim:// $(_ostrel_bricks)" -- "$cur")
        return
    fi

    # The command path so far (e.g. "motor A forward") and the positionals given at its end.
    local path=() given=0 i help
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --link) ((i++)) ;;
        -*) ;;
        *) path+=("${words[i]}") ;;
        esac
    done
    help=$("$tool" --help 2>/dev/null)
    for ((i = 0; i < ${#path[@]}; i++)); do
        if _ostrel_section '(sub)?commands' "$help" | grep -qE "^  ${path[i]}( |$)"; then
            help=$("$tool" "${path[@]:0:i+1}" --help 2>/dev/null)
            given=0
        else
            ((given++))
        fi
    done

    if [[ $cur == -* ]]; then
        local options
        options=$({ _ostrel_section options "$help" | grep -oE -- '--[a-z][a-z0-9-]*'
            printf '%s\n' --link --json; } | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    local choices
    if ! choices=$(_ostrel_positional_choices "$given" "$help"); then
        choices=$(_ostrel_section '(sub)?commands' "$help" | awk '/^  [a-z]/ { print $1 }')
    fi
    mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
}
complete -F _ostrel ostrel
