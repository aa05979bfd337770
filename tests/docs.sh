#!/bin/sh
# Checks README.md and docs/*.md against the tree: every file they name in
# backquotes or code, and every relative link, exists (a link's #anchor
# among its target's headings); every --preset and install-deps set they
# name exists; the README links every file in docs/; every release they
# name is of project()'s version. Build outputs and system paths are not
# the tree's, so only names under its own top-level entries count.
# They, the manual pages and the archive's README state no figure that
# nothing holds: no count of rows or tests, no time and no size in their
# prose, but those listed below with the file that holds each, and the
# measurements of docs/performance.md, dated there; how many musl presets
# the release is made of, they say as scripts/release-targets has. The
# README's build table gives each released build's processor and oldest
# kernel, and the manual pages its oldest kernel, as that table does.
# Given an unpacked program archive of the release instead, checks its
# README.md the same way against the archive, its version against the
# archive's name, and its kernel against the archive's manual pages.
# usage: docs.sh SOURCE_DIR | docs.sh --archive DIR
if [ "$1" = --archive ]; then
	cd "$2" || exit 2
	version=$(basename "$PWD" | sed -n 's/^brimkit-\([0-9.]*\)-.*/\1/p')
	arch=$(basename "$PWD" |
		sed -n 's/^brimkit-[0-9.]*-\(.*\)-linux-musl$/\1/p')
	docs=
	# Its manual pages are the source's, held there.
	figured=README.md
else
	cd "$1" || exit 2
	version=$(sed -n 's/^project(brimkit VERSION \([0-9.]*\) .*/\1/p' \
		CMakeLists.txt)
	docs=$(echo docs/*.md)
	figured="README.md $docs man/test.1 man/update.8
		scripts/release-README.md"
fi
status=0
tops=" $(ls -A | grep -v -e '^build' -e '^dist$' -e '^\.git$' | tr '\n' ' ')"
set -f

fail() {
	echo "$1: $2" >&2
	status=1
}

# prose FILE: FILE's running text on one line, without its code (spans in
# backquotes and indented blocks; a manual page's examples) or markup.
prose() {
	case $1 in
	*.md)
		awk '/^    / && (code || last == "") { code = 1; next }
			{ code = 0; last = $0; print }' "$1" | tr '\n' ' ' |
			sed 's/`[^`]*`//g'
		;;
	*)
		awk '/^\.EX/ { code = 1 } /^\.EE/ { code = 0; next } !code' "$1" |
			sed -e '/^\.\\"/d' -e 's/^\.[A-Za-z]* *//' \
				-e 's/\\f[BIRP]//g' -e 's/\\[~ ]/ /g' \
				-e 's/\\-/-/g' -e 's/\\&//g' | tr '\n' ' '
		;;
	esac
}

# FILE|FIGURE|SOURCE|TEXT: FILE may state FIGURE as long as SOURCE, which
# makes it so, holds TEXT.
held='docs/testing.md|32 MiB|tests/real_kernel/boot.sh|linux-2.4 initrd 32
docs/testing.md|16 MiB|tests/real_kernel/boot.sh|linux-1.2 floppy+root 16
docs/testing.md|4 MiB|tests/real_kernel/boot.sh|-d "$root" "$work/ext2" 4096
docs/testing.md|1.44 MB|tests/real_kernel/boot.sh|truncate -s 1440K
docs/testing.md|1,440 KiB|tests/real_kernel/boot.sh|truncate -s 1440K
docs/testing.md|60 seconds|fuzz/run|seconds=${1:-60}
man/test.1|2 GiB|tests/evaluator_primaries_test.cpp|ftruncate(fd, 5LL << 30)
man/update.8|10 seconds|man/update.8|update \-f 10 \-s 60
man/update.8|60 seconds|man/update.8|update \-f 10 \-s 60'

