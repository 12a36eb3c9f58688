#!/usr/bin/env bash
# Checks the shell completions of quillmere-extract against the program:
#   completions.sh PROGRAM COMPLETIONS_DIR
# - every option that `PROGRAM --help` lists is offered by each shell's
#   completion, and each shell offers no option the program lacks;
# - bash: `complete -p` names the function; a table of command lines and what
#   the function offers (options, encodings, files, values it leaves free);
# - fish: the same kind of table through `complete -C`, when fish is installed;
# - zsh: the file parses (`zsh -n`), when zsh is installed.
set -euo pipefail
program=$(realpath "$1")
dir=$(realpath "$2")
bash_file=$dir/quillmere-extract.bash
zsh_file=$dir/_quillmere-extract
fish_file=$dir/quillmere-extract.fish
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The options of --help, one a line, sorted: "--prefix", "-p", ... They are
# what option lines hold before the gap to their description.
help_options() {
    "$program" --help | sed -nE 's/^ +(-.*)/\1/p' | sed -E 's/  .*//' |
        grep -oE -- '(^| )--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ' | sort -u
}
expected=$(help_options)
if [[ $(wc -l <<<"$expected") -lt 10 ]]; then
    fail "could not read the options from '$program --help'"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pages" "$work/pages/sub"
touch "$work/pages/page1.html" "$work/pages/page2.html" "$work/pages/out.txt"
cd "$work/pages"

# --- bash -------------------------------------------------------------------
bash_out=$(
    bash --norc --noprofile <<EOF
source '$bash_file'
complete -p quillmere-extract
# Offers for the words given, the last one being completed, on one line.
offer() {
    COMP_WORDS=("\$@")
    COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1))
    COMP_LINE="\$*"
    COMP_POINT=\${#COMP_LINE}
    _quillmere_extract
    printf '%s\n' "\${COMPREPLY[*]}"
}
offer quillmere-extract -
echo "files: \$(compgen -f -- p | sort | tr '\n' ' ')"
EOF
)
mapfile -t bash_lines <<<"$bash_out"
if [[ ${bash_lines[0]} != "complete -F _quillmere_extract quillmere-extract" ]]; then
    fail "bash: complete -p says '${bash_lines[0]}'"
fi
bash_options=$(tr ' ' '\n' <<<"${bash_lines[1]}" | sed 's/=$//' | grep . | sort -u)
if [[ "$bash_options" != "$expected" ]]; then
    fail "bash: the options offered differ from --help:" \
        "$(diff <(echo "$expected") <(echo "$bash_options") | grep '^[<>]' | tr '\n' ' ')"
fi
if [[ ${bash_lines[2]:-} != "files: page1.html page2.html " ]]; then
    fail "bash: compgen -f in the test folder gave '${bash_lines[2]:-}'"
fi

# Command line (words after the program, the last being completed; '' is an
# empty word) | what is offered, sorted, space-separated.
bash_cases=(
    "--enc|--encoding="
    "--output-e|--output-encoding="
    "--encoding ''|cp936 gb2312 gbk utf-8"
    "--encoding g|gb2312 gbk"
    "--encoding = u|utf-8"
    "--enc = c|cp936"
    "--output-encoding ''|cp936 gb2312 gbk utf-8"
    "--output-encoding=g|--output-encoding=gb2312 --output-encoding=gbk"
    "-o p|page1.html page2.html"
    "--output o|out.txt"
    "--out = o|out.txt"
    "-p ''|"
    "-m ''|"
    "--window ''|"
    "-j ''|"
    "--count ''|out.txt page1.html page2.html sub"
    "-m x.org page1.html p|page1.html page2.html"
    "-- -|"
    "-- p|page1.html page2.html"
    "-p -- p|page1.html page2.html"
    "--no|--no-filename"
    "--ou|--output-encoding= --output="
)
script="source '$bash_file'
offer() {
    COMP_WORDS=(\"\$@\")
    COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1))
    COMP_LINE=\"\$*\"
    COMP_POINT=\${#COMP_LINE}
    _quillmere_extract
    printf '%s\n' \"\${COMPREPLY[@]}\" | grep . | sort | tr '\n' ' ' | sed 's/ \$//'
    echo
}"
for c in "${bash_cases[@]}"; do
    script+=$'\n'"offer quillmere-extract ${c%%|*}"
done
mapfile -t got < <(bash --norc --noprofile -c "$script")
for i in "${!bash_cases[@]}"; do
    c=${bash_cases[$i]}
    want=${c#*|}
    if [[ "${got[$i]:-}" != "$want" ]]; then
        fail "bash: quillmere-extract ${c%%|*}<TAB> offers '${got[$i]:-}', not '$want'"
    fi
done

# --- zsh --------------------------------------------------------------------
if command -v zsh >/dev/null 2>&1; then
    zsh -n "$zsh_file" || fail "zsh: $zsh_file does not parse"
else
    echo "completions: zsh is not installed; its file is only checked for the options"
fi
zsh_options=$(grep -oE -- "(^|[{,'()])--?[A-Za-z0-9][A-Za-z0-9-]*" "$zsh_file" |
    grep -oE -- '--?[A-Za-z0-9-]+' | sort -u)
if [[ "$zsh_options" != "$expected" ]]; then
    fail "zsh: the options named differ from --help:" \
        "$(diff <(echo "$expected") <(echo "$zsh_options") | grep '^[<>]' | tr '\n' ' ')"
fi

# --- fish -------------------------------------------------------------------
fish_options=$(grep -oE -- ' -[sl] [A-Za-z0-9-]+' "$fish_file" |
    sed -E 's/^ -s /-/; s/^ -l /--/' | sort -u)
if [[ "$fish_options" != "$expected" ]]; then
    fail "fish: the options named differ from --help:" \
        "$(diff <(echo "$expected") <(echo "$fish_options") | grep '^[<>]' | tr '\n' ' ')"
fi
if command -v fish >/dev/null 2>&1; then
    fish -n "$fish_file" || fail "fish: $fish_file does not parse"
    fish_cases=(
        "--enc|--encoding"
        "--encoding |cp936 gb2312 gbk utf-8"
        "--output-encoding=g|--output-encoding=gb2312 --output-encoding=gbk"
        "-o p|page1.html page2.html"
        "-p |"
        "--window |"
        "page1.html p|page1.html page2.html"
    )
    fish_script="source '$fish_file'"
    for c in "${fish_cases[@]}"; do
        # "|" closes each answer, since fish prints nothing for an empty one.
        fish_script+="; complete -C'quillmere-extract ${c%%|*}' | cut -f1 | sort | string join ' '; echo '|'"
    done
    mapfile -t got < <(HOME=$work fish --no-config -c "$fish_script")
    answers=()
    line=
    for g in "${got[@]}"; do
        if [[ $g == '|' ]]; then
            answers+=("$line")
            line=
        else
            line=$g
        fi
    done
    for i in "${!fish_cases[@]}"; do
        c=${fish_cases[$i]}
        if [[ "${answers[$i]:-}" != "${c#*|}" ]]; then
            fail "fish: quillmere-extract ${c%%|*}<TAB> offers '${answers[$i]:-}', not '${c#*|}'"
        fi
    done
else
    echo "completions: fish is not installed; its file is only checked for the options"
fi

if ((failures > 0)); then
    echo "completions: $failures failure(s)" >&2
    exit 1
fi
echo "completions: bash, zsh and fish completions agree with $program --help"
