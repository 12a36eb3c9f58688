# bash completion for quillmere                            -*- shell-script -*-
# The subcommand batch and the window's --help and --version; after batch its
# options, the values of --on-check and --engine (the built-in engines), and files for -k, -o and --csv. Needs
# nothing of the bash-completion package.

# Long options of `quillmere batch`; those that take a value end with "=".
_quillmere_batch_longs='--keywords= --pages= --interval= --prefix= --marker= --window=
--skip-repeats --new-only --library= --output= --csv= --json --on-check= --resume --settings --quiet
--engine= --list-engines --template= --queue= --lease= --status --help'

_quillmere()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev= option=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W 'batch --help --version' -- "$cur"))
        return
    fi
    [[ ${COMP_WORDS[1]} == batch ]] || return

    # "=" is one of COMP_WORDBREAKS: "--csv=f" arrives as three words.
    if [[ $cur == = ]]; then
        option=$prev cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    else
        option=$prev
    fi
    case $option in
        -k | --keywords | -o | --output | --csv | --library)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --on-check)
            COMPREPLY=($(compgen -W 'stop wait wait=' -- "$cur"))
            [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
            return
            ;;
        --engine)
            COMPREPLY=($(compgen -W 'baidu google yahoo sogou bing so360' -- "$cur"))
            return
            ;;
        -n | --pages | -i | --interval | -p | --prefix | -m | --marker | -w | --window | --template | \
            --library | --queue | --lease)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        local longs=${_quillmere_batch_longs//$'\n'/ }
        COMPREPLY=($(compgen -W "-k -n -i -p -m -w -o -q -h $longs" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    fi
}
complete -F _quillmere quillmere