# figures FILE: the counts of rows or tests, times, sizes and shares that
# FILE's prose states, one a line.
number='([0-9]+[0-9,.]*[0-9]|[0-9])'
words='(one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve'
words="$words|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen"
words="$words|nineteen|twenty|thirty|forty|fifty|sixty|a hundred)"
figures() {
	prose "$1" | grep -Eoi \
		-e "\\b($number|$words) (rows?|tests|checks|cases)\\b" \
		-e "\\b$number (a|per|each) (build|boot|kernel|suite)\\b" \
		-e "\\b($number|$words) (seconds?|minutes?|hours?)\\b"
	prose "$1" | grep -Eo \
		-e "\\b$number ?(s|ms|µs|us|min|h)\\b" \
		-e "\\b$number ?(B|bytes?|kB|KB|KiB|MiB|MB|GiB|GB)\\b" \
		-e "\\b$number ?(%|per ?cent)"
}

# kernel_in_man FILE ARCH: the oldest Linux that the manual page FILE says
# the ARCH build over musl runs on, if it says.
kernel_in_man() {
	prose "$1" | grep -o \
		"The $2 build over musl, as released, runs from Linux [0-9.]* on" |
		sed 's/.*Linux \([0-9.]*\) on$/\1/' | head -n 1
}

for doc in $figured; do
	[ -f "$doc" ] && [ "$doc" != docs/performance.md ] || continue
	figures "$doc" | sort -u | while read -r figure; do
		printf '%s\n' "$held" | while IFS='|' read -r file f source text
		do
			[ "$file|$f" = "$doc|$figure" ] || continue
			[ -f "$source" ] && grep -qF -e "$text" "$source" &&
				echo held
		done | grep -q held && continue
		echo "$doc: states \"$figure\", which no check holds:" \
			"check it in tests/docs.sh, or say it without" >&2
		echo 1
	done | grep 1 >/dev/null && status=1
done

if [ -z "$docs" ]; then
	# The archive's README and manual pages, on the oldest kernel.
	said=$(prose README.md | grep -o 'Kernel: Linux [0-9.]* and later' |
		sed 's/^Kernel: Linux \([0-9.]*\) and later$/\1/')
	prose README.md | grep -q 'Kernel: Linux' ||
		fail README.md "does not say which kernels its programs run on"
	for man in share/man/man1/test.1 share/man/man8/update.8; do
		in_man=$(kernel_in_man "$man" "$arch")
		[ "$in_man" = "$said" ] || fail README.md \
			"oldest kernel \"$said\", in $man \"$in_man\""
	done
else
	# How many musl presets the docs say the release is made of.
	n=$(grep -vc '^#' scripts/release-targets)
	for doc in README.md $docs; do
		for said in $(prose "$doc" | grep -Eoi "\\b$words musl presets" |
			cut -d ' ' -f 1 | tr 'A-Z' 'a-z'); do
			[ "$said" = "$(echo "$words" | tr -d '()' |
				cut -d '|' -f "$n")" ] || fail "$doc" \
				"says $said musl presets, the release has $n"
		done
	done
	grep -v '^#' scripts/release-targets |
	while IFS='|' read -r arch preset processor kernel; do
		cell=$(sed -n "s/^| \`$preset\` | [^|]* | \([^|]*\) |.*/\1/p" \
			README.md)
		want="$processor${kernel:+, Linux $kernel on}"
		[ "$cell" = "$want" ] || echo "README.md: its build table has" \
			"\`$preset\` run on \"$cell\"; scripts/release-targets:" \
			"\"$want\"" >&2
		for man in man/test.1 man/update.8; do
			[ "$(kernel_in_man "$man" "$arch")" = "$kernel" ] ||
				echo "$man: gives the oldest kernel of the $arch" \
					"build as \"$(kernel_in_man "$man" "$arch")\";" \
					"scripts/release-targets: \"$kernel\"" >&2
		done
	done 2>&1 | grep . >&2 && status=1
fi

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
