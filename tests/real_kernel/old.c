/* The checks of the kernels of before 2.6, whose bdflush keeps nine
   parameters, as the musl build for the 486 meets them: the listing and
   its writes, the refusals, and the daemons over a disk. What differs
   between the kinds is their row in kinds.c. */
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

/* Before 2.6: bdflush keeps nine parameters, the ones that
   /proc/sys/vm/bdflush shows, and code 0 returns at once. On 2.2 and 2.4
   code 1 ends its caller, and the kernel's own flush thread writes a
   buffer back once it is older than parameter 5 and wakes every parameter
   4 jiffies; 0 stops it after its next run. On 2.0 code 1 writes back the
   buffers older than parameters 5 and 6 and returns. */
static const char *const parameter_names[] = {
	"Max fraction of LRU list to examine for dirty blocks",
	"Max number of dirty blocks to write each time bdflush activated",
	"Num of clean buffers to be loaded onto free list by refill_freelist",
	"Dirty block threshold for activating bdflush in refill_freelist",
	"Percentage of cache to scan for free clusters",
	"Time for data buffers to age before flushing",
	"Time for non-data (dir, bitmap, etc) buffers to age before flushing",
	"Time buffer cache load average constant",
	"LAV ratio (used to determine threshold for buffer fratricide).",
};
enum { KUPDATE_INTERVAL = 4, DATA_AGE = 5 };
enum { DISK_KB = 64 };

static const struct Case old_cases[] = {
	{"write out of bounds", {"update", "-1", "999999"}, 0, 1, "",
	 "quillet: bdflush(5,999999)=-1 22\n"},
	{"ordinary user", {"update"}, 65534, 0, "",
	 "update: not run as superuser, bdflush() and sync() called.\n"},
	{"ordinary user's listing", {"update", "-d"}, 65534, 0,
	 "tarrow version 1.4\n", "quillet:(0) bdflush(00000002,&d)=-1 1\n"},
};

static int
read_parameters(long *values)
{
	char text[256], *p = text, *end;
	int n;

	read_file("/proc/sys/vm/bdflush", text, sizeof text);
	for (n = 0; n < PARAMETERS; n++, p = end) {
		values[n] = strtol(p, &end, 10);
		if (end == p)
			break;
	}
	return n;
}

static void
format_values(char *out, size_t size, const long *values)
{
	size_t n = 0;

	out[0] = '\0';
	for (int i = 0; i < PARAMETERS && n < size; i++)
		n += snprintf(out + n, size - n, i ? " %ld" : "%ld", values[i]);
}

/* update [-N VALUE] -d lists the values expected, and so does the
   kernel's own file. */
static void
check_listing(const char *name, const char *option, const char *value,
	      const long *expected)
{
	char listing[2048], want[256], got[256];
	struct Case c = {name, {"update", "-d"}, 0, 0, listing, ""};
	long values[PARAMETERS] = {0};
	size_t n;

	if (option) {
		c.argv[1] = option;
		c.argv[2] = value;
		c.argv[3] = "-d";
	}
	n = snprintf(listing, sizeof listing, "tarrow version 1.4\n");
	for (int i = 0; i < PARAMETERS; i++)
		n += snprintf(listing + n, sizeof listing - n, "%d: %5ld %s\n",
			      i, expected[i], parameter_names[i]);
	run_case("musl", &c);
	read_parameters(values);
	format_values(want, sizeof want, expected);
	format_values(got, sizeof got, values);
	check_text("/proc/sys/vm/bdflush", want, got);
}

/* 2.4 counts each disk's sectors written in /proc/partitions, the seventh
   number after its name. 2.2 and 2.0 count per disk in /proc/stat the
   sectors of each write request when it is queued, before later buffers
   join it, so a sync there moves it by a few. */
static long
written_sectors(void)
{
	static char text[4096];
	char name[16], *p, *end;
	long n[7], sum = 0;

	if (old->counter == PARTITIONS) {
		read_file("/proc/partitions", text, sizeof text);
		snprintf(name, sizeof name, " %s ", strrchr(old->disk, '/') + 1);
		if ((p = strstr(text, name)) &&
		    sscanf(p + strlen(name), "%ld %ld %ld %ld %ld %ld %ld", &n[0], &n[1],
			   &n[2], &n[3], &n[4], &n[5], &n[6]) == 7)
			return n[6];
		return -1;
	}
	read_file("/proc/stat", text, sizeof text);
	if ((p = strstr(text, "\ndisk_wblk")) == NULL)
		return -1;
	for (p += 10;; p = end) {
		n[0] = strtol(p, &end, 10);
		if (end == p)
			return sum;
		sum += n[0];
	}
}

/* Written through the buffer cache, and so dirty until something writes
   the cache back. The descriptor stays open, as its last close writes
   the disk's buffers back too. */
static void
dirty_disk(int fd)
{
	static char block[DISK_KB * 1024];

	memset(block, 0x5a, sizeof block);
	lseek(fd, 0, SEEK_SET);
	if (write(fd, block, sizeof block) != sizeof block)
		fail(old->disk);
}

/* Without update the disk stays dirty for as long as update is given. */
static void
check_disk_control(int disk)
{
	long before;

	snprintf(subject, sizeof subject, "without update");
	dirty_disk(disk);
	before = written_sectors();
	check_range("sectors written since the boot", 0, 1L << 30, before);
	sleep(FLUSH_S + 2 * SYNC_S);
	check_range("sectors written in 5 s", 0, 0,
		    written_sectors() - before);
}

