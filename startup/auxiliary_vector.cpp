/* Linux 1.2 gives a static program no auxiliary vector: the argument and
   environment strings begin right behind the environment's null pointer.
   musl's start-up reads pairs of words there until one begins with zero,
   and where the strings' length puts the only zero word second in a pair
   it reads past the top of the stack and dies before main. Where no
   vector fits between the pointers and the strings, this hands the C
   library a copy of both lists followed by an empty vector. The strings
   stay where the kernel put them, as the title rewrite needs. Linked in
   place of the C library's start through --wrap, in its i386 build only.
   It runs before the thread pointer exists, so it reads neither errno nor
   the stack protector's canary. */
#include <stddef.h>
#include <stdint.h>

using MainFunction = int (*)(int, char **, char **);
using Hook = void (*)();

extern "C" int __real___libc_start_main(MainFunction, int, char **, Hook,
					 Hook, Hook);

/* The copy lives in this frame, which the C library's start never leaves:
   it ends the process through exit. */
extern "C" __attribute__((noinline, no_stack_protector)) int
start_with_empty_vector(MainFunction main, int argc, char **argv,
			char **end, Hook init, Hook fini)
{
	size_t n = end - argv + 1;
	char *lists[n + 2];

	for (size_t i = 0; i < n; i++)
		lists[i] = argv[i];
	/* The vector's end: a zero type and its value. */
	lists[n] = lists[n + 1] = nullptr;
	return __real___libc_start_main(main, argc, lists, init, fini,
					nullptr);
}

/* Decides by walking the environment, for the few starts that the quick
   test below cannot tell. */
extern "C" __attribute__((used, visibility("hidden"), no_stack_protector)) int
start_checked(MainFunction main, int argc, char **argv, Hook init, Hook fini,
	      Hook ldso)
{
	char **end = argv + argc + 1;

	while (*end)
		end++;
	/* The kernel lays out the arguments' strings first, then the
	   environment's. Even an empty vector would take two words. */
	uintptr_t strings = (uintptr_t)(argc > 0 ? argv[0] : argv[1]);
	if (strings - (uintptr_t)(end + 1) < 2 * sizeof(long))
		return start_with_empty_vector(main, argc, argv, end, init,
					       fini);
	return __real___libc_start_main(main, argc, argv, init, fini, ldso);
}

/* Every run of [ passes here, so it first tells in eleven instructions,
   whatever the environment's size, what only 1.2 cannot be: there the
   environment's terminator lies right below the first argument's string,
   behind the environment's last pointer, or behind the arguments' own
   terminator where there is no environment. Later kernels leave zeros
   below the strings, and an auxiliary vector behind the terminator. */
__asm__(".text\n"
	".globl __wrap___libc_start_main\n"
	".type __wrap___libc_start_main, @function\n"
	"__wrap___libc_start_main:\n"
	"	movl 12(%esp), %eax\n"
	"	movl (%eax), %ecx\n"
	"	testl %ecx, %ecx\n"
	"	jz start_checked\n"
	"	andl $-4, %ecx\n"
	"	cmpl $0, -8(%ecx)\n"
	"	jne start_checked\n"
	"	movl 8(%esp), %edx\n"
	"	leal 8(%eax,%edx,4), %eax\n"
	"	cmpl %eax, %ecx\n"
	"	jne __real___libc_start_main\n"
	"	jmp start_checked\n"
	".size __wrap___libc_start_main, .-__wrap___libc_start_main\n");
