#!/usr/bin/env bash
# Checks the Debian package of Quillmere:
#   package_contents.sh --build-dir DIR   packages that build tree with CPack first
#   package_contents.sh PACKAGE.deb        checks a package made before
# - the file name, quillmere_<version>_<arch>.deb, and the control data: name,
#   version, architecture, section, maintainer, home page, description, the
#   dependencies that dpkg-shlibdeps found, and those named: Qt's platform
#   plugins and the package of each Qt catalogue the Chinese window loads;
# - the files, exactly: both programs, their manual pages (gzip -9n), the
#   desktop entry, the icons, the AppStream metainfo, the three shell
#   completions, the copyright and the changelog, each with its owner and
#   mode, and each the same as its source in this checkout;
# - both programs answer --version from the unpacked package;
# - lintian reports no error, and no warning but the ones kept on purpose
#   (README, "Installing").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^project(Quillmere VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
if [[ ${1:-} == --build-dir ]]; then
    build=$(realpath "$2")
    echo "package_contents: packaging $build with CPack"
    if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log" >&2
        exit 1
    fi
    deb=$(find "$work/cpack" -maxdepth 1 -name '*.deb')
else
    deb=$(realpath "$1")
fi
echo "package_contents: $deb ($(stat -c %s "$deb") bytes)"

# --- name and control data --------------------------------------------------
[[ $(basename "$deb") == "quillmere_${version}_${arch}.deb" ]] ||
    fail "the package is named $(basename "$deb"), not quillmere_${version}_${arch}.deb"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quillmere ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) =~ ^(web|utils)$ ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Homepage) == https://* ]] || fail "Homepage: $(field Homepage)"
description=$(field Description)
[[ $(head -n 1 <<<"$description") == "gathers short text records from web pages" ]] ||
    fail "the description's first line is '$(head -n 1 <<<"$description")'"
(($(wc -l <<<"$description") >= 4)) || fail "the long description is missing"
depends=$(field Depends)
# The libraries come from dpkg-shlibdeps; the platform plugins and Qt's own
# Chinese catalogues are named.
depends_on() { [[ ", $depends," == *", $1"[\ ,]* ]]; }
for dep in libc6 libstdc++6 libsqlite3-0 libqt6core6 libqt6widgets6 libqt6webenginewidgets6 \
    libqt6webenginecore6-bin qt6-qpa-plugins qt6-translations-l10n; do
    depends_on "$dep" || fail "Depends lacks $dep: $depends"
done
# Every Qt catalogue the Chinese window loads from the system
# (kQtChineseCatalogues) comes from a package the package depends on.
catalogues=$(sed -n 's/.*kQtChineseCatalogues\[\] = {\(.*\)};/\1/p' \
    "$root/src/gui/language/window_language.cc" | grep -o '"[^"]*"' | tr -d '"')
[[ -n $catalogues ]] || fail "no Qt catalogues found in src/gui/language/window_language.cc"
translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS)
for catalogue in $catalogues; do
    file=$translations/$catalogue.qm
    owner=$(dpkg -S "$file" 2>/dev/null | cut -d: -f1) || true
    if [[ -z $owner ]]; then
        fail "$file, which the window loads, belongs to no installed package"
    elif ! depends_on "$owner"; then
        fail "Depends lacks $owner, which holds $file: $depends"
    fi
done
[[ $(tr ',' '\n' <<<"$depends" | sed -E 's/^ +//; s/ .*//' | sort | uniq -d) == "" ]] ||
    fail "Depends names a package twice: $depends"

# --- the files ----------------------------------------------------------------
expected_files="./usr/bin/quillmere 755
./usr/bin/quillmere-extract 755
./usr/share/applications/quillmere.desktop 644
./usr/share/bash-completion/completions/quillmere 644
./usr/share/bash-completion/completions/quillmere-extract 644
./usr/share/doc/quillmere/changelog.gz 644
./usr/share/doc/quillmere/copyright 644
./usr/share/doc/quillmere/examples/quillmere-batch@.service 644
./usr/share/doc/quillmere/examples/quillmere-batch@.timer 644
./usr/share/fish/vendor_completions.d/quillmere-extract.fish 644
./usr/share/fish/vendor_completions.d/quillmere.fish 644
./usr/share/icons/hicolor/16x16/apps/quillmere.png 644
./usr/share/icons/hicolor/32x32/apps/quillmere.png 644
./usr/share/icons/hicolor/48x48/apps/quillmere.png 644
./usr/share/icons/hicolor/64x64/apps/quillmere.png 644
./usr/share/icons/hicolor/scalable/apps/quillmere.svg 644
./usr/share/man/man1/quillmere-extract.1.gz 644
./usr/share/man/man1/quillmere.1.gz 644
./usr/share/metainfo/io.github.quillmere.Quillmere.metainfo.xml 644
./usr/share/zsh/vendor-completions/_quillmere 644
./usr/share/zsh/vendor-completions/_quillmere-extract 644"
# "-rwxr-xr-x root/root 123 2026-12-13 12:00 ./usr/bin/quillmere" -> "./usr/bin/quillmere 755"
mode_of() {
    local perms=$1 n=0 i bit
    for ((i = 1; i <= 9; i++)); do
        bit=${perms:i:1}
        n=$((n * 2 + ($([[ $bit != - ]] && echo 1 || echo 0))))
    done
    printf '%o' "$n"
}
listing=$(dpkg-deb -c "$deb")
actual_files=$(while read -r perms owner _size _date _time name _rest; do
    [[ $perms == -* ]] || continue
    [[ $owner == root/root ]] || echo "$name owner $owner"
    echo "$name $(mode_of "$perms")"
done <<<"$listing" | sort)
if [[ "$actual_files" != "$expected_files" ]]; then
    fail "the files differ from the expected list (< expected, > in the package):" \
        "$(diff <(echo "$expected_files") <(echo "$actual_files") | grep '^[<>]')"
