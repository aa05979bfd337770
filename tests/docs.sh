#!/bin/sh
# Checks README.md and docs/*.md against the tree: every file they name in
# backquotes or code, and every relative link, exists (a link's #anchor
# among its target's headings); every --preset and install-deps set they
# name exists; the README links every file in docs/; every release they
# name is of project()'s version; and outside docs/performance.md they give
# no size in kB, which no test would hold to a build. Build outputs and
# system paths are not the tree's, so only names under its own top-level
# entries count.
# Given an unpacked program archive of the release instead, checks its
# README.md the same way against the archive, and its version against the
# archive's name.
# usage: docs.sh SOURCE_DIR | docs.sh --archive DIR
if [ "$1" = --archive ]; then
	cd "$2" || exit 2
	version=$(basename "$PWD" | sed -n 's/^brimkit-\([0-9.]*\)-.*/\1/p')
	docs=
else
	cd "$1" || exit 2
	version=$(sed -n 's/^project(brimkit VERSION \([0-9.]*\) .*/\1/p' \
		CMakeLists.txt)
	docs=$(echo docs/*.md)
fi
status=0
tops=" $(ls -A | grep -v -e '^build' -e '^dist$' -e '^\.git$' | tr '\n' ' ')"
set -f

fail() {
	echo "$1: $2" >&2
	status=1
}

# anchors FILE: GitHub's ids of FILE's headings.
anchors() {
	sed -n 's/^#\{1,6\} //p' "$1" | tr 'A-Z' 'a-z' |
		sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for doc in README.md $docs; do
	dir=$(dirname "$doc")
	for release in $(grep -o 'brimkit-[0-9][0-9.]*[0-9]' "$doc" | sort -u)
	do
		[ "$release" = "brimkit-$version" ] ||
			fail "$doc" "names $release, but the version is $version"
	done
	# No test holds a build to a size; the measured ones are dated there.
	sizes=$(grep -o '[0-9][0-9,.]* kB' "$doc" | paste -sd ';' -)
	[ -z "$sizes" ] || [ "$doc" = docs/performance.md ] ||
		fail "$doc" "states sizes that no test checks: $sizes"
	# Words in backquotes and on indented code lines.
	words=$( { grep -o '`[^`]*`' "$doc" | tr -d '`'
		grep '^    ' "$doc"; } | tr ' |(){};="' '\n')
	for w in $words; do
		case $tops in *" ${w%%/*} "*) ;; *) continue ;; esac
		[ "${w%%/*}" != "$w" ] || [ -f "$w" ] || continue
		# A glob names what it matches.
		set +f
		set -- $w
		set -f
		[ -e "$1" ] || fail "$doc" "names $w, which is not there"
	done
	for target in $(grep -o '](\([^)]*\))' "$doc" | sed 's/^](//; s/)$//')
	do
		case $target in *://*) continue ;; esac
		file=${target%%#*}
		anchor=${target#"$file"}
		[ -n "$file" ] && file=$dir/$file || file=$doc
		if [ ! -e "$file" ]; then
			fail "$doc" "links $target, which does not exist"
		elif [ -n "$anchor" ] &&
			! anchors "$file" | grep -qx -e "${anchor#\#}"; then
			fail "$doc" "links $target, a heading $file lacks"
		fi
	done
	[ -n "$docs" ] || continue
	for set in $(grep -o 'install-deps [a-z0-9|-]*' "$doc" | cut -c14- |
		tr '|' ' '); do
		grep -q "^$set)" scripts/install-deps ||
			fail "$doc" "names the package set $set, which is not one"
	done
	for preset in $(grep -o -e '--preset [a-z0-9-]*' "$doc" | cut -c10-)
	do
		grep -q "\"name\": \"$preset\"" CMakePresets.json ||
			fail "$doc" "names the preset $preset, which is not one"
	done
done
for doc in $docs; do
	grep -q "](\(\./\)\{0,1\}$doc[)#]" README.md ||
		fail README.md "does not link $doc"
done
exit $status