/* The update process, once it has retitled itself. */
static pid_t
find_update(pid_t launcher)
{
	char title[64];

	for (pid_t pid = launcher + 1; pid <= launcher + 16; pid++) {
		read_title(pid, title, sizeof title);
		if (starts(title, "update ("))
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

/* The launcher gets the kind's highest descriptor as the write end of a
   pipe: once the launcher and the flush daemon are gone, the read end sees
   its end only if the update process closed it. The update process is
   sent SIGTERM and SIGINT as soon as it is found, and must live on. Where
   code 1 flushes and returns it sets the buffer ages to a second, and its
   flushes write the disk back. SIGCHLD stays blocked in the launcher, as
   an ignored one still comes here and reaps the children that ended, the
   flush daemon among them, whose status init must see. */
static void
check_old_detaching(int disk)
{
	static const char *const argv[] = {"update", "-f", "1", "-s", "2",
					   NULL};
	static const char *const aged[] = {"update", "-f", "1", "-s", "2",
					   "-5", "100", "-6", "100", NULL};
	char title[64] = "", out[4096], err[4096], what[64];
	long t, started, before, synced = -1, written = -1;
	int fds[2], status, launcher_status = -1, daemon_status = -1;
	int high = old->highest_fd;
	int flush_returns = old->code1 == FLUSHES_AND_RETURNS;
	pid_t launcher, pid, daemon = 0, update = 0;
	sigset_t chld, saved;

	snprintf(subject, sizeof subject, "musl detaching");
	dirty_disk(disk);
	before = written_sectors();
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	if (pipe(fds) != 0 || dup2(fds[1], high) != high)
		fail("inherited descriptor");
	close(fds[1]);
	sigprocmask(SIG_BLOCK, &chld, &saved);
	started = now_ms();
	launcher = start("musl", flush_returns ? aged : argv, 0, 0);
	sigprocmask(SIG_SETMASK, &saved, NULL);
	close(high);
	while ((t = now_ms() - started) < WATCHED_S * 1000) {
		while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
			if (pid == launcher) {
				launcher_status = exit_status(status);
			} else if (pid > launcher &&
				   (!daemon || pid < daemon)) {
				daemon = pid;
				daemon_status = exit_status(status);
			}
		}
		if (!update && (update = find_update(launcher))) {
			kill(update, SIGTERM);
			kill(update, SIGINT);
		}
		title[0] = '\0';
		if (update)
			read_title(update, title, sizeof title);
		if (synced < 0 && strcmp(title, "update (sync)") == 0)
			synced = t;
		if (written < 0 && written_sectors() > before)
			written = t;
		usleep(20000);
	}
	read_file("/tmp/out", out, sizeof out);
	read_file("/tmp/err", err, sizeof err);
	check_text("launcher's stdout", "", out);
	check_text("launcher's stderr", "", err);
	check_range("launcher's status", 0, 0, launcher_status);
	check_range("flush daemon's status", 1, 1, daemon_status);
	check_range("update's parent", 1, 1, update ? parent_of(update) : -1);
	check_range("sectors written in 9 s", 1, 1 << 20,
		    written_sectors() - before);
	if (flush_returns) {
		check_range("ms until update (sync)", -1, -1, synced);
		check_text("update's title at the end", "update (bdflush)",
			   title);
		/* By a flush of the loop, once the buffers are a second old. */
		check_range("ms until written back", FLUSH_S * 700,
			    3 * FLUSH_S * 1000 + 500, written);
	} else {
		check_range("ms until update (sync)", FLUSH_S * 700,
			    FLUSH_S * 2500, synced);
		check_text("update's title at the end", "update (sync)",
			   title);
		check_range("ms from update (sync) to written back",
			    SYNC_S * 1000 - 300, 2 * SYNC_S * 1000 + 500,
			    synced < 0 || written < 0 ? -1 : written - synced);
	}
	snprintf(what, sizeof what, "descriptor %d in the daemons", high);
	check_text(what, "closed",
		   pipe_closed(fds[0]) ? "closed" : "open");
	close(fds[0]);
	check_range("processes left", 1, 1, end_leftovers());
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
check_old_kernel(void)
{
	long values[PARAMETERS], stopped[PARAMETERS];
	char interval[32];
	int disk;

	if (read_parameters(values) != PARAMETERS)
		fail("/proc/sys/vm/bdflush");
	check_listing("listing", NULL, NULL, values);
	memcpy(stopped, values, sizeof stopped);
	stopped[KUPDATE_INTERVAL] = 0;
	check_listing("write", "-4", "0", stopped);
	for (size_t i = 0; i < sizeof old_cases / sizeof *old_cases; i++)
		run_case("musl", &old_cases[i]);
	run_rows_of_test();
	if ((disk = open_disk()) < 0)
		fail(old->disk);
	check_disk_control(disk);
	check_old_detaching(disk);
	snprintf(interval, sizeof interval, "%ld", values[KUPDATE_INTERVAL]);
	/* The ages stay as the update process set them. */
	if (old->code1 == FLUSHES_AND_RETURNS)
		values[DATA_AGE] = values[DATA_AGE + 1] = 100;
	check_listing("restored", "-4", interval, values);
	close(disk);
}