fi
if grep -v '^d' <<<"$listing" | grep -qv '^-'; then
    fail "the package holds something that is neither a file nor a folder:" \
        "$(grep -v '^[d-]' <<<"$listing")"
fi
if grep -q '\./usr/local' <<<"$listing"; then
    fail "the package installs under /usr/local"
fi

dpkg-deb -x "$deb" "$work/root"
tree=$work/root
same() {
    cmp -s "$1" "$2" || fail "${1#"$tree"} is not the same as ${2#"$root"/}"
}
same "$tree/usr/share/bash-completion/completions/quillmere-extract" \
    "$root/src/cli/completions/quillmere-extract.bash"
same "$tree/usr/share/zsh/vendor-completions/_quillmere-extract" \
    "$root/src/cli/completions/_quillmere-extract"
same "$tree/usr/share/fish/vendor_completions.d/quillmere-extract.fish" \
    "$root/src/cli/completions/quillmere-extract.fish"
for unit in quillmere-batch@.service quillmere-batch@.timer; do
    same "$tree/usr/share/doc/quillmere/examples/$unit" "$root/packaging/examples/$unit"
done
same "$tree/usr/share/bash-completion/completions/quillmere" "$root/src/gui/completions/quillmere.bash"
same "$tree/usr/share/zsh/vendor-completions/_quillmere" "$root/src/gui/completions/_quillmere"
same "$tree/usr/share/fish/vendor_completions.d/quillmere.fish" \
    "$root/src/gui/completions/quillmere.fish"
same "$tree/usr/share/applications/quillmere.desktop" "$root/src/gui/resources/quillmere.desktop"
same "$tree/usr/share/metainfo/io.github.quillmere.Quillmere.metainfo.xml" \
    "$root/src/gui/resources/io.github.quillmere.Quillmere.metainfo.xml"
same "$tree/usr/share/icons/hicolor/scalable/apps/quillmere.svg" "$root/src/gui/resources/quillmere.svg"
for size in 16 32 48 64; do
    same "$tree/usr/share/icons/hicolor/${size}x${size}/apps/quillmere.png" \
        "$root/src/gui/resources/icon_$size.png"
done
# Manual pages compressed the way Debian wants: gzip -9n of the source.
for page in cli/quillmere-extract.1 gui/quillmere.1; do
    gzip -9n -c "$root/src/$page" >"$work/expected.gz"
    same "$tree/usr/share/man/man1/$(basename "$page").gz" "$work/expected.gz"
done
zcat "$tree/usr/share/doc/quillmere/changelog.gz" | head -n 1 |
    grep -qx "quillmere ($version) unstable; urgency=medium" ||
    fail "the changelog's first line is not the entry of version $version"
grep -q '^License: ' "$tree/usr/share/doc/quillmere/copyright" ||
    fail "the copyright file names no licence"
for program in quillmere quillmere-extract; do
    file "$tree/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
    out=$("$tree/usr/bin/$program" --version 2>&1) || true
    [[ $out == "$program $version" ]] || fail "$program --version printed '$out'"
done

# --- lintian ------------------------------------------------------------------
# Warnings kept on purpose; README, "Installing", says why.
kept_warnings=(
)
if ! command -v lintian >/dev/null 2>&1; then
    fail "lintian is not installed (scripts/setup installs it)"
else
    lintian_out=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1) || true
    [[ -n $lintian_out ]] && echo "$lintian_out"
    while IFS= read -r line; do
        case $line in
            E:*) fail "lintian: $line" ;;
            W:*)
                tag=$(awk '{print $3}' <<<"$line")
                [[ " ${kept_warnings[*]} " == *" $tag "* ]] || fail "lintian: $line"
                ;;
        esac
    done <<<"$lintian_out"
fi

if ((failures > 0)); then
    echo "package_contents: $failures failure(s)" >&2
    exit 1
fi
echo "package_contents: $(basename "$deb") holds what it should; lintian reports no error"
