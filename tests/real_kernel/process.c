/* Starting, watching and ending the processes of a check. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "init.h"

/* The newest process started, as these kernels give pids in turn. */
pid_t last_pid;

int
exit_status(int status)
{
	return WIFEXITED(status) ? WEXITSTATUS(status)
				 : 128 + WTERMSIG(status);
}

/* The title as process listings show it: the command line's first word. */
void
read_title(pid_t pid, char *title, size_t size)
{
	char path[64];

	snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
	read_file(path, title, size);
}

void
read_stat(pid_t pid, struct ProcStat *s)
{
	char path[64], stat[512];
	const char *p;
	long utime = 0, stime = 0;

	memset(s, 0, sizeof *s);
	s->parent = s->session = -1;
	snprintf(path, sizeof path, "/proc/%d/stat", pid);
	read_file(path, stat, sizeof stat);
	/* State, parent, group, session, terminal, its group, flags, four
	   counts of faults, and the ticks in user and in kernel mode. */
	if ((p = strrchr(stat, ')')) &&
	    sscanf(p + 1,
		   " %c %ld %*d %ld %*d %*d %*u %*u %*u %*u %*u %ld %ld",
		   &s->state, &s->parent, &s->session, &utime, &stime) == 5)
		s->ticks = utime + stime;
	/* A zombie has ended, though not yet been waited for. */
	if (s->state == 'Z')
		s->state = 0;
}

/* 1.2 has no nanosleep, so the C library's sleeps return at once there:
   the old select, which takes its five arguments by one pointer, sleeps
   instead, its timeout the kernel's two longs, not the C library's
   64-bit timeval. */
void
sleep_ms(long ms)
{
	struct timespec t = {ms / 1000, ms % 1000 * 1000000};

	if (nanosleep(&t, NULL) == 0 || errno != ENOSYS)
		return;
#if defined(__i386__)
	long tv[2] = {ms / 1000, ms % 1000 * 1000};
	long args[5] = {0, 0, 0, 0, (long)tv};

	syscall(SYS_select, args);
#endif
}

/* The C library's sigprocmask is rt_sigprocmask, which came with 2.2:
   before it the old call takes the first word of signals alone. */
void
block_child_signals(int block)
{
	static sigset_t saved;
	static unsigned long saved_word;
	unsigned long word = 1UL << (SIGCHLD - 1);
	sigset_t set;
	int r;

	sigemptyset(&set);
	sigaddset(&set, SIGCHLD);
	r = block ? sigprocmask(SIG_BLOCK, &set, &saved)
		  : sigprocmask(SIG_SETMASK, &saved, NULL);
	if (r == 0 || errno != ENOSYS)
		return;
#if defined(__i386__)
	if (block)
		syscall(SYS_sigprocmask, SIG_BLOCK, &word, &saved_word);
	else
		syscall(SYS_sigprocmask, SIG_SETMASK, &saved_word, NULL);
#else
	(void)word;
	(void)saved_word;
#endif
}

/* musl asks for the calls of 32-bit ids, which came with 2.4; the 16-bit
   ones are on every kernel of before 2.6. */
static int
drop_privileges(int uid)
{
	if (old)
		return syscall(SYS_setgroups, 0, NULL) != 0 ||
		       syscall(SYS_setgid, uid) != 0 ||
		       syscall(SYS_setuid, uid) != 0;
	return setgroups(0, NULL) != 0 || setgid(uid) != 0 || setuid(uid) != 0;
}

/* 2.0 drops the caller's LDT before it loads the new image and then
   faults on a %gs that still selects from it, killing the image: the null
   selector goes in first. Nothing may read the thread pointer after that,
   errno included, so the call is the kernel's own. */
static void
exec_program(const char *path, char *const *argv, char *const *envp)
{
#if defined(__i386__)
	if (old) {
		long raw;
		__asm__ volatile("movw %w1, %%gs\n\tint $0x80"
				 : "=a"(raw)
				 : "r"(0), "0"((long)SYS_execve), "b"(path),
				   "c"(argv), "d"(envp)
				 : "memory");
		(void)raw;
		return;
	}
#endif
	execve(path, argv, envp);
}

/* Output goes to files, so that nothing waits on a reader. The program is
   /BUILD/update or /BUILD/test, as argv[0] says. */
static pid_t
start_traced(const char *const *envp, const char *build,
	     const char *const *argv, int uid, int traced)
{
	char path[64];
	pid_t pid = fork();

	if (pid > last_pid)
		last_pid = pid;
	if (pid != 0)
		return pid;
	snprintf(path, sizeof path, "/%s/%s", build,
		 strcmp(argv[0], "[") == 0 ? "test" : argv[0]);
	dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
	dup2(open("/tmp/out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
	     1);
	dup2(open("/tmp/err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
	     2);
	if (uid != 0 && drop_privileges(uid))
		_exit(125);
	if (traced) {
		ptrace(PTRACE_TRACEME, 0, NULL, NULL);
		raise(SIGSTOP);
	}
	exec_program(path, (char *const *)argv, (char *const *)envp);
	_exit(127);
}

pid_t
start(const char *build, const char *const *argv, int uid, int traced)
{
	return start_traced((const char *const *)environ, build, argv, uid,
			    traced);
}

pid_t
start_with(const char *const *envp, const char *build,
	   const char *const *argv, int uid)
{
	return start_traced(envp, build, argv, uid, 0);
}

/* Kernel threads have an empty command line. */
static int
end_process(pid_t pid)
{
	char path[64], cmdline[64];

	snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
	return pid > 1 && read_file(path, cmdline, sizeof cmdline) > 0 &&
	       kill(pid, SIGKILL) == 0;
}

/* Whatever a check leaves running would act on the next one. musl cannot
   list /proc on 2.2, so there the pids up to a little past the newest
   started are tried; each is waited for alone, as some of the kernel's
   threads are init's children too, and never end. */
int
end_leftovers(void)
{
	int n = 0, status;
	pid_t pid;
	DIR *d;
	struct dirent *e;

	if (old) {
		for (pid = 2; pid <= last_pid + 64; pid++)
			if (end_process(pid)) {
				n++;
				waitpid(pid, &status, 0);
			}
		while (waitpid(-1, &status, WNOHANG) > 0)
			continue;
		return n;
	}
	d = opendir("/proc");
	while ((e = readdir(d)))
		n += end_process(atoi(e->d_name));
	closedir(d);
	while ((pid = waitpid(-1, &status, __WALL)) > 0)
		if (WIFSTOPPED(status))
			ptrace(PTRACE_CONT, pid, NULL, NULL);
	return n;
}

int
wait_for(pid_t pid, long ms)
{
	long deadline = now_ms() + ms;
	int status = 127 << 8;

	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (now_ms() > deadline) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			break;
		}
		sleep_ms(10);
	}
	return exit_status(status);
}

void
run_case(const char *build, const struct Case *c)
{
	char out[4096], err[4096];
	int status = wait_for(start(build, c->argv, c->uid, 0), 10000);

	snprintf(subject, sizeof subject, "%s %s", build, c->name);
	read_file("/tmp/out", out, sizeof out);
	read_file("/tmp/err", err, sizeof err);
	check_text("stdout", c->out, out);
	check_text("stderr", c->err, err);
	check_range("status", c->status, c->status, status);
	check_range("processes left", 0, 0, end_leftovers());
}
