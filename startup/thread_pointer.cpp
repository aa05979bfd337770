/* Linux 2.0 has no set_thread_area, and refuses the segment that musl's
   start-up then asks modify_ldt for: its 4 GiB limit reaches past 3 GiB,
   where the kernel begins, and musl halts before main. This takes the
   C library's own set-up and, where that failed, asks for the same
   segment ending below the kernel, which serves the thread pointer as
   well. Linked in place of the C library's through --wrap, in its i386
   build only. It runs before the thread pointer exists, so it reads
   neither errno nor the stack protector's canary. */
#include <stdint.h>
#include <sys/syscall.h>

/* The kernel's descriptor of a segment. */
struct SegmentDescriptor {
	uint32_t entry, base, limit_pages;
	uint32_t flags;		/* 32-bit, limit in pages, usable */
};

static constexpr uint32_t KERNEL_BASE = 0xC0000000;

extern "C" __attribute__((used, visibility("hidden"), noinline,
			  no_stack_protector)) int
below_kernel(void *tp, int refused)
{
	uint32_t base = (uint32_t)(uintptr_t)tp;
	SegmentDescriptor d = {0, base, ((KERNEL_BASE - base) >> 12) - 1, 0x51};
	long raw;

	/* Function 1 writes entry 0 of the process's own table. */
	__asm__ volatile("int $0x80"
			 : "=a"(raw)
			 : "0"((long)SYS_modify_ldt), "b"(1L), "c"(&d),
			   "d"((long)sizeof d)
			 : "memory");
	if (raw != 0)
		return refused;
	/* Entry 0, in the process's table, at the user's privilege. */
	__asm__ volatile("movw %w0, %%gs" : : "r"(7) : "memory");
	/* As for musl's own modify_ldt segment: a single thread. */
	return 1;
}

/* Every run of [ passes here, so where the C library's set-up works this
   adds six instructions to it, not the dozen a C function would. */
__asm__(".text\n"
	".globl __wrap___set_thread_area\n"
	".type __wrap___set_thread_area, @function\n"
	"__wrap___set_thread_area:\n"
	"	pushl 4(%esp)\n"
	"	call __real___set_thread_area\n"
	"	addl $4, %esp\n"
	"	testl %eax, %eax\n"
	"	jns 1f\n"
	"	pushl %eax\n"
	"	pushl 8(%esp)\n"
	"	call below_kernel\n"
	"	addl $8, %esp\n"
	"1:	ret\n"
	".size __wrap___set_thread_area, .-__wrap___set_thread_area\n");
