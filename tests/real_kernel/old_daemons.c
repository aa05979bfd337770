/* update's daemons on the kernels of before 2.6, over a disk whose
   written-back data the kernel counts: the flush-daemon process, the
   update process, a second update beside them, and the disk without
   them. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "init.h"

/* When the daemons are looked at, as ms after the launch. */
enum { LOOKED_AT_MS = 3000, SECOND_MS = 5000 };

static const char *const counted[] = {
	[PARTITIONS] = "sectors written",
	[DISK_WBLK] = "sectors written",
	[DISK_REQUESTS] = "requests queued",
};

/* 2.4 counts each disk's sectors written in /proc/partitions, the seventh
   number after its name. 2.2 and 2.0 count per disk in /proc/stat the
   sectors of each write request when it is queued, before later buffers
   join it, so a sync there moves it by a few; 1.2 counts there the
   requests queued per drive, reads too, in the disk line. */
static long
written(void)
{
	static char text[4096];
	const char *name = strrchr(old->disk, '/') + 1;
	char key[16], *p, *end;
	long n[7], sum = 0;

	if (old->counter == PARTITIONS) {
		read_file("/proc/partitions", text, sizeof text);
		snprintf(key, sizeof key, " %s ", name);
		if ((p = strstr(text, key)) &&
		    sscanf(p + strlen(key), "%ld %ld %ld %ld %ld %ld %ld",
			   &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
			   &n[6]) == 7)
			return n[6];
		return -1;
	}
	read_file("/proc/stat", text, sizeof text);
	snprintf(key, sizeof key, "\n%s ",
		 old->counter == DISK_WBLK ? "disk_wblk" : "disk");
	if ((p = strstr(text, key)) == NULL)
		return -1;
	/* Drive 0 is hda, 1 hdb. */
	p += strlen(key);
	for (int i = 0;; i++, p = end) {
		n[0] = strtol(p, &end, 10);
		if (end == p)
			return old->counter == DISK_WBLK ? sum : -1;
		if (old->counter == DISK_REQUESTS && i == name[2] - 'a')
			return n[0];
		sum += n[0];
	}
}

/* Written through the buffer cache, and so dirty until something writes
   the cache back. The descriptor stays open, as its last close writes
   the disk's buffers back too. */
static void
dirty_disk(int fd)
{
	static char block[64 * 1024];
	size_t size = old->dirty_kb * 1024;

	memset(block, 0x5a, size);
	lseek(fd, 0, SEEK_SET);
	if (size > sizeof block || write(fd, block, size) != (ssize_t)size)
		fail(old->disk);
}

/* Without update the disk stays dirty for as long as update is given. */
static void
check_disk_control(int disk)
{
	char what[64];
	long before;

	snprintf(subject, sizeof subject, "without update");
	dirty_disk(disk);
	before = written();
	snprintf(what, sizeof what, "%s since the boot",
		 counted[old->counter]);
	check_range(what, 0, 1L << 30, before);
	sleep_ms((FLUSH_S + 2 * SYNC_S) * 1000);
	snprintf(what, sizeof what, "%s in 5 s", counted[old->counter]);
	check_range(what, 0, 0, written() - before);
}

/* A daemon of the launcher's, once it has retitled itself; the pids from
   NEXT on are another launcher's. */
static pid_t
find_titled(pid_t launcher, pid_t next, const char *title)
{
	char text[64];

	for (pid_t pid = launcher + 1; pid <= launcher + 16 && pid != next;
	     pid++) {
		read_title(pid, text, sizeof text);
		if (starts(text, title))
			return pid;
	}
	return 0;
}

/* Whether every write end of the empty pipe is closed: a read that cannot
   wait tells, on every old kernel (2.0 has no poll, and 2.2 no fcntl64,
   which the C library's fcntl asks for). */
static int
pipe_closed(int fd)
{
	char c;

	syscall(SYS_fcntl, fd, F_SETFL, O_NONBLOCK);
	return read(fd, &c, 1) == 0;
}

