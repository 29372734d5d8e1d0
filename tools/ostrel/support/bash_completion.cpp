/*
 * Builds a bash script out of two parts: tables generated by walking the CLI11 command tree, and a
 * fixed block of shell functions that reads them. The walk turns each command into table entries
 * keyed by its full path, such as "ostrel stop", and each argument into a word saying what it
 * takes. The shell functions rebuild the same path from the typed line and look it up. Table
 * names, key format and the "@" words are therefore a contract between the C++ code and the shell
 * text, and must change on both sides together.
 */
#include "support/bash_completion.h"

#include "support/command_tree.h"

#include <ostrel/sensor_kinds.h>

namespace Cli {
namespace {

// What a positional or an option's value takes, as the script's _ostrel_offer knows it: a
// list of words joined by '|', or "@kind", "@watch", "@file", "@link", "@command"; "-" for
// anything.
std::string valueWords(const CLI::Option& vOption) {
    // Names are matched before choices, so an argument listed here gets its fixed word even if its
    // definition also carries a check.
    const std::string lName = vOption.get_name();
    if (lName == "TYPE") {
        return "@kind";
    }
    if (lName == "WHAT") {
        return "@watch";
    }
    if (lName == "LOCAL" || lName == "--png" || lName == "--scenario") {
        return "@file";
    }
    if (lName == "--link") {
        return "@link";
    }
    if (lName == "COMMAND") {
        return "@command";
    }
    if (lName == "--ports") {
        // A drive's wheels, left then right: the pairs of the three outputs.
        return "BC|CB|AB|BA|AC|CA";
    }
    std::string lWords;
    for (const std::string& lChoice : optionChoices(vOption)) {
        lWords += (lWords.empty() ? "" : "|") + lChoice;
    }
    // An option that takes free text needs "-" rather than an empty word: the script treats an
    // empty value as no value to complete and would go on to offer positionals in its place.
    return lWords.empty() ? "-" : lWords;
}

// Adds the quotes but escapes nothing, so the text must hold no character that is special to bash
// inside double quotes.
std::string bashWord(const std::string& vText) { return "\"" + vText + "\""; }

// Appends the entries of this command, then recurses into its subcommands with the path grown by
// one word. The script lower-cases typed words before it matches them, so subcommand names have to
// be lower case to be found.
void describe(const CLI::App& vCommand, const std::string& vPath, std::string& vTables) {
    std::string lCommands;
    for (const CLI::App* lSubcommand : vCommand.get_subcommands({})) {
        lCommands += (lCommands.empty() ? "" : " ") + lSubcommand->get_name();
    }
    // commandOptions() leaves the help option out, so it is put in by hand.
    std::string lOptions = "--help";
    std::string lPositionals;
    for (const CLI::Option* lOption : commandOptions(vCommand)) {
        const std::string lWords = valueWords(*lOption);
        if (lOption->get_positional()) {
            const bool lMany = lOption->get_expected_max() > 1;
            // Positionals are stored in definition order, separated by spaces, because the script
            // picks one by the count of words already given. A trailing "*" marks one that
            // repeats: with "@kind -*" and three words given, the index is past the end, so the
            // last entry is used again with its star cut off.
            lPositionals += (lPositionals.empty() ? "" : " ") + lWords + (lMany ? "*" : "");
            continue;
        }
        for (const auto& lLong : lOption->get_lnames()) {
            lOptions += " --" + lLong;
            if (lOption->get_expected_max() > 1) {
                // The leading space keeps appended names apart; the script looks for a name with a
                // space on either side, so that one option is not found inside a longer one.
                vTables += "_ostrel_repeatable+=" + bashWord(" --" + lLong) + "\n";
            }
            // An entry's mere presence tells the script to skip the word after the option when it
            // counts positionals. A flag must have none, or the word following it would be
            // swallowed as its value.
            if (takesValue(*lOption)) {
                vTables += "_ostrel_values[" + bashWord(vPath + " --" + lLong) +
                           "]=" + bashWord(lWords) + "\n";
            }
        }
    }
    vTables += "_ostrel_commands[" + bashWord(vPath) + "]=" + bashWord(lCommands) + "\n" +
               "_ostrel_options[" + bashWord(vPath) + "]=" + bashWord(lOptions) + "\n" +
               "_ostrel_positionals[" + bashWord(vPath) + "]=" + bashWord(lPositionals) + "\n";
    for (const CLI::App* lSubcommand : vCommand.get_subcommands({})) {
        describe(*lSubcommand, vPath + " " + lSubcommand->get_name(), vTables);
    }
}

constexpr char kFunctions[] = R"(
# The words a positional or an option's value takes (its kind of word, "$1") that fit "$2".
_ostrel_offer() {
    local want=$1 cur=$2 before=$3
    case $want in
    @kind) mapfile -t COMPREPLY < <(compgen -W "$_ostrel_kinds" -- "$cur") ;;
    @watch)
        if [[ $before == [1-4] || $before == [sS][1-4] ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$_ostrel_kinds" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 A B C" -- "$cur")
        fi ;;
    @file)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    @link)
        compopt -o nospace 2>/dev/null
        local conf="${XDG_CONFIG_HOME:-$HOME/.config}/ostrel/bricks.conf" bricks=""
        [[ -r $conf ]] && bricks=$(sed -n 's/^[[:space:]]*\[\([^]]*\)\][[:space:]]*$/\1/p' "$conf")
        mapfile -t COMPREPLY < <(compgen -W "usb:// bt:// tcp:// serial:// sim:// $bricks" -- "$cur") ;;
    @command) mapfile -t COMPREPLY < <(compgen -W "${_ostrel_commands[ostrel]}" -- "$cur") ;;
    -) COMPREPLY=() ;;
    *) mapfile -t COMPREPLY < <(compgen -W "${want//|/ }" -- "$cur") ;;
    esac
}

