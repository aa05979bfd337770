/* The checks of today's kernels, Debian's 5.10 and 6.1, which have no
   working bdflush: update over both C libraries, its daemons watched under
   ptrace over a RAM disk, and the test programs whose rows watch the
   detached daemons, which qemu-user hides. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "init.h"

/* The machine's kernel has no working bdflush, with or without the call. */
static const struct Case cases[] = {
	{"listing", {"update", "-d"}, 0, 0, "tarrow version 1.4\n",
	 "quillet:(0) bdflush(00000002,&d)=-1 38\n"},
	{"write", {"update", "-0", "5"}, 0, 1, "",
	 "quillet: bdflush(3,5)=-1 38\n"},
	{"ordinary user", {"update"}, 65534, 0, "",
	 "update: not run as superuser, bdflush() and sync() called.\n"},
};

static const char *const builds[] = {"glibc", "musl"};

enum { RAM_DISK_MB = 4, DIRTY_KB = 3500, CLEAN_KB = 1024 };
/* How long one test program's rows may take. */
enum { ROWS_S = 200 };

static long
dirty_kb(void)
{
	static char meminfo[4096];
	const char *p;

	read_file("/proc/meminfo", meminfo, sizeof meminfo);
	p = strstr(meminfo, "\nDirty:");
	return p ? atol(p + 7) : -1;
}

static void
set_knob(const char *path, const char *value)
{
	int fd = open(path, O_WRONLY);

	if (fd < 0 || write(fd, value, strlen(value)) < 0)
		fail(path);
	close(fd);
}

/* Written back only by a sync or by its last close, so its dirty pages
   show who synced: the kernel's periodic writeback is off, and the disk
   gets a share of the background threshold of its own, as a new device
   with no writes behind it would otherwise be flushed at once. */
static int
open_ram_disk(void)
{
	static char module[1 << 18];
	size_t n = read_file("/brd.ko", module, sizeof module);
	char path[64];
	struct stat st;
	int fd = -1;

	set_knob("/proc/sys/vm/dirty_writeback_centisecs", "0");
	if (syscall(SYS_init_module, module, n, "rd_nr=1 rd_size=8192") != 0)
		fail("loading brd.ko");
	for (int i = 0; i < 100 && fd < 0; i++) {
		fd = open("/dev/ram0", O_RDWR | O_CLOEXEC);
		if (fd < 0)
			usleep(20000);
	}
	if (fstat(fd, &st) == 0) {
		snprintf(path, sizeof path, "/sys/class/bdi/%u:%u/min_ratio",
			 major(st.st_rdev), minor(st.st_rdev));
		set_knob(path, "50");
	}
	return fd;
}

static void
dirty_ram_disk(int fd)
{
	static char block[1 << 16];

	memset(block, 0x5a, sizeof block);
	lseek(fd, 0, SEEK_SET);
	for (int i = 0; i < RAM_DISK_MB * 16; i++)
		if (write(fd, block, sizeof block) != sizeof block)
			break;
}

struct Watch {
	pid_t launcher, daemon, update;
	int launcher_status, daemon_status;
	char daemon_title[64];
};

/* Answers the stops of the traced launcher and its children; the flush
   daemon's exit is caught while its title and status are still there, as
   the launcher lets the kernel reap its children. */
static void
serve_stops(struct Watch *w)
{
	unsigned long msg;
	int status, event, sig;
	pid_t pid;

	while ((pid = waitpid(-1, &status, WNOHANG | __WALL)) > 0) {
		if (!WIFSTOPPED(status)) {
			if (pid == w->launcher)
				w->launcher_status = exit_status(status);
			continue;
		}
		event = status >> 16;
		sig = 0;
		if (event == PTRACE_EVENT_FORK && pid == w->launcher) {
			ptrace(PTRACE_GETEVENTMSG, pid, NULL, &msg);
			if (!w->daemon)
				w->daemon = msg;
			else if (!w->update)
				w->update = msg;
		} else if (event == PTRACE_EVENT_EXIT && pid == w->daemon) {
			ptrace(PTRACE_GETEVENTMSG, pid, NULL, &msg);
			w->daemon_status = exit_status(msg);
			read_title(pid, w->daemon_title,
				   sizeof w->daemon_title);
		} else if (event == 0 && WSTOPSIG(status) != SIGSTOP) {
			sig = WSTOPSIG(status);
		}
		ptrace(PTRACE_CONT, pid, NULL, (void *)(long)sig);
	}
}

