# bash completion for quillmere-extract                    -*- shell-script -*-
# Options (long ones also abbreviated, as the program takes them), the values
# of --encoding and --output-encoding, the file of -o, and page files after
# the options. Needs nothing of the bash-completion package.

# The long option that word $1 names (up to an "="): itself, or the one it
# abbreviates; nothing when it names none or several.
_quillmere_extract_long()
{
    local word=${1%%=*} match= name
    for name in $_quillmere_extract_longs; do
        name=${name%=}
        if [[ $name == "$word" ]]; then
            printf '%s' "$name"
            return
        fi
        if [[ $name == "$word"* ]]; then
            [[ -n $match ]] && return
            match=$name
        fi
    done
    printf '%s' "$match"
}

# Long options; those that take a value end with "=".
_quillmere_extract_longs='--prefix= --marker= --window= --encoding= --output-encoding=
--threads= --min= --max= --unique --with-filename --no-filename --count --null --json
--quiet --output= --help --version'

_quillmere_extract()
{
    local shorts='-p -m -w -j -u -H -c -0 -q -o -h -V'
    local encodings='utf-8 gbk cp936 gb2312'
    local cur=${COMP_WORDS[COMP_CWORD]} prev= option= value= glued= i
    value=$cur
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # Which option the current word is the value of, if any. "=" is one of
    # COMP_WORDBREAKS by default, so "--encoding=g" arrives as three words.
    if [[ $cur == = && $prev == --* ]]; then
        option=$(_quillmere_extract_long "$prev") value=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)) &&
        [[ ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
        option=$(_quillmere_extract_long "${COMP_WORDS[COMP_CWORD - 2]}")
    elif [[ $cur == --*=* ]]; then
        option=$(_quillmere_extract_long "$cur") value=${cur#*=} glued=${cur%%=*}=
    else
        case $prev in
            -p | -m | -w | -j | -o) option=$prev ;;
            --*=*) ;;
            --*)
                option=$(_quillmere_extract_long "$prev")
                # A long option without a value leaves the word free.
                [[ " ${_quillmere_extract_longs//$'\n'/ } " == *" $option= "* ]] || option=
                ;;
        esac
    fi
    # A "--" that is no option's value ends the options.
    if [[ -z $option ]]; then
        for ((i = 1; i < COMP_CWORD; i++)); do
            [[ ${COMP_WORDS[i]} == -- ]] || continue
            case ${COMP_WORDS[i - 1]} in -p | -m | -w | -j | -o) continue ;; esac
            option=files
            break
        done
    fi

    case $option in
        --encoding | --output-encoding)
            COMPREPLY=($(compgen -P "$glued" -W "$encodings" -- "$value"))
            ;;
        -o | --output | files)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$value"))
            [[ -n $glued ]] && COMPREPLY=("${COMPREPLY[@]/#/$glued}")
            ;;
        ?*)
            # Free text or a number: nothing to offer.
            ;;
        *)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$_quillmere_extract_longs $shorts" -- "$cur"))
                # No space after an option that takes its value behind "=".
                if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
                    compopt -o nospace 2>/dev/null
                fi
            else
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
    esac
}
complete -F _quillmere_extract quillmere-extract
