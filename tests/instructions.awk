# What a program built for the 386 must not hold or run, for
# i386_instructions.sh and traced_instructions.sh. refused(MNEMONIC,
# OPERANDS, STRICT) says why an instruction is refused, or "" if it is not.
# STRICT: held to the 386 with no floating-point unit, as the programs' own
# code is, and whatever a program runs; otherwise to the 486, as the C
# library's pieces linked in are, which stay as the distribution built them.
#
# What came after the 386, from Intel's manuals:
# - 486: bswap, cmpxchg, xadd, invd, wbinvd, invlpg. The floating-point
#   unit is a separate 387 on a 386 and missing on a 486SX, so no x87
#   instruction (every mnemonic that starts with f, and wait) either.
# - Pentium: cmpxchg8b, rdtsc, rdmsr and wrmsr; MMX (the %mm registers,
#   emms). cpuid too, though the later 486s have it: on the earlier ones it
#   is an invalid opcode, and only a check of the EFLAGS ID bit makes it
#   safe, which no scan can see, so any cpuid fails.
# - Pentium Pro: cmov*, fcmov*, fcomi, fcomip, fucomi, fucomip, rdpmc, and
#   the hint nops of 0f 18 to 0f 1f: nopl, nopw, nop with an operand, the
#   prefetches, endbr32.
# - Pentium II and III: sysenter, sysexit, fxsave, fxrstor; SSE (the %xmm
#   registers, prefetch*, sfence, ldmxcsr, stmxcsr, movntq, maskmovq).
# - Pentium 4 and later: SSE2 and on (lfence, mfence, clflush, movnti),
#   fisttp, monitor, mwait, popcnt, lzcnt and tzcnt (read as bsr and bsf
#   before, with other results), movbe, crc32, the BMI and ADX sets,
#   rdrand, rdseed, rdtscp, rdpid, xgetbv, xsave*, the TSX set, AVX (%ymm,
#   %zmm, vzeroupper); syscall and sysret, which 32-bit Intel code never had.
# Code behind a run-time check counts too: musl's fenv functions keep
# ldmxcsr and stmxcsr behind the kernel's SSE bit. Neither program links
# them; one that comes in is to be looked at, not passed.
# Allowed: ud2, whose whole job is to raise an invalid opcode, which it does
# on the 386 as well, and pause (rep nop), a plain nop there.
BEGIN {
	split("cmpxchg8b cmpxchg16b rdtsc rdtscp rdpmc rdmsr wrmsr " \
		"cpuid emms femms fcomi fcomip fcompi fucomi fucomip " \
		"fucompi endbr32 endbr64 sysenter sysexit syscall sysret " \
		"fxsave fxrstor ldmxcsr stmxcsr sfence lfence mfence " \
		"clflush clflushopt clwb movnti monitor mwait popcnt " \
		"lzcnt tzcnt movbe crc32 andn bextr blsi blsmsk blsr " \
		"bzhi mulx pdep pext rorx sarx shlx shrx adcx adox " \
		"rdrand rdseed rdpid xgetbv xsetbv xbegin xend xabort " \
		"xtest vzeroupper vzeroall", names, " ")
	for (i in names)
		after_486[names[i]] = 1
	# Prefixes a disassembler writes before the mnemonic.
	split("cs ds es fs gs ss data16 data32 addr16 addr32 lock " \
		"rep repz repe repnz repne bnd notrack xacquire " \
		"xrelease", names, " ")
	for (i in names)
		prefix[names[i]] = 1
}

# Splits TEXT, an instruction as disassembled, into the globals mnemonic
# and operands (without blanks).
function parse(text,    n, i, j, word) {
	n = split(text, word, /[ \t]+/)
	i = 1
	while (i < n && (word[i] in prefix || word[i] == ""))
		i++
	mnemonic = word[i]
	operands = ""
	for (j = i + 1; j <= n; j++)
		operands = operands word[j]
}

function refused(m, ops, strict) {
	if ((m in after_486) ||
	    m ~ /^(cmov|fcmov|fisttp|prefetch|xsave|xrstor)/ ||
	    (m ~ /^nop[lw]?$/ && ops != "") ||
	    ops ~ /%(x|y|z)?mm[0-9]/)
		return "after the 486"
	if (!strict)
		return ""
	if (m ~ /^(bswap|cmpxchg|xadd|invd$|wbinvd$|invlpg$)/)
		return "486"
	if (m ~ /^f/ || m ~ /^wait$/ || ops ~ /%st/)
		return "floating point"
	return ""
}
