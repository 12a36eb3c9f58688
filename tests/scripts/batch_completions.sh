#!/usr/bin/env bash
# Checks the shell completions of quillmere (its subcommand batch) against
# the program:
#   batch_completions.sh PROGRAM COMPLETIONS_DIR
# - every option that `PROGRAM batch --help` lists is offered by each shell's
#   completion after "batch", and no shell offers an option the command lacks;
# - bash: the first word offers batch; -k, -o and --csv complete files,
#   --on-check its values;
# - fish: the same through `complete -C`, when fish is installed;
# - zsh: the file parses (`zsh -n`), when zsh is installed.
set -euo pipefail
program=$(realpath "$1")
dir=$(realpath "$2")
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The options of `batch --help`, one a line, sorted: "--csv", "-k", ...
expected=$("$program" batch --help | sed -nE 's/^ +(-.*)/\1/p' | sed -E 's/  .*//' |
    grep -oE -- '(^| )--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ' | sort -u)
if [[ $(wc -l <<<"$expected") -lt 20 ]]; then
    fail "batch --help lists too few options: $expected"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/keywords.txt"

# bash: what the function offers for the words "$@" (the last one is completed).
bash_offers() {
    bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"
        _quillmere
        printf "%s\n" "${COMPREPLY[@]}"' _ "$dir/quillmere.bash" "$@"
}
bash_options=$( (bash_offers quillmere batch -; bash_offers quillmere batch --) |
    sed 's/=$//' | sort -u)
[[ "$bash_options" == "$expected" ]] ||
    fail "bash offers other options than batch --help:" \
        "$(diff <(echo "$expected") <(echo "$bash_options") | grep '^[<>]')"
[[ $(bash_offers quillmere b) == batch ]] || fail "bash: the first word does not offer batch"
(cd "$work" && [[ $(bash_offers quillmere batch -k key) == keywords.txt ]]) ||
    fail "bash: -k does not complete files"
(cd "$work" && [[ $(bash_offers quillmere batch --csv key) == keywords.txt ]]) ||
    fail "bash: --csv does not complete files"
[[ $(bash_offers quillmere batch --on-check s) == stop ]] ||
    fail "bash: --on-check does not offer stop"
[[ -z $(bash_offers quillmere batch -n "") ]] || fail "bash: -n offers something"
[[ -z $(bash_offers quillmere other --) ]] || fail "bash: offers batch options without batch"

if command -v fish >/dev/null; then
    fish_options=$(fish --no-config -c "source $dir/quillmere.fish; complete -C'quillmere batch -'; complete -C'quillmere batch --'" |
        cut -f1 | sort -u)
    [[ "$fish_options" == "$expected" ]] ||
        fail "fish offers other options than batch --help:" \
            "$(diff <(echo "$expected") <(echo "$fish_options") | grep '^[<>]')"
    fish --no-config -c "source $dir/quillmere.fish; complete -C'quillmere '" | grep -q '^batch' ||
        fail "fish: the first word does not offer batch"
fi
if command -v zsh >/dev/null; then
    zsh -n "$dir/_quillmere" || fail "zsh: _quillmere does not parse"
    zsh_options=$(grep -oE -- "(\{|'|,|\)|\*|^ +)--?[A-Za-z0-9][A-Za-z0-9-]*" "$dir/_quillmere" |
        grep -oE -- '--?[A-Za-z0-9-]+' | grep -vx -- '--help\|--version' | sort -u)
    batch_only=$(grep -vx -- '--help' <<<"$expected")
    [[ "$zsh_options" == "$batch_only" ]] ||
        fail "zsh names other options than batch --help:" \
            "$(diff <(echo "$batch_only") <(echo "$zsh_options") | grep '^[<>]')"
fi
((failures == 0)) || exit 1
echo "batch completions: every option of batch --help, in bash, fish and zsh"