static void
check_detaching(const char *build, int ram_fd)
{
	static const char *const argv[] = {"update", "-f", "1", "-s", "2",
					   NULL};
	struct Watch w = {0, 0, 0, -1, -1, ""};
	char title[64], first[64] = "", out[4096], err[4096];
	long t, started, synced = -1, clean = -1;
	int status;

	snprintf(subject, sizeof subject, "%s detaching", build);
	dirty_ram_disk(ram_fd);
	check_range("dirty kB before", DIRTY_KB, 1 << 20, dirty_kb());
	w.launcher = start(build, argv, 0, 1);
	waitpid(w.launcher, &status, __WALL);
	ptrace(PTRACE_SETOPTIONS, w.launcher, NULL,
	       (void *)(long)(PTRACE_O_TRACEFORK | PTRACE_O_TRACEEXIT |
			      PTRACE_O_TRACEEXEC));
	started = now_ms();
	ptrace(PTRACE_CONT, w.launcher, NULL, NULL);
	while ((t = now_ms() - started) < WATCHED_S * 1000) {
		serve_stops(&w);
		title[0] = '\0';
		if (w.update)
			read_title(w.update, title, sizeof title);
		/* Until it retitles itself it shows the launcher's name. */
		if (!first[0] && title[0] && strcmp(title, "update") != 0)
			strcpy(first, title);
		if (synced < 0 && strcmp(title, "update (sync)") == 0)
			synced = t;
		if (clean < 0 && dirty_kb() < CLEAN_KB)
			clean = t;
		usleep(20000);
	}
	read_file("/tmp/out", out, sizeof out);
	read_file("/tmp/err", err, sizeof err);
	check_text("launcher's stdout", "", out);
	check_text("launcher's stderr", "", err);
	check_range("launcher's status", 0, 0, w.launcher_status);
	check_text("flush daemon's title", "bdflush (daemon)", w.daemon_title);
	check_range("flush daemon's status", 1, 1, w.daemon_status);
	check_text("update's first title", "update (bdflush)", first);
	check_range("ms until update (sync)", FLUSH_S * 700, FLUSH_S * 2500,
		    synced);
	check_text("update's title at the end", "update (sync)", title);
	/* By a sync of the loop, the first or the second. */
	check_range("ms from update (sync) to written back",
		    SYNC_S * 1000 - 300, 2 * SYNC_S * 1000 + 500,
		    synced < 0 || clean < 0 ? -1 : clean - synced);
	check_range("processes left", 1, 1, end_leftovers());
}

/* Without update the disk stays dirty for as long as update is given. */
static void
check_control(int ram_fd)
{
	snprintf(subject, sizeof subject, "without update");
	dirty_ram_disk(ram_fd);
	sleep(FLUSH_S + 2 * SYNC_S);
	check_range("dirty kB at the end", DIRTY_KB, 1 << 20, dirty_kb());
}

/* Counts a row program's result lines as it passes them on. */
struct Rows {
	int ran, passed, skipped;
	char partial[1024];
	size_t n;
};

static void
pass_on(struct Rows *r, const char *data, size_t size)
{
	for (size_t i = 0; i < size; i++) {
		if (data[i] != '\n' && r->n + 1 < sizeof r->partial) {
			r->partial[r->n++] = data[i];
			continue;
		}
		if (data[i] != '\n')
			continue;	/* the rest of an overlong line */
		r->partial[r->n] = '\0';
		r->n = 0;
		say("%s", r->partial);
		/* A row's own end is its name and its time. */
		if (starts(r->partial, "[ RUN      ] "))
			r->ran++;
		else if (!strstr(r->partial, " ms)"))
			continue;
		else if (starts(r->partial, "[       OK ] "))
			r->passed++;
		else if (starts(r->partial, "[  SKIPPED ] "))
			r->skipped++;
	}
}

/* A row program's own output, passed on line by line as it comes, so that
   the console shows how far it got should the machine stop. */
static void
run_rows(const char *build, const char *program)
{
	struct Rows r = {0, 0, 0, "", 0};
	char buf[4096];
	const char *name = strrchr(program, '/') ? strrchr(program, '/') + 1
						 : program;
	long deadline = now_ms() + ROWS_S * 1000L;
	int fds[2], status;
	ssize_t n;
	pid_t pid;

	snprintf(subject, sizeof subject, "%.20s %.40s", build, name);
	say("rows of %s:", subject);
	if (pipe(fds) != 0 || (pid = fork()) < 0) {
		fail(subject);
		return;
	}
	if (pid == 0) {
		dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
		dup2(fds[1], 1);
		dup2(fds[1], 2);
		close(fds[0]);
		close(fds[1]);
		execl(program, program, (char *)NULL);
		_exit(127);
	}
	close(fds[1]);
	/* A daemon it leaves may hold the pipe: its exit ends the reading. */
	for (int exited = 0;;) {
		struct pollfd p = {fds[0], POLLIN, 0};
		if (poll(&p, 1, 200) > 0) {
			if ((n = read(fds[0], buf, sizeof buf)) <= 0)
				break;
			pass_on(&r, buf, n);
		} else if (exited) {
			break;
		} else if (waitpid(pid, &status, WNOHANG) == pid) {
			exited = 1;
			pid = 0;
		} else if (now_ms() > deadline) {
			say("%s still running after %d s: killed", subject,
			    ROWS_S);
			break;
		}
	}
	close(fds[0]);
	status = pid ? wait_for(pid, 5000) : exit_status(status);
	say("%s: %d rows ran, %d passed, %d skipped", subject, r.ran,
	    r.passed, r.skipped);
	check_range("rows failed", 0, 0, r.ran - r.passed - r.skipped);
	check_range("exit status", 0, 0, status);
	check_range("processes left", 0, 0, end_leftovers());
}

static void
run_listed_rows(void)
{
	static char list[4096];
	char *line, *save, build[32], program[1024];

	read_file("/rows", list, sizeof list);
	for (line = strtok_r(list, "\n", &save); line;
	     line = strtok_r(NULL, "\n", &save))
		if (sscanf(line, "%31s %1023s", build, program) == 2)
			run_rows(build, program);
}

void
check_today_kernel(void)
{
	int fd = open_ram_disk();

	for (size_t b = 0; b < sizeof builds / sizeof *builds; b++)
		for (size_t i = 0; i < sizeof cases / sizeof *cases; i++)
			run_case(builds[b], &cases[i]);
	check_control(fd);
	for (size_t b = 0; b < sizeof builds / sizeof *builds; b++)
		check_detaching(builds[b], fd);
	run_listed_rows();
}