/* Whether a daemon is there, waiting, and leads a session of its own. */
static void
describe(pid_t pid, char *text, size_t size)
{
	struct ProcStat s;

	read_stat(pid, &s);
	if (!pid || !s.state)
		snprintf(text, size, pid ? "gone" : "not found");
	else
		snprintf(text, size, "%s, %s",
			 s.state == 'S' ? "waiting" : "not waiting",
			 s.session == pid ? "its session's leader"
					  : "in another's session");
}

struct Watch {
	pid_t launcher, daemon, update, second, second_daemon;
	int launcher_status, daemon_status, second_status;
	long signalled, dirtied, before, synced, written, second_ended;
	char title[64], out[4096], err[4096], at_3_s[64];
};

/* The launchers are init's children, and so are the daemon processes once
   their launcher has ended: the first child of the second launcher is its
   flush-daemon process, as the first of the first launcher's is. */
static void
reap(struct Watch *w, long t)
{
	int status;
	pid_t pid;

	while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
		if (pid == w->launcher) {
			w->launcher_status = exit_status(status);
		} else if (w->second && pid > w->second) {
			if (!w->second_daemon || pid < w->second_daemon) {
				w->second_daemon = pid;
				w->second_status = exit_status(status);
				w->second_ended = t - SECOND_MS;
			}
		} else if (pid > w->launcher && pid != w->second &&
			   (!w->daemon || pid <= w->daemon)) {
			w->daemon = pid;
			w->daemon_status = exit_status(status);
		}
	}
}

/* The update process is sent SIGTERM and SIGINT as soon as it is found,
   the flush-daemon process once it waits in the call, and both must live
   on. Where the latter stays there, the kernel's daemon writes every dirty
   buffer back whenever a signal wakes it, so the disk is dirtied only
   after that, and after the update process's first flush request. */
static void
look(struct Watch *w, long t, int disk)
{
	struct ProcStat s;
	pid_t pid;

	if (!w->update &&
	    (w->update = find_titled(w->launcher, w->second, "update ("))) {
		kill(w->update, SIGTERM);
		kill(w->update, SIGINT);
	}
	if (w->signalled < 0 &&
	    (pid = find_titled(w->launcher, w->second, "bdflush (daemon)"))) {
		w->daemon = pid;
		read_stat(pid, &s);
		if (s.state == 'S') {
			kill(pid, SIGTERM);
			kill(pid, SIGINT);
			w->signalled = t;
		}
	}
	if (w->dirtied < 0 && w->update && w->signalled >= 0 &&
	    t >= w->signalled + 500 && t >= FLUSH_S * 1000 + 500) {
		dirty_disk(disk);
		w->before = written();
		w->dirtied = t;
	}
	if (w->dirtied >= 0 && w->written < 0 && written() > w->before)
		w->written = t;
}

/* A second update while the first runs: its flush-daemon process finds
   the kernel's daemon there or not, as the first did. */
static void
start_second(struct Watch *w)
{
	static const char *const argv[] = {"update", "-f", "1", "-s", "2",
					   NULL};

	read_file("/tmp/out", w->out, sizeof w->out);
	read_file("/tmp/err", w->err, sizeof w->err);
	block_child_signals(1);
	w->second = start("musl", argv, 0, 0);
	block_child_signals(0);
}

static void
check_results(struct Watch *w)
{
	int stays = old->code0 == STAYS_INSIDE;
	const char *daemon = stays ? "waiting, its session's leader" : "gone";
	char text[64];
	struct ProcStat s;

	check_text("launcher's stdout", "", w->out);
	check_text("launcher's stderr", "", w->err);
	check_range("launcher's status", 0, 0, w->launcher_status);
	check_text("flush daemon at 3 s", daemon, w->at_3_s);
	describe(w->daemon, text, sizeof text);
	check_text("flush daemon at the end", daemon, text);
	check_range("flush daemon's status", stays ? -1 : 1, stays ? -1 : 1,
		    w->daemon_status);
	read_stat(w->update, &s);
	check_range("update's parent", 1, 1, w->update ? s.parent : -1);
	check_text("update's session", "its own",
		   w->update && s.session == w->update ? "its own"
							: "another's");
	check_range("update's ticks of processor time", 0, 50, s.ticks);
	snprintf(text, sizeof text, "%s in 9 s", counted[old->counter]);
	check_range(text, 1, 1 << 20, written() - w->before);
	if (old->code1 == FLUSHES_AND_RETURNS) {
		check_range("ms until update (sync)", -1, -1, w->synced);
		check_text("update's title at the end", "update (bdflush)",
			   w->title);
		/* By a flush of the loop, once the buffers are a second old. */
		check_range("ms from dirtied to written back", FLUSH_S * 700,
			    3 * FLUSH_S * 1000 + 500,
			    w->written < 0 ? -1 : w->written - w->dirtied);
	} else {
		check_range("ms until update (sync)", FLUSH_S * 700,
			    FLUSH_S * 2500, w->synced);
		check_text("update's title at the end", "update (sync)",
			   w->title);
		check_range("ms from update (sync) to written back",
			    SYNC_S * 1000 - 300, 2 * SYNC_S * 1000 + 500,
			    w->synced < 0 || w->written < 0
				    ? -1
				    : w->written - w->synced);
	}
	check_range("second flush daemon's status", 1, 1, w->second_status);
	check_range("ms until the second flush daemon ended", 0, 1000,
		    w->second_ended);
}

