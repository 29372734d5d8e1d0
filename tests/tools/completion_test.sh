#!/bin/bash
# Drives the bash completion written from the tool's command definitions as bash does: sets
# COMP_WORDS and COMP_CWORD for a command line, calls the completion function and looks at what
# it offers. usage: completion_test.sh COMPLETION_FILE
set -u
source "$1" || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch Rover.rxe
mkdir -p config/ostrel
printf '# the lab\n[robbie]\nlink = sim://\n[rover]\nlink = tcp://127.0.0.1:1\n' >config/ostrel/bricks.conf
export XDG_CONFIG_HOME=$work/config

failures=0
# check "COMMAND LINE" WORD... : completing the line's last word (none after a trailing space)
# offers every WORD, and none of those written !WORD.
check() {
    local line=$1 want
    shift
    local spaced piece
    read -ra spaced <<<"$line"
    [[ $line == *" " ]] && spaced+=("")
    # As bash does with ':' among its word breaks: a word of its own.
    COMP_WORDS=()
    for piece in "${spaced[@]}"; do
        while [[ $piece == *:* ]]; do
            [[ -n ${piece%%:*} ]] && COMP_WORDS+=("${piece%%:*}")
            COMP_WORDS+=(":")
            piece=${piece#*:}
        done
        [[ -n $piece || ${#COMP_WORDS[@]} -eq 0 || ${COMP_WORDS[-1]} != : ]] && COMP_WORDS+=("$piece")
    done
    COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMPREPLY=()
    _ostrel
    for want in "$@"; do
        if [[ $want == !* ]]; then
            [[ " ${COMPREPLY[*]} " == *" ${want#!} "* ]] || continue
        else
            [[ " ${COMPREPLY[*]} " != *" $want "* ]] || continue
        fi
        echo "'$line': wanted $want, offered: ${COMPREPLY[*]}"
        failures=$((failures + 1))
    done
}

[[ $(complete -p ostrel) == *"-F _ostrel"* ]] || { echo "no completion for ostrel"; failures=1; }

check "ostrel " info motor drive sensor watch files fleet help '!--json'
check "ostrel mo" motor '!info'
check "ostrel motor " A B C '!forward'
check "ostrel motor A " forward backward stop count state
check "ostrel motor A forward 50 --" --degrees --wait --link --json --trace
check "ostrel drive forward 40 --turn 50 --" --degrees --wait --brake --trace
check "ostrel sensor " 1 2 3 4
check "ostrel sensor 1 " touch light-ambient ultrasonic compass irseeker color-hitechnic
check "ostrel sensor 2 comp" compass '!touch'
check "ostrel watch " 1 4 A C '!touch'
check "ostrel watch 1 touch 3 " touch light
check "ostrel files " ls push pull rm
check "ostrel files push " Rover.rxe
check "ostrel files push Ro" Rover.rxe
check "ostrel screen --png " Rover.rxe
check "ostrel --link " sim:// usb:// bt:// tcp:// robbie rover
check "ostrel --link ro" robbie rover '!sim://'
check "ostrel --link tcp:" // '!tcp://'
check "ostrel --link tcp://127.0.0.1:1 motor " A B C
check "ostrel --link tcp://127.0.0.1:1 motor A " forward stop '!A'
check "ostrel --link robbie bat" battery
check "ostrel battery --link " robbie
check "ostrel sim --pace " usb bluetooth none
check "ostrel --tr" --trace
check "ostrel info --" --json --trace --link --help
check "ostrel help " motor fleet
check "ostrel fleet " rename
check "ostrel fleet --" --low --firmware --csv --json
check "ostrel Motor A " forward
check "ostrel --json motor " A B C '!info'
check "ostrel motor A forward 50 --degrees " '!A' '!--wait'
check "ostrel motor A forward 50 --wait --json " '!A' '!forward'
check "ostrel drive forward 40 --ports " BC CB AC '!A'
check "ostrel drive forward 40 --ports C" CB CA '!BC'
check "ostrel --link sim:// info --" --json '!--link'
check "ostrel sim --set x --" --set --pace

# Each option is offered once, though the command's and the global options share some.
line="ostrel serve --"
check "$line"
if [[ $(printf '%s\n' "${COMPREPLY[@]}" | sort | uniq -d) != "" ]]; then
    echo "'$line': offered twice: $(printf '%s\n' "${COMPREPLY[@]}" | sort | uniq -d)"
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    echo "$failures completions missing"
    exit 1
fi