# What the option "$2" takes as a value, as the command "$1" or one it is under defines it, in
# $value; false when it takes none.
_ostrel_value_of() {
    local at=$1
    while :; do
        if [[ -n ${_ostrel_values["$at $2"]+set} ]]; then
            value=${_ostrel_values["$at $2"]}
            return 0
        fi
        [[ $at == *" "* ]] || return 1
        at=${at% *}
    done
}

# Bash breaks words at ':' too, which would cut a link such as tcp://HOST:PORT in three: the
# words of the line with those pieces joined again, and the index of the one completed.
_ostrel_words() {
    words=()
    cword=0
    local i
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        if ((i > 0)) && [[ ${COMP_WORDS[i]} == : || ${COMP_WORDS[i - 1]} == : ]]; then
            words[-1]+=${COMP_WORDS[i]}
        else
            words+=("${COMP_WORDS[i]}")
        fi
        ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
    done
}

_ostrel() {
    local words cword
    _ostrel_words
    _ostrel_complete "${words[cword]}" "${words[cword - 1]}"
    # Bash replaces only what follows the word's last ':'.
    local cur=${words[cword]}
    if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
        local colon=${cur%"${cur##*:}"}
        COMPREPLY=("${COMPREPLY[@]#"$colon"}")
    fi
}

_ostrel_complete() {
    local cur=$1 prev=$2
    local path=ostrel given=0 i word value
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ $word == -* ]]; then
            _ostrel_value_of "$path" "$word" && ((i++))
            continue
        fi
        if [[ " ${_ostrel_commands[$path]} " == *" ${word,,} "* ]]; then
            path="$path ${word,,}"
            given=0
        else
            ((given++))
        fi
    done

    local want=
    _ostrel_value_of "$path" "$prev" && want=$value
    if [[ $prev == -* && -n $want ]]; then
        _ostrel_offer "$want" "$cur" ""
        return
    fi
    if [[ $cur == -* ]]; then
        # Each option once: the command's and the global ones share --help, and one given
        # already (--link) is not offered again unless it may be repeated (--set).
        local option offered=()
        local all="" at=$path
        while :; do
            all+=" ${_ostrel_options[$at]}"
            [[ $at == *" "* ]] || break
            at=${at% *}
        done
        for option in $(printf '%s\n' $all | sort -u); do
            if [[ " ${words[*]:1:cword-1} " == *" $option "* && " $_ostrel_repeatable " != *" $option "* ]]; then
                continue
            fi
            offered+=("$option")
        done
        mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
        return
    fi
    local wanted=(${_ostrel_positionals[$path]})
    want=-
    if ((given < ${#wanted[@]})); then
        want=${wanted[given]}
    elif ((${#wanted[@]} > 0)) && [[ ${wanted[-1]} == *\* ]]; then
        want=${wanted[-1]}
    fi
    _ostrel_offer "${want%\*}" "$cur" "$prev"
    local commands=()
    if ((given >= ${#wanted[@]})) || [[ $want == *\* ]]; then
        mapfile -t commands < <(compgen -W "${_ostrel_commands[$path]}" -- "$cur")
    fi
    COMPREPLY+=("${commands[@]}")
}
complete -F _ostrel ostrel
)";

} // namespace

std::string bashCompletion(const CLI::App& vTool) {
    std::string lKinds;
    for (const auto& lKind : Ostrel::sensorKinds()) {
        lKinds += (lKinds.empty() ? "" : " ") + std::string(lKind.name);
    }
    std::string lTables;
    // The tool's name becomes the root key. The script starts its path at the literal "ostrel", so
    // the two must agree.
    describe(vTool, vTool.get_name(), lTables);
    // The declarations have to come before the tables, since without -A bash would evaluate the
    // string keys as arithmetic. The -g keeps the arrays global when the script is sourced inside
    // a function, and the empty assignments stop repeatable options piling up when it is sourced
    // twice.
    return "# bash completion for ostrel, written from the tool's own command definitions when it\n"
           "# is built: commands, options, ports, sensor kinds, choices, local files and the\n"
           "# bricks named in bricks.conf.\n"
           "_ostrel_repeatable=\"\"\n"
           "declare -gA _ostrel_commands=() _ostrel_options=() _ostrel_positionals=() "
           "_ostrel_values=()\n"
           "_ostrel_kinds=" +
           bashWord(lKinds) + "\n" + lTables + kFunctions;
}

} // namespace Cli