/* The launcher gets the kind's highest descriptor as the write end of a
   pipe: the read end sees its end only once every process of update has
   closed it, the launcher by ending, as the flush-daemon process does
   where code 0 returns. Where code 1 flushes and returns, update sets the
   buffer ages to a second, and its flushes write the disk back. SIGCHLD
   stays blocked in the launcher, as an ignored one still comes there and
   reaps the children that ended, the flush-daemon process among them,
   whose status init must see. */
static void
check_old_detaching(int disk)
{
	static const char *const argv[] = {"update", "-f", "1", "-s", "2",
					   NULL};
	static const char *const aged[] = {"update", "-f", "1", "-s", "2",
					   "-5", "100", "-6", "100", NULL};
	struct Watch w = {.launcher_status = -1, .daemon_status = -1,
			  .second_status = -1, .signalled = -1, .dirtied = -1,
			  .synced = -1, .written = -1, .second_ended = -1};
	int fds[2], high = old->highest_fd;
	long t, started;
	char what[64];

	snprintf(subject, sizeof subject, "musl detaching");
	if (old->code0 == RETURNS_AT_ONCE) {
		dirty_disk(disk);
		w.before = written();
		w.dirtied = 0;
	}
	if (pipe(fds) != 0 || dup2(fds[1], high) != high)
		fail("inherited descriptor");
	close(fds[1]);
	block_child_signals(1);
	started = now_ms();
	w.launcher = start("musl",
			   old->code1 == FLUSHES_AND_RETURNS ? aged : argv, 0,
			   0);
	block_child_signals(0);
	close(high);
	while ((t = now_ms() - started) < WATCHED_S * 1000) {
		reap(&w, t);
		look(&w, t, disk);
		if (!w.at_3_s[0] && t >= LOOKED_AT_MS)
			describe(w.daemon, w.at_3_s, sizeof w.at_3_s);
		if (!w.second && t >= SECOND_MS)
			start_second(&w);
		w.title[0] = '\0';
		if (w.update)
			read_title(w.update, w.title, sizeof w.title);
		if (w.synced < 0 && strcmp(w.title, "update (sync)") == 0)
			w.synced = t;
		sleep_ms(20);
	}
	check_results(&w);
	snprintf(what, sizeof what, "descriptor %d in the daemons", high);
	check_text(what, "closed", pipe_closed(fds[0]) ? "closed" : "open");
	close(fds[0]);
	/* The update processes, and the flush daemon where it stays. */
	check_range("processes left", 2 + (old->code0 == STAYS_INSIDE),
		    2 + (old->code0 == STAYS_INSIDE), end_leftovers());
}

static int
open_disk(void)
{
	if (!old->on_ext2)
		return open(old->disk, O_RDWR);
	mkdir("/mnt", 0755);
	if (mount(old->disk, "/mnt", "ext2", 0, NULL) != 0)
		return -1;
	return open("/mnt/file", O_RDWR | O_CREAT, 0644);
}

void
check_old_daemons(void)
{
	int disk = open_disk();

	if (disk < 0)
		fail(old->disk);
	check_disk_control(disk);
	check_old_detaching(disk);
	close(disk);
}
