#!/bin/sh
# Fails on any instruction that a program ran in the suite which the 386
# lacks or which needs a floating-point unit (tests/instructions.awk),
# naming the row, the instruction and its function; lists those the
# programs hold but no row ran. Runs after the suite, whose every start of
# a program under qemu logged the code it ran (qemu's in_asm: each block as
# it is first run, under the function it starts in) to a file of its own in
# TRACE_DIR, named ROW.PID, '/' in the row's name written as '~'.
# The rows that watch the daemons skip under qemu, so this starts them
# here, traced as the rows' are, each under the name of a row it stands
# for, with -f 1 -s 1 and a refused flush, so that both loops run within
# seconds: update, whose launcher forks both daemons, which start their
# sessions, one calling code 0, the other flushing until refused and then
# syncing; and the test build over the oldest simulated kernel, whose
# daemons take the fallbacks to the old calls for signals, directories and
# sleeping. They close every descriptor, qemu's log among them, so a
# seccomp filter makes qemu's close of descriptor 3, its log (the first it
# opens), a no-op. That and ending the daemons, which the launcher leaves
# to this as their child subreaper, are done in perl, which every Debian
# system has.
# usage: traced_instructions.sh TRACE_DIR QEMU OBJDUMP UPDATE TEST
#   SIMULATED_UPDATE
set -u
dir=$1
qemu=$2
objdump=$3
update=$4
simulated=$6
set -- "$4" "$5"
rules=$(cat "$(dirname "$0")/instructions.awk") || exit 1
report=$(mktemp) || exit 1
launch='use strict;
my ($log, @command) = @ARGV;
# prctl is 157 and close 3 on x86-64, where qemu-user runs.
syscall(157, 36, 1, 0, 0, 0) == 0 or die "no child subreaper: $!\n";
my $launcher = fork() // die "fork: $!\n";
if ($launcher == 0) {
	syscall(3, $_) for 3 .. 255;
	# Not x86-64, or not close, or not 3: allowed. Else errno 0, i.e. 0.
	my @filter = ([0x20, 0, 0, 4], [0x15, 0, 5, 0xc000003e],
		[0x20, 0, 0, 0], [0x15, 0, 3, 3], [0x20, 0, 0, 16],
		[0x15, 0, 1, 3], [0x06, 0, 0, 0x50000],
		[0x06, 0, 0, 0x7fff0000]);
	my $code = join "", map { pack "SCCL", @$_ } @filter;
	my $program = pack "S x6 P", scalar @filter, $code;
	syscall(157, 38, 1, 0, 0, 0) == 0 &&
	    syscall(157, 22, 2, $program, 0, 0) == 0 or die "seccomp: $!\n";
	exec @command or die "$command[0]: $!\n";
}
waitpid($launcher, 0);
my $status = $? >> 8;
# Once the update process has synced, a second round of both loops; 10 s
# at most.
for (my $waited = 0; $waited < 100; $waited++) {
	open my $in, "<", $log or die "$log: $!\n";
	last if grep { /^IN: sync$/ } <$in>;
	select undef, undef, undef, 0.1;
}
select undef, undef, undef, 1.5;
my @daemons;
for my $stat (glob "/proc/[0-9]*/stat") {
	open my $in, "<", $stat or next;
	my ($pid, $ppid) = <$in> =~ /^(\d+) .*\) \S+ (\d+)/;
	push @daemons, $pid if defined $ppid && $ppid == $$;
}
kill "KILL", @daemons;
waitpid($_, 0) for @daemons;
my ($name) = $command[-5] =~ m{([^/]*)$};
print "$name -f 1 -s 1: launcher status $status, ", scalar @daemons,
    " daemons ended\n";
'
# daemons ROW PROGRAM [VARIABLE=VALUE...]: PROGRAM -f 1 -s 1, traced.
daemons() {
	log=$dir/$(echo "$1" | tr / '~').$$
	program=$2
	shift 2
	perl -e "$launch" "$log" env "$@" "$qemu" -cpu 486 -d in_asm \
		-D "$log" "$program" -f 1 -s 1 || return 1
	# What they must have run: both loops, each round under a new title.
	for f in setsid fork sleep _Z7bdflushil sync _Z12set_title_inPPciS0_PKc
	do
		grep -qx "IN: $f" "$log" || {
			echo "$program's daemons' trace shows no $f: it went blind"
			return 1
		}
	done
}
daemons FlushDaemon/Launches.DetachIntoDaemons/FlushEverySecond "$update" &&
	daemons Launcher/HighDescriptors.AreNotInherited/OldestListing \
		"$simulated" SIMULATED_KERNEL_OLD=1 SIMULATED_KERNEL_OLDEST=1 \
		SIMULATED_KERNEL_RESULTS=1:-38 || exit 1

{
	for program in "$@"; do
		"$objdump" -d --no-show-raw-insn "$program" |
			sed "s|^|$program |" || exit 1
	done
	echo "--"
} | awk -v dir="$dir/" "$rules"'
# The programs as linked: what they hold of what the 386 lacks.
section == 0 {
	if ($0 == "--") {
		section = 1
		next
	}
	program = $1
	sub(/^[^ ]* /, "")
	if ($0 ~ /^[0-9a-f]+ <.*>:$/) {
		function_name = substr($0, index($0, "<") + 1)
		sub(/>:$/, "", function_name)
	} else if ($0 ~ /^ *[0-9a-f]+:\t/) {
		address = $1
		sub(/:$/, "", address)
		parse(substr($0, index($0, "\t") + 1))
		if (mnemonic != "" && refused(mnemonic, operands, 1) != "") {
			key = program " " function_name
			if (!(key in held))
				order[++functions] = key
			held[key]++
			if (index(kinds[key], " " mnemonic) == 0)
				kinds[key] = kinds[key] " " mnemonic
		}
	}
	next
}
FNR == 1 {
	row = FILENAME
	sub(/.*\//, "", row)
	sub(/\.[0-9]+$/, "", row)
	gsub(/~/, "/", row)
	runs++
	if (!(row in rows))
		rows[row] = 1
	function_name = "?"
}
/^IN: / {
	function_name = substr($0, 5)
	if (function_name == "")
		function_name = "?"
	next
}
/^0x[0-9a-f]+: / {
	address = $1
	sub(/:$/, "", address)
	text = $0
	sub(/^0x[0-9a-f]+: +/, "", text)
	# Raw bytes, where the disassembler shows them.
	while (text ~ /^[0-9a-f][0-9a-f] /)
		sub(/^[0-9a-f][0-9a-f] +/, "", text)
	parse(text)
	logged++
	if ((why = refused(mnemonic, operands, 1)) != "") {
		printf "%s: %s (%s) in %s, at %s\n", row, text, why,
			function_name, address
		found++
	}
}
END {
	if (logged == 0) {
		print "no instruction traced in " dir
		exit 1
	}
	for (i = 1; i <= functions; i++)
		printf "held, %s:%s, %d in %s\n",
			found ? "run only as above" : "never run",
			kinds[order[i]], held[order[i]], order[i]
	for (row in rows)
		row_count++
	printf "%d program runs traced over %d rows, %d instructions " \
		"logged; %d refused\n", runs, row_count, logged, found
	exit (found > 0)
}' - "$dir"/* >"$report"
status=$?
# qemu names the functions as the symbol table has them.
c++filt <"$report" || cat "$report"
rm -f "$dir"/* "$report"
exit $status
