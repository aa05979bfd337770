#!/bin/sh
# Fails on any instruction in a program, as linked, that its processor
# floor refuses (tests/instructions.awk): the 386 with no floating-point
# unit for the functions of its own objects, the 486 for the C library's
# pieces linked in beside them, as the distribution built those. Each
# one refused is named with its address and function; the C library's
# that the 386 lacks are counted, as traced_instructions.sh shows no row
# runs them.
# usage: i386_instructions.sh OBJDUMP NM BINARY OBJECT_DIR
# OBJECT_DIR: the folder under which the build left the program's objects.
set -u
objdump=$1
nm=$2
binary=$3
objects=$(find "$4" -name '*.o') && [ -n "$objects" ] || {
	echo "$4: no objects"
	exit 1
}
# shellcheck disable=SC2086
own=$("$nm" -C --defined-only $objects | sed -n 's/^[0-9a-f]* [TtWw] //p') ||
	exit 1
listing=$("$objdump" -d -C --no-show-raw-insn "$binary") || {
	echo "$binary: $objdump failed"
	exit 1
}
{ echo "$own"; echo "--"; echo "$listing"; } |
awk -v binary="$binary" "$(cat "$(dirname "$0")/instructions.awk")"'
section == 0 {
	if ($0 == "--")
		section = 1
	else
		own_function[$0] = 1
	next
}
/^[0-9a-f]+ <.*>:$/ {
	function_name = substr($0, index($0, "<") + 1)
	sub(/>:$/, "", function_name)
	next
}
/^ *[0-9a-f]+:\t/ {
	address = $1
	sub(/:$/, "", address)
	text = substr($0, index($0, "\t") + 1)
	parse(text)
	if (mnemonic == "")
		next
	own = function_name in own_function
	count[own]++
	if ((why = refused(mnemonic, operands, own)) != "") {
		printf "%s: %s (%s) in %s, at 0x%s\n", binary, text, why,
			function_name, address
		found++
	} else if (!own && refused(mnemonic, operands, 1) != "")
		lacking++
}
END {
	if (count[1] == 0 || count[0] == 0) {
		printf "%s: no instructions of its own or of the C " \
			"library disassembled\n", binary
		exit 1
	}
	printf "%s: %d instructions of its own, %d of the C library, " \
		"%d refused; the 386 lacks %d of the C library'"'"'s\n",
		binary, count[1], count[0], found, lacking
	exit (found > 0)
}'
